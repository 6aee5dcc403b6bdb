// The end of a hex file as every program tells it: the tester, the controller, the production
// window and bl4410-cli each program the same three files into bl4410-sim boards (a clean file,
// the same file with the blank line an editor adds after its end-of-file record, and a file with
// no end-of-file record at all) and say the same verdict, exit status and record of each.

#include "app/alertanswerer.h"
#include "gang/gangbench.h"
#include "support/clirun.h"
#include "support/testfiles.h"
#include "windows/controllerbench.h"

#include <QCheckBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProgressBar>
#include <QSignalSpy>

using namespace bl4410;
using namespace bl4410::testfiles;

namespace {

constexpr int DataRecords = 40;
const QString NoEndOfFileVerdict =
    QStringLiteral("Failed: the file has no end-of-file record; the board was not told the image is complete");

// The file's text and what it should come to.
void addFiles()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("faulty");     // the check before a production run finds a fault
    QTest::addColumn<QString>("verdict"); // the verdict line
    QTest::addColumn<int>("exitStatus");  // bl4410-cli's
    QTest::addColumn<QString>("record");  // the production record's result
    QTest::addColumn<int>("eofrecords");
    QTest::addColumn<int>("linesSent");

    const QList<QByteArray> image = hex::image(DataRecords);
    const QByteArray clean = image.join("\r\n") + "\r\n";
    const QByteArray noEnd = image.mid(0, image.size() - 1).join("\r\n") + "\r\n";
    const int lines = int(image.size());
    QTest::newRow("clean") << clean << false << "Passed" << 0 << "completed" << 1 << lines;
    QTest::newRow("trailing blank line") << clean + "\r\n" << false << "Passed" << 0 << "completed" << 1 << lines;
    QTest::newRow("no end-of-file record")
        << noEnd << true << NoEndOfFileVerdict << 1 << "no end-of-file record" << 0 << lines - 1;
}

QString writeContent(const QString& dir, const QByteArray& content)
{
    const QString path = QDir(dir).filePath(QStringLiteral("board.hex"));
    return writeFile(path, content) ? path : QString();
}

int lineFramesIn(const QStringList& frames)
{
    return int(std::count_if(frames.begin(), frames.end(),
                             [](const QString& frame) { return frame.startsWith(QStringLiteral("$:")); }));
}

// The current row of addFiles().
struct Expected {
    QByteArray content;
    bool faulty;
    QString verdict;
    int exitStatus;
    QString record;
    int eofrecords;
    int linesSent;
};

Expected expected()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, faulty);
    QFETCH(QString, verdict);
    QFETCH(int, exitStatus);
    QFETCH(QString, record);
    QFETCH(int, eofrecords);
    QFETCH(int, linesSent);
    return {content, faulty, verdict, exitStatus, record, eofrecords, linesSent};
}

// The log holds one record, of the run that ended so, with no line left unsent.
QString recordProblem(const QString& log, const QString& result)
{
    const QList<QJsonObject> records = readRecords(log);
    if (records.size() != 1)
        return QStringLiteral("%1 records").arg(records.size());
    const QJsonObject& record = records.first();
    if (record.value(QLatin1String("result")).toString() != result ||
        record.value(QLatin1String("unsentLines")).toInt() != 0)
        return QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact));
    return {};
}

} // namespace

class TstEndOfFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void tester_data() { addFiles(); }
    void tester();
    void controller_data() { addFiles(); }
    void controller();
    void gang_data() { addFiles(); }
    void gang();
    void commandLine_data() { addFiles(); }
    void commandLine();
};

void TstEndOfFile::tester()
{
    const auto [content, faulty, verdict, exitStatus, record, eofrecords, linesSent] = expected();

    TesterBench bench;
    QVERIFY(bench.startBoard(QStringLiteral("boot")));
    const QString file = writeContent(bench.dirPath(), content);
    TesterWindowOptions options = bench.options();
    options.fileChooser = [&](const FileChoice&) { return std::optional<QString>(file); };
    bench.open(std::move(options));
    QVERIFY(bench.choosePort(BenchPort));

    QTest::mouseClick(bench.control(QStringLiteral("readfile_2")), Qt::LeftButton); // BL(Write)

    QCOMPARE(bench.text(QStringLiteral("verdict")), verdict);
    QCOMPARE(bench.text(QStringLiteral("eofrecords")), QString::number(eofrecords));
    QCOMPARE(bench.text(QStringLiteral("blockswritten")), QString::number(DataRecords));
    QCOMPARE(lineFramesIn(bench.board().endAndReadLog()), linesSent);
}

