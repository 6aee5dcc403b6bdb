// The production window with a production job: every slot's board gets the firmware with its own
// number, a window and the command line draw from one store at once without repeating a number,
// and each slot takes its board's label from the scanner.

#include "app/alertanswerer.h"
#include "gangbench.h"
#include "support/clirun.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

using namespace bl4410;

namespace {

constexpr int RunLimit = 120000; // milliseconds: eight boards on a loaded machine

QString numberOf(const QJsonObject& record)
{
    return record.value(QLatin1String("serial")).toObject().value(QLatin1String("number")).toString();
}

// A window on the bench's boards with the job open.
std::unique_ptr<GangWindow> openWithJob(GangBench& bench, const QString& job, int count)
{
    auto window = std::make_unique<GangWindow>(bench.options());
    window->setSlotCount(count);
    for (int slot = 1; slot <= count; ++slot)
        window->setSlotPort(slot, QStringLiteral("COM%1").arg(slot));
    window->show();
    if (!window->openJob(job))
        return {};
    return window;
}

void scan(GangWindow& window, int slot, const QString& label)
{
    auto* field = slotControl<QLineEdit>(window, slot, "label");
    field->setFocus();
    QTest::keyClicks(field, label);
    QTest::keyClick(field, Qt::Key_Return);
}

const QByteArray SerialKeys = "serial_address = 0x8000\nserial_format = le\nserial_size = 2\n";

} // namespace

