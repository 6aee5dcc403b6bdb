// The controller window with a production job: the job it had open comes back when the window
// opens again (or the job bar says why it cannot), and the job, not the operator, decides whether
// a rejected line ends the run.

#include "app/alertanswerer.h"
#include "windows/controllerbench.h"

#include <QCheckBox>
#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace bl4410;

namespace {

constexpr int AppWrite = 1;

QByteArray readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

// A bench whose controller keeps its settings, its job and the job's records in the bench's folder.
class JobBench {
public:
    explicit JobBench(const QStringList& boardOptions = {})
    {
        m_started = m_bench.startBoard(QStringLiteral("app"), boardOptions);
    }
    [[nodiscard]] bool started() const { return m_started; }

    // app.hex and line.bl4410job pinning it, with `keys` added; the records go to prod.log.
    QString writeJob(const QList<QByteArray>& firmware, const QByteArray& keys)
    {
        const QString hexPath = writeHexFileIn(m_bench.dirPath(), QStringLiteral("app.hex"), firmware);
        const QByteArray sha = QCryptographicHash::hash(readText(hexPath), QCryptographicHash::Sha256).toHex();
        m_job = path(QStringLiteral("line.bl4410job"));
        writeText(m_job, "firmware = app.hex\nfirmware_sha256 = " + sha + "\nproduction_log = prod.log\n" + keys);
        return m_job;
    }

    [[nodiscard]] QString path(const QString& name) const { return QDir(m_bench.dirPath()).filePath(name); }

    // A window as ShowController opens it, keeping its settings in the bench's folder (in a
    // configuration folder that is not there before the first job is remembered).
    ControllerWindow& open()
    {
        ControllerWindowOptions options = m_bench.options();
        options.controllerSettingsPath = path(QStringLiteral("config/bl4410/bl4410-controller.ini"));
        return m_bench.open(options);
    }

    [[nodiscard]] QList<QJsonObject> records() const
    {
        QList<QJsonObject> list;
        for (const QByteArray& line : readText(path(QStringLiteral("prod.log"))).split('\n')) {
            if (!line.isEmpty())
                list << QJsonDocument::fromJson(line).object();
        }
        return list;
    }

    ControllerBench& bench() { return m_bench; }

private:
    ControllerBench m_bench;
    QString m_job;
    bool m_started = false;
};

QString barText(ControllerWindow& window, const char* name)
{
    return window.findChild<QLabel*>(QLatin1String(name))->text();
}

} // namespace

class TstControllerJob : public QObject {
    Q_OBJECT

private slots:
    // Like bl4410-gang, the window opens again with the job it had; closing the job is remembered too.
    void theOpenJobComesBack()
    {
        JobBench jobs;
        QVERIFY(jobs.started());
        const QString job = jobs.writeJob(hex::image(8), "serial_address = 0x8000\nserial_format = le\n"
                                                         "serial_size = 2\nserial_first = 7\nserial_last = 9\n");
        QVERIFY(jobs.open().openJob(job));
        jobs.bench().window().close();

        ControllerWindow& again = jobs.open();
        QVERIFY(again.job());
        QCOMPARE(again.job()->job().path, QFileInfo(job).absoluteFilePath());
        QVERIFY2(barText(again, "jobtext").contains(QStringLiteral("line, firmware app.hex, SHA-256 ")) &&
                     barText(again, "jobtext").contains(QStringLiteral("next number 7, 3 left")),
                 qPrintable(barText(again, "jobtext")));
        QVERIFY(!again.findChild<QLabel*>(QStringLiteral("jobnotice"))->isVisible());
        again.closeJob();
        again.close();

        ControllerWindow& closed = jobs.open();
        QVERIFY(!closed.job());
        QCOMPARE(barText(closed, "jobtext"), QStringLiteral("No job: any file may be chosen"));
    }