void TstEndOfFile::controller()
{
    const auto [content, faulty, verdict, exitStatus, record, eofrecords, linesSent] = expected();

    ControllerBench bench;
    QVERIFY(bench.startBoard(QStringLiteral("boot")));
    bench.chooseFiles({writeContent(bench.dirPath(), content)});
    const QString log = QDir(bench.dirPath()).filePath(QStringLiteral("records.jsonl"));
    ControllerWindowOptions options = bench.options();
    options.config->productionLog = log;
    bench.open(options);
    QVERIFY(bench.choosePort(BenchPort));
    AlertAnswerer answerer({AlertAnswer::Ok}); // "Program anyway" for the faulty file

    bench.click(2); // Boot Write

    QCOMPARE(answerer.seen().size(), faulty ? 1 : 0);
    QCOMPARE(bench.text(QStringLiteral("verdict")), verdict);
    QCOMPARE(bench.text(QStringLiteral("eofrecords")), QString::number(eofrecords));
    const QString problem = recordProblem(log, record);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QCOMPARE(lineFramesIn(bench.board().endAndReadLog()), linesSent);
}

void TstEndOfFile::gang()
{
    const auto [content, faulty, verdict, exitStatus, record, eofrecords, linesSent] = expected();

    GangBench bench;
    bench.productionLog = QDir(bench.dir()).filePath(QStringLiteral("records.jsonl"));
    QVERIFY(bench.startBoards({QStringList()}));
    const std::unique_ptr<GangWindow> window = bench.open(writeContent(bench.dir(), content));
    auto* accept = window->findChild<QCheckBox*>(QStringLiteral("acceptfaulty"));
    QCOMPARE(accept->isEnabled(), faulty);
    if (faulty)
        accept->setChecked(true); // the operator accepts the file the check found at fault
    QVERIFY(window->fileReady());
    QSignalSpy finished(window.get(), &GangWindow::slotFinished);

    window->programSlot(1);

    QVERIFY(finished.wait(60000));
    QCOMPARE(window->stateText(1), verdict);
    QCOMPARE(window->lastResult(1)->statistics.eofrecords, eofrecords);
    const QString problem = recordProblem(bench.productionLog, record);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // The progress says every line of the file went, and no more.
    auto* progress = slotControl<QProgressBar>(*window, 1, "progress");
    QCOMPARE(progress->maximum(), linesSent);
}

void TstEndOfFile::commandLine()
{
    const auto [content, faulty, verdict, exitStatus, record, eofrecords, linesSent] = expected();

    SimulatorProcess board({QStringLiteral("--start"), QStringLiteral("boot")});
    board.logFrames();
    QVERIFY(board.start());
    QTemporaryDir dir;
    const QString file = writeContent(dir.path(), content);
    const QString log = dir.filePath(QStringLiteral("records.jsonl"));
    QStringList args{QStringLiteral("write"), file, QStringLiteral("--port"), board.devicePath(),
                     QStringLiteral("--log"), log};
    if (faulty) {
        // Without --force the check refuses the file before the board is touched.
        QCOMPARE(testcli::runCli(args).exitCode, 4);
        args << QStringLiteral("--force");
    }

    const testcli::CliRun run = testcli::runCli(args);

    QVERIFY2(run.exitCode == exitStatus, qPrintable(testcli::describe(run)));
    const QString problem = recordProblem(log, record);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    board.stop();
    QCOMPARE(lineFramesIn(loggedFramesIn(board.logPath())), linesSent);
}

QTEST_MAIN(TstEndOfFile)
#include "tst_endoffile.moc"