class TestGangJob : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Every slot's board gets its own number, consecutive by step, as the records say.
    void everySlotItsOwnNumber_data()
    {
        QTest::addColumn<int>("boards");
        QTest::newRow("8 boards") << 8;
        QTest::newRow("16 boards, the most the window has") << int(GangWindow::MaxSlots);
    }
    void everySlotItsOwnNumber()
    {
        QFETCH(int, boards);
        GangBench bench;
        QVERIFY(bench.startBoards(QList<QStringList>(boards)));
        const QList<QByteArray> firmware = hex::image(48);
        const QString job =
            writeJob(bench, firmware, SerialKeys + "serial_first = 300\nserial_last = 399\nserial_step = 2\n");
        auto window = openWithJob(bench, job, boards);
        QVERIFY(window);
        const QString shown = window->findChild<QLabel*>(QStringLiteral("jobtext"))->text();
        QVERIFY2(shown.contains(QStringLiteral("line, firmware app.hex, SHA-256 ")) &&
                     shown.contains(QStringLiteral("next number 300, 50 left")),
                 qPrintable(shown));
        // No file choice while the job is open.
        QVERIFY(!window->findChild<QPushButton*>(QStringLiteral("choosefile"))->isVisible());
        QVERIFY(window->findChild<QPushButton*>(QStringLiteral("closejob"))->isVisible());

        window->programAll();
        QTRY_VERIFY_WITH_TIMEOUT(window->runningCount() == 0, RunLimit * boards / 8);
        QSet<int> numbers;
        QSet<int> slotsRecorded;
        for (const QJsonObject& record : jobRecords(bench)) {
            const int number = numberOf(record).toInt();
            numbers.insert(number);
            const int slot = record.value(QLatin1String("window")).toString().mid(5).toInt();
            slotsRecorded.insert(slot);
            QCOMPARE(window->stateText(slot), QStringLiteral("Passed, serial %1").arg(number));
            bench.board(slot).stop();
            std::optional<hex::Memory> expected = hex::memoryOf(firmware);
            (*expected)[0x8000] = quint8(number & 0xFF); // le: least significant byte first
            (*expected)[0x8001] = quint8(number >> 8);
            QVERIFY2(hex::readImage(bench.board(slot).imagePath()) == expected, qPrintable(QString::number(slot)));
        }
        QCOMPARE(jobRecords(bench).size(), boards);
        QSet<int> expected;
        for (int i = 0; i < boards; ++i)
            expected.insert(300 + 2 * i);
        QCOMPARE(numbers, expected);
        QCOMPARE(slotsRecorded.size(), boards);
        const QString left = QStringLiteral("next number %1, %2 left").arg(300 + 2 * boards).arg(50 - boards);
        // The job's status is counted on its runner's worker after each run: the bar follows.
        QTRY_VERIFY2(window->findChild<QLabel*>(QStringLiteral("jobtext"))->text().contains(left), qPrintable(left));

        window->closeJob();
        QVERIFY(window->findChild<QPushButton*>(QStringLiteral("choosefile"))->isVisible());
        QVERIFY(!slotControl<QLineEdit>(*window, 1, "label")->isVisible());
    }

    // The window's slots and a command line's ports take from the one store at the same time.
    void windowAndCommandLineNeverShareANumber()
    {
        GangBench bench;
        QVERIFY(bench.startBoards(QList<QStringList>(4)));
        const QString job = writeJob(bench, hex::image(64), SerialKeys + "serial_first = 1\nserial_last = 100\n");
        auto window = openWithJob(bench, job, 4);
        QVERIFY(window);
        std::vector<std::unique_ptr<SimulatorProcess>> cliBoards;
        QStringList args{QStringLiteral("write"), QStringLiteral("--job"), job};
        for (int i = 0; i < 4; ++i) {
            cliBoards.push_back(
                std::make_unique<SimulatorProcess>(QStringList{QStringLiteral("--start"), QStringLiteral("app")}));
            QVERIFY(cliBoards.back()->start());
            args << QStringLiteral("--port") << cliBoards.back()->linkPath();
        }
        QProcess cli;
        cli.start(testcli::cliProgram(), args);
        window->programAll();
        QTRY_VERIFY_WITH_TIMEOUT(window->runningCount() == 0 && cli.state() == QProcess::NotRunning, RunLimit);
        QCOMPARE(cli.exitCode(), 0);
        QSet<QString> numbers;
        QSet<QString> programs;
        for (const QJsonObject& record : jobRecords(bench)) {
            QVERIFY2(!numbers.contains(numberOf(record)), qPrintable(numberOf(record)));
            numbers.insert(numberOf(record));
            programs.insert(record.value(QLatin1String("program")).toString());
        }
        QCOMPARE(numbers.size(), 8);
        QCOMPARE(programs, (QSet<QString>{QStringLiteral("bl4410-gang"), QStringLiteral("bl4410-cli")}));
    }

    // A rejected line under a job fails the board. stop_on_error = yes: the first one ends the
    // slot's run, and the board takes no line after it; no: the run goes to the end of the file,
    // and the board is failed all the same, its number with it. The slot and the record say why.
    void rejectedLinesFailTheBoard_data()
    {
        QTest::addColumn<bool>("stopOnError");
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<QString>("result");
        QTest::addColumn<int>("dataErrors");
        QTest::newRow("stop_on_error = yes") << true << QStringLiteral("Failed: stopped at a rejected line, serial 1")
                                             << QStringLiteral("stopped at a rejected line") << 1;
        // 20 data lines, every fifth frame rejected: 4 of them.
        QTest::newRow("stop_on_error = no")
            << false << QStringLiteral("Failed: 4 lines rejected \u2014 reject the board, serial 1")
            << QStringLiteral("lines rejected: board failed") << 4;
    }
    void rejectedLinesFailTheBoard()
    {
        QFETCH(bool, stopOnError);
        GangBench bench;
        QTemporaryDir scratch(boardScratchTemplate());
        const QString boardLog = scratch.filePath(QStringLiteral("frames.log"));
        QVERIFY(bench.startBoards(
            {{QStringLiteral("--bad-every"), QStringLiteral("5"), QStringLiteral("--log"), boardLog}}));
        const QList<QByteArray> firmware = hex::image(20);
        auto window = openWithJob(bench,
                                  writeJob(bench, firmware,
                                           SerialKeys + "serial_first = 1\nserial_last = 9\nstop_on_error = " +
                                               (stopOnError ? "yes" : "no") + "\n"),
                                  1);
        QVERIFY(window);
        window->programSlot(1);
        QTRY_VERIFY_WITH_TIMEOUT(window->runningCount() == 0, RunLimit);
        QTEST(window->stateText(1), "verdict");
        QCOMPARE(window->lastResult(1)->verdict(), Verdict::Failed);
        QCOMPARE(window->tally().failed, 1);
        const QJsonObject record = jobRecords(bench).constLast();
        QTEST(record.value(QLatin1String("result")).toString(), "result");
        QTEST(record.value(QLatin1String("dataerrors")).toInt(), "dataErrors");
        QCOMPARE(record.value(QLatin1String("serial_state")).toString(), QStringLiteral("failed"));
        const QStringList frames = bench.board(1).endAndReadLog();
        QVERIFY(!frames.isEmpty());
        const QString last =
            stopOnError ? QString::fromLatin1(hex::dataRecords(firmware).at(4)) : QString::fromLatin1(hex::EndOfFile);
        QCOMPARE(frames.constLast(), QStringLiteral("$%1[cr]").arg(last));
    }

    // A required label: the slot waits ("scan the label"), and the scan starts its run.
    void requiredLabelWaitsForTheScan()
    {
        GangBench bench;
        QVERIFY(bench.startBoards(QList<QStringList>(1)));
        auto window = openWithJob(bench, writeJob(bench, hex::image(8), "label = required\n"), 1);
        QVERIFY(window);
        window->programSlot(1);
        QVERIFY(!window->isRunning(1));
        QCOMPARE(window->stateText(1), QStringLiteral("scan the label"));
        scan(*window, 1, QStringLiteral("BOARD-0001"));
        QVERIFY(window->isRunning(1));
        QTRY_VERIFY_WITH_TIMEOUT(window->runningCount() == 0, RunLimit);
        QCOMPARE(window->stateText(1), QStringLiteral("Passed"));
        QCOMPARE(jobRecords(bench).constLast().value(QLatin1String("label")).toString(), QStringLiteral("BOARD-0001"));
        QVERIFY(slotControl<QLineEdit>(*window, 1, "label")->text().isEmpty()); // the next board needs its own
    }

    void wrongScanIsRefusedAtOnce()
    {
        GangBench bench;
        QVERIFY(bench.startBoards(QList<QStringList>(1)));
        auto window = openWithJob(bench, writeJob(bench, hex::image(8), "label_pattern = SN-[0-9]{4}\n"), 1);
        QVERIFY(window);
        scan(*window, 1, QStringLiteral("SN-12"));
        QCOMPARE(window->stateText(1),
                 QStringLiteral("Label SN-12 does not match the job's pattern SN-[0-9]{4}: scan again"));
        QVERIFY(slotControl<QLineEdit>(*window, 1, "label")->text().isEmpty());
        window->programSlot(1);
        QVERIFY(window->isRunning(1)); // no label is no wrong label when none is required
        QTRY_VERIFY_WITH_TIMEOUT(window->runningCount() == 0, RunLimit);
    }

    // One label, one board: a label scanned into a second slot while the first slot's board is
    // being programmed with it is refused on that slot, in its words, and recorded so; the board
    // scanned again once the first passed, and programmed again, keeps the label's number.
    void aLabelInFlightIsRefusedOnAnotherSlot()
    {
        GangBench bench;
        QVERIFY(bench.startBoards({{QStringLiteral("--latency-ms"), QStringLiteral("5")}, {}}));
        auto window = openWithJob(
            bench,
            writeJob(bench, hex::image(120), SerialKeys + "serial_first = 1\nserial_last = 99\nlabel = required\n"), 2);
        QVERIFY(window);
        const QString label = QStringLiteral("SN-ABCD-0002");
        window->programSlot(1);
        scan(*window, 1, label);
        QVERIFY(window->isRunning(1));
        window->programSlot(2);
        QCOMPARE(window->stateText(2), QStringLiteral("scan the label"));
        scan(*window, 2, label);
        QVERIFY(!window->isRunning(2));
        QCOMPARE(window->stateText(2), QStringLiteral("SN-ABCD-0002 is being programmed on slot 1"));
        QVERIFY(slotControl<QLineEdit>(*window, 2, "label")->text().isEmpty());
        const QJsonObject refused = jobRecords(bench).constLast();
        QCOMPARE(refused.value(QLatin1String("refusal")).toString(), QStringLiteral("label in flight"));
        QCOMPARE(refused.value(QLatin1String("window")).toString(), QStringLiteral("Slot 2"));
        QVERIFY(window->isRunning(1));
        QTRY_VERIFY_WITH_TIMEOUT(window->runningCount() == 0, RunLimit);
        QCOMPARE(window->stateText(1), QStringLiteral("Passed, serial 1"));

        AlertAnswerer answerer({AlertAnswer::Ok}); // "Program again"
        window->programSlot(2);
        scan(*window, 2, label);
        QCOMPARE(answerer.seen().size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(window->runningCount() == 0, RunLimit);
        QCOMPARE(window->stateText(2), QStringLiteral("Passed, serial 1"));
        const QJsonObject repeat = jobRecords(bench).constLast();
        QCOMPARE(repeat.value(QLatin1String("repeat")).toBool(), true);
        QCOMPARE(numberOf(repeat), QStringLiteral("1"));
        window->job()->waitForStatus();
        QCOMPARE(window->job()->status().next, std::optional<SerialNumber>(2)); // no number was taken
    }

    // A label that passed for the job asks; the default answer leaves the board alone.
    void labelAlreadyPassedAsksFirst_data()
    {
        QTest::addColumn<int>("answer"); // AlertAnswer
        QTest::addColumn<bool>("programmed");
        QTest::newRow("Enter: don't program") << int(AlertAnswer::EnterKey) << false;
        QTest::newRow("Program again") << int(AlertAnswer::Ok) << true;
    }
    void labelAlreadyPassedAsksFirst()
    {
        QFETCH(int, answer);
        QFETCH(bool, programmed);
        GangBench bench;
        QVERIFY(bench.startBoards(QList<QStringList>(1)));
        auto window = openWithJob(bench, writeJob(bench, hex::image(8), QByteArray()), 1);
        QVERIFY(window);
        scan(*window, 1, QStringLiteral("SN-7"));
        window->programSlot(1);
        QTRY_VERIFY_WITH_TIMEOUT(window->runningCount() == 0, RunLimit);
        QCOMPARE(jobRecords(bench).size(), 1);

        AlertAnswerer answerer({AlertAnswer(answer)});
        scan(*window, 1, QStringLiteral("SN-7"));
        QCOMPARE(answerer.seen().size(), 1);
        QVERIFY(
            answerer.seen().first().message.contains(QStringLiteral("Label SN-7 has already passed for job line.")));
        if (!programmed) {
            QCOMPARE(window->stateText(1), QStringLiteral("not programmed: label SN-7 already passed"));
            window->programSlot(1); // the label was cleared: a board without one goes as any other
            QTRY_VERIFY_WITH_TIMEOUT(window->runningCount() == 0, RunLimit);
            QVERIFY(jobRecords(bench).constLast().value(QLatin1String("label")).isNull());
            return;
        }
        window->programSlot(1);
        QTRY_VERIFY_WITH_TIMEOUT(window->runningCount() == 0, RunLimit);
        QCOMPARE(jobRecords(bench).size(), 2);
        QCOMPARE(jobRecords(bench).constLast().value(QLatin1String("label")).toString(), QStringLiteral("SN-7"));
    }
};

QTEST_MAIN(TestGangJob)
#include "tst_gangjob.moc"