    // A remembered job that no longer opens is not dropped without a word: the bar says why (no
    // alert comes before the window shows), and the window opens without a job.
    void aRememberedJobThatNoLongerOpensIsNamed_data()
    {
        QTest::addColumn<QString>("change"); // what happened to the job between two sessions
        QTest::addColumn<QString>("why");
        QTest::newRow("job file gone") << "remove job"
                                       << "not read";
        QTest::newRow("firmware differs from the pinned hash") << "change firmware"
                                                               << "is not the released one";
        QTest::newRow("problem line") << "add line"
                                      << "'colour' is not a key a job knows";
    }
    void aRememberedJobThatNoLongerOpensIsNamed()
    {
        QFETCH(QString, change);
        QFETCH(QString, why);
        JobBench jobs;
        QVERIFY(jobs.started());
        const QString job = jobs.writeJob(hex::image(8), QByteArray());
        QVERIFY(jobs.open().openJob(job));
        jobs.bench().window().close();
        if (change == QLatin1String("remove job"))
            QVERIFY(QFile::remove(job));
        else if (change == QLatin1String("change firmware"))
            QVERIFY(hex::writeLines(jobs.path(QStringLiteral("app.hex")), hex::image(9)));
        else
            QVERIFY(writeText(job, readText(job) + "colour = red\n"));

        AlertAnswerer answerer;
        ControllerWindow& again = jobs.open();
        QVERIFY(!again.job());
        auto* notice = again.findChild<QLabel*>(QStringLiteral("jobnotice"));
        QVERIFY(notice->isVisible());
        QVERIFY2(notice->text().startsWith(QStringLiteral("The job %1 cannot be opened: ").arg(job)) &&
                     notice->text().contains(why),
                 qPrintable(notice->text()));
        QVERIFY(again.findChild<QPushButton*>(QStringLiteral("openjob"))->isVisible());
        QVERIFY(answerer.seen().isEmpty());
    }

    // The board's label: a required one holds the run ("scan the label") until the scanner's Enter
    // starts it; the same label again asks first, and Enter keeps the board as it is.
    void theLabelGoesWithTheBoard()
    {
        JobBench jobs;
        QVERIFY(jobs.started());
        const QString job = jobs.writeJob(hex::image(8), "label = required\n");
        ControllerWindow& window = jobs.open();
        QVERIFY(jobs.bench().choosePort(BenchPort));
        QVERIFY(window.openJob(job));
        jobs.bench().click(AppWrite);
        QCOMPARE(jobs.bench().text(QStringLiteral("verdict")), QStringLiteral("scan the label"));
        QVERIFY(jobs.records().isEmpty());

        auto* field = window.findChild<QLineEdit*>(QStringLiteral("label"));
        // The field's caption is shown whole, not cut to "Labe" by the other captions' column.
        const auto* caption = window.findChild<QLabel*>(QStringLiteral("labelcaption"));
        QVERIFY(caption && caption->isVisible());
        QVERIFY2(caption->width() >= caption->sizeHint().width(), qPrintable(QString::number(caption->width())));
        QTest::keyClicks(field, QStringLiteral("SN-0042"));
        QTest::keyClick(field, Qt::Key_Return); // returns when the run is over
        QCOMPARE(jobs.records().size(), 1);
        QCOMPARE(jobs.records().constLast().value(QLatin1String("label")).toString(), QStringLiteral("SN-0042"));
        QVERIFY(field->text().isEmpty()); // the next board needs its own scan

        AlertAnswerer answerer({AlertAnswer::EnterKey});
        QTest::keyClicks(field, QStringLiteral("SN-0042"));
        jobs.bench().click(AppWrite);
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen().first().title, QStringLiteral("Label already passed"));
        QCOMPARE(jobs.bench().text(QStringLiteral("verdict")),
                 QStringLiteral("not programmed: label SN-0042 already passed"));
        // The refused board is recorded as such: no run, the kind and the words the operator met.
        const QList<QJsonObject> records = jobs.records();
        QCOMPARE(records.size(), 2);
        QCOMPARE(records.constLast().value(QLatin1String("result")).toString(), QStringLiteral("refused"));
        QCOMPARE(records.constLast().value(QLatin1String("refusal")).toString(), QStringLiteral("label passed"));
        QCOMPARE(records.constLast().value(QLatin1String("label")).toString(), QStringLiteral("SN-0042"));
        QCOMPARE(records.constLast().value(QLatin1String("window")).toString(), QStringLiteral("controller"));
        QVERIFY(records.constLast()
                    .value(QLatin1String("refusalText"))
                    .toString()
                    .contains(QStringLiteral("already passed")));
    }

    // The job decides whether a rejected line ends the run: with stop_on_error = yes the board
    // takes no line after the one it rejected; and "Run w/Errors" shows the job's choice, which the
    // operator cannot change until the job is closed.
    void theJobDecidesWhetherARejectedLineEndsTheRun_data()
    {
        QTest::addColumn<bool>("stopOnError");
        QTest::addColumn<bool>("operatorRunsWithErrors"); // as the operator left "Run w/Errors"
        QTest::newRow("stop_on_error = yes over Run w/Errors") << true << true;
        QTest::newRow("stop_on_error = no over a clear Run w/Errors") << false << false;
    }
    void theJobDecidesWhetherARejectedLineEndsTheRun()
    {
        QFETCH(bool, stopOnError);
        QFETCH(bool, operatorRunsWithErrors);
        JobBench jobs({QStringLiteral("--bad-every"), QStringLiteral("5")});
        QVERIFY(jobs.started());
        const QList<QByteArray> firmware = hex::image(20);
        const QString job = jobs.writeJob(firmware, stopOnError ? "stop_on_error = yes\n" : "stop_on_error = no\n");
        ControllerWindow& window = jobs.open();
        QVERIFY(jobs.bench().choosePort(BenchPort));
        auto* runWithErrors = window.findChild<QCheckBox*>(QStringLiteral("runwitherrors"));
        runWithErrors->setChecked(operatorRunsWithErrors);
        QVERIFY(window.openJob(job));
        QCOMPARE(runWithErrors->isChecked(), !stopOnError);
        QVERIFY(!runWithErrors->isEnabled());

        jobs.bench().click(AppWrite); // returns when the run is over
        const QList<QJsonObject> records = jobs.records();
        QCOMPARE(records.size(), 1);
        const QStringList frames = jobs.bench().board().endAndReadLog();
        QVERIFY(!frames.isEmpty());
        const QList<QByteArray> data = hex::dataRecords(firmware);
        if (stopOnError) {
            QCOMPARE(records.first().value(QLatin1String("result")).toString(),
                     QStringLiteral("stopped at a rejected line"));
            QCOMPARE(records.first().value(QLatin1String("dataerrors")).toInt(), 1);
            QCOMPARE(frames.constLast(), loggedFrame(data.at(4)));
            QVERIFY2(
                jobs.bench().text(QStringLiteral("verdict")).contains(QStringLiteral("stopped at a rejected line")),
                qPrintable(jobs.bench().text(QStringLiteral("verdict"))));
        } else {
            // Under a job a board with rejected lines is a failed board: red, and its number failed.
            QCOMPARE(records.first().value(QLatin1String("result")).toString(),
                     QStringLiteral("lines rejected: board failed"));
            QCOMPARE(records.first().value(QLatin1String("dataerrors")).toInt(), 4);
            QCOMPARE(frames.constLast(), loggedFrame(hex::EndOfFile));
            QVERIFY2(jobs.bench()
                         .text(QStringLiteral("verdict"))
                         .startsWith(QStringLiteral("Failed: 4 lines rejected \u2014 reject the board")),
                     qPrintable(jobs.bench().text(QStringLiteral("verdict"))));
        }

        window.closeJob();
        QCOMPARE(runWithErrors->isChecked(), operatorRunsWithErrors);
        QVERIFY(runWithErrors->isEnabled());
    }
};

QTEST_MAIN(TstControllerJob)
#include "tst_controllerjob.moc"
