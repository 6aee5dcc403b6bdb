// bl4410-gang beside other programs: its settings file never written through a link or opened as
// a FIFO, its records in the log at the log's path after rotation, its runs recorded when the
// program is told to end, its ports held against other programs, and auto mode programming each
// board once while others look at the same ports.

#include "app/alertanswerer.h"
#include "gangbench.h"
#include "support/configuredprogram.h"
#include "support/testfiles.h"

#include <QCheckBox>
#include <QProcess>
#include <QProgressBar>
#include <QSignalSpy>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace bl4410;
using bl4410::testfiles::readFile;

namespace {

constexpr int RunLimit = 60000; // milliseconds

QList<QByteArray> records(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = file.readAll().split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

int eraseFrames(const QString& frameLog)
{
    return int(readFile(frameLog).count("$E[cr]"));
}

} // namespace

class TestGangRecords : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void settingsFileOnlyAsARegularFile_data();
    void settingsFileOnlyAsARegularFile();
    void rotatedOrDeletedLogKeepsEveryRecord_data();
    void rotatedOrDeletedLogKeepsEveryRecord();
    void lostRecordsAreSaidOnEachSlot();
    void slotHoldsItsPortAgainstOtherPrograms();
    void autoModeProgramsEachBoardOnceBesideOthers();
    void endingSignalRecordsEveryRun_data();
    void endingSignalRecordsEveryRun();
};

void TestGangRecords::settingsFileOnlyAsARegularFile_data()
{
    QTest::addColumn<QString>("what");
    QTest::newRow("link to a file") << "link";
    QTest::newRow("link to a FIFO") << "link to fifo";
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("folder") << "folder";
}

// The window comes up with its defaults, says once why the file is not used, and leaves the link,
// its target and the FIFO as they were, also when settings change and the window closes.
void TestGangRecords::settingsFileOnlyAsARegularFile()
{
    QFETCH(QString, what);
    GangBench bench;
    QVERIFY(bench.startBoards(QList<QStringList>(1)));
    const GangWindowOptions options = bench.options();
    const QString target = QDir(bench.dir()).filePath(QStringLiteral("target"));
    const QString fifo = QDir(bench.dir()).filePath(QStringLiteral("fifo-target"));
    const QByteArray targetText("[General]\nslots=3\n");
    {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(targetText);
    }
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    if (what == QLatin1String("link"))
        QVERIFY(QFile::link(target, options.settingsPath));
    else if (what == QLatin1String("link to fifo"))
        QVERIFY(QFile::link(fifo, options.settingsPath));
    else if (what == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(options.settingsPath).constData(), 0600), 0);
    else
        QVERIFY(QDir().mkdir(options.settingsPath));

    {
        AlertAnswerer answerer({AlertAnswer::Ok});
        GangWindow window(options);
        window.show();
        QTRY_COMPARE_WITH_TIMEOUT(answerer.seen().size(), 1, RunLimit);
        QVERIFY2(answerer.seen().first().message.contains(QStringLiteral("is not used")),
                 qPrintable(answerer.seen().first().message));
        QCOMPARE(window.slotCount(), GangWindow::DefaultSlots);
        window.setSlotCount(5);
        window.setSlotPort(1, QStringLiteral("COM1"));
        window.findChild<QCheckBox*>(QStringLiteral("automode"))->setChecked(true);
        window.findChild<QCheckBox*>(QStringLiteral("automode"))->setChecked(false);
        QVERIFY(window.close());
        QCOMPARE(answerer.seen().size(), 1);
    }
    QCOMPARE(readFile(target), targetText);
    struct stat info {};
    QCOMPARE(::lstat(QFile::encodeName(fifo).constData(), &info), 0);
    QVERIFY(S_ISFIFO(info.st_mode));
    QCOMPARE(::lstat(QFile::encodeName(options.settingsPath).constData(), &info), 0);
    if (what.startsWith(QLatin1String("link")))
        QVERIFY(S_ISLNK(info.st_mode));
    else if (what == QLatin1String("fifo"))
        QVERIFY(S_ISFIFO(info.st_mode));
    else
        QVERIFY(S_ISDIR(info.st_mode));
}

void TestGangRecords::rotatedOrDeletedLogKeepsEveryRecord_data()
{
    QTest::addColumn<bool>("rotate"); // false: deleted
    QTest::newRow("rotated") << true;
    QTest::newRow("deleted") << false;
}

void TestGangRecords::rotatedOrDeletedLogKeepsEveryRecord()
{
    QFETCH(bool, rotate);
    GangBench bench;
    QVERIFY(bench.startBoards(QList<QStringList>(1)));
    bench.productionLog = QDir(bench.dir()).filePath(QStringLiteral("production.jsonl"));
    const QString rotated = bench.productionLog + QStringLiteral(".1");
    auto window = bench.open(bench.writeFile(hex::image(8)));
    window->setSlotCount(1);
    QSignalSpy finished(window.get(), &GangWindow::slotFinished);
    window->programSlot(1);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, RunLimit);
    QCOMPARE(records(bench.productionLog).size(), 1);
    if (rotate)
        QVERIFY(QFile::rename(bench.productionLog, rotated));
    else
        QVERIFY(QFile::remove(bench.productionLog));
    for (int run = 2; run <= 3; ++run) {
        window->programSlot(1);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), run, RunLimit);
    }
    const QList<QByteArray> now = records(bench.productionLog);
    QCOMPARE(now.size(), 2);
    for (const QByteArray& record : now)
        QVERIFY2(record.contains("\"window\":\"Slot 1\""), record.constData());
    if (rotate)
        QCOMPARE(records(rotated).size(), 1);
}

// Two slots whose records the log does not take: each slot's verdict turns red and says so, its
// error list holds why, the recording line names both, and no alert comes up. The log is held at
// its size by the file size limit of this process (no privilege needed: appending past it fails
// with "File too large", as a full disk fails with "No space left on device").
void TestGangRecords::lostRecordsAreSaidOnEachSlot()
{
    GangBench bench;
    QVERIFY(bench.startBoards(QList<QStringList>(2)));
    bench.productionLog = QDir(bench.dir()).filePath(QStringLiteral("production.jsonl"));
    QVERIFY(testfiles::writeFile(bench.productionLog, QByteArray(4000, 'x') + '\n'));
    auto window = bench.open(bench.writeFile(hex::image(8)));
    window->setSlotCount(2);
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit before{};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit limited = before;
    limited.rlim_cur = 4001;
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const auto unlimit = qScopeGuard([&] { ::setrlimit(RLIMIT_FSIZE, &before); });
    AlertAnswerer answerer({AlertAnswer::Ok});
    QSignalSpy finished(window.get(), &GangWindow::slotFinished);
    window->programAll();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, RunLimit);
    ::setrlimit(RLIMIT_FSIZE, &before);

    const QString lost = QStringLiteral("Passed \u2014 record NOT written: File too large");
    for (int slot = 1; slot <= 2; ++slot) {
        QCOMPARE(window->stateText(slot), lost);
        const std::optional<SlotResult> result = window->lastResult(slot);
        QVERIFY(result && result->verdict() == Verdict::Failed);
        QVERIFY2(
            result->errorList.value(0).contains(QLatin1String("did not take the record of this run (File too large)")),
            qPrintable(result->errorList.join(QLatin1Char('\n'))));
    }
    const QString recording = window->findChild<QLabel*>(QStringLiteral("recording"))->text();
    QVERIFY2(recording.contains(QLatin1String("records NOT written: Slot 1: File too large; Slot 2: File too large")),
             qPrintable(recording));
    QCOMPARE(answerer.seen().size(), 0);
    QCOMPARE(records(bench.productionLog).size(), 1); // the filler alone

    // A bl4410.conf that was there but not read: whether runs are recorded is not known.
    GangWindowOptions unread = bench.options();
    unread.config->notRead = true;
    unread.config->productionLog.clear();
    unread.settingsPath = QDir(bench.dir()).filePath(QStringLiteral("unread.ini"));
    GangWindow other(unread);
    QCOMPARE(other.findChild<QLabel*>(QStringLiteral("recording"))->text(),
             QStringLiteral("Recording: unknown \u2014 bl4410.conf not read"));
}

// While a slot programs its board, another program cannot open the port, and says why.
void TestGangRecords::slotHoldsItsPortAgainstOtherPrograms()
{
    GangBench bench;
    QVERIFY(bench.startBoards({{QStringLiteral("--latency-ms"), QStringLiteral("20")}}));
    auto window = bench.open(bench.writeFile(hex::image(400)));
    window->setSlotCount(1);
    window->programSlot(1);
    QTRY_VERIFY_WITH_TIMEOUT(slotControl<QProgressBar>(*window, 1, "progress")->value() > 0, RunLimit);
    QProcess cli;
    cli.setProcessEnvironment(testEnvironment());
    cli.start(QStringLiteral(BL4410_BIN_DIR "/bl4410-cli"),
              {QStringLiteral("ping"), QStringLiteral("--port"), bench.board(1).devicePath()});
    QVERIFY(cli.waitForFinished(RunLimit));
    const QString err = QString::fromUtf8(cli.readAllStandardError() + cli.readAllStandardOutput());
    QVERIFY(window->isRunning(1));
    QCOMPARE(cli.exitCode(), 3);
    // The slot holds the port's lock: the other program names who has it.
    QVERIFY2(err.contains(QStringLiteral("%1 is in use by tst_gangrecords (%2)")
                              .arg(bench.board(1).devicePath())
                              .arg(QCoreApplication::applicationPid())),
             qPrintable(err));
    QVERIFY2(!err.contains(QStringLiteral("Permission error")), qPrintable(err));
    window->stopAll();
    QTRY_VERIFY_WITH_TIMEOUT(!window->isRunning(1), RunLimit);
}

// Two boards come while a probe loop of another program and a second window (rescanning) keep
// opening the same ports: each is programmed once, and stays so.
void TestGangRecords::autoModeProgramsEachBoardOnceBesideOthers()
{
    GangBench bench;
    std::vector<std::unique_ptr<SimulatorProcess>> boards;
    QMap<int, QString> mapped;
    for (int n = 1; n <= 2; ++n) {
        boards.push_back(
            std::make_unique<SimulatorProcess>(QStringList{QStringLiteral("--start"), QStringLiteral("app")}));
        boards.back()->addArguments({QStringLiteral("--log"), boards.back()->filePath(QStringLiteral("frames.log"))});
        mapped.insert(n, boards.back()->linkPath());
    }
    GangWindowOptions options = bench.options();
    options.config->portMap = testports::isolatedMap(bench.dir(), mapped);
    GangWindow window(options);
    window.loadFile(bench.writeFile(hex::image(40)));
    window.setSlotCount(2);
    window.setSlotPort(1, QStringLiteral("COM1"));
    window.setSlotPort(2, QStringLiteral("COM2"));
    window.show();
    QMap<int, int> looks;
    connect(&window, &GangWindow::boardLooked, this, [&looks](int slot, bool) { ++looks[slot]; });
    window.findChild<QCheckBox*>(QStringLiteral("automode"))->setChecked(true);
    QTRY_VERIFY_WITH_TIMEOUT(window.stateText(1) == QLatin1String("waiting for a board") &&
                                 window.stateText(2) == QLatin1String("waiting for a board"),
                             RunLimit);

    // Beside it: a probe loop in another process, and a second window of this one that rescans.
    const ConfiguredProgram cli(QStringLiteral("bl4410-cli"),
                                ConfiguredProgram::numbered({boards[0]->linkPath(), boards[1]->linkPath()}));
    QVERIFY(!cli.program.isEmpty());
    QProcess probeLoop;
    probeLoop.setProcessEnvironment(cli.environment());
    // The loop and the probe it runs form a group of their own, ended together: a probe left
    // running past the test's configuration would scan the fixed table's devices.
    probeLoop.setChildProcessModifier([] { ::setpgid(0, 0); });
    probeLoop.start(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("while :; do \"$0\" ports --probe >/dev/null 2>&1; done"), cli.program});
    QVERIFY(probeLoop.waitForStarted());
    const pid_t loopGroup = pid_t(probeLoop.processId());
    const auto stopLoop = qScopeGuard([&] {
        if (loopGroup > 0) {
            ::kill(-loopGroup, SIGKILL);
            probeLoop.waitForFinished();
            // The probe of the group may outlive the shell by a moment: the group is gone only when it is.
            static_cast<void>(QTest::qWaitFor([&] { return ::kill(-loopGroup, 0) != 0; }, 10000));
        }
    });
    GangWindowOptions otherOptions = options;
    otherOptions.settingsPath = QDir(bench.dir()).filePath(QStringLiteral("other.ini"));
    GangWindow other(otherOptions);
    QTimer rescans;
    connect(&rescans, &QTimer::timeout, &other, &GangWindow::rescanPorts);
    rescans.start(50);

    for (auto& board : boards)
        QVERIFY(board->start());
    // A run whose port the probe loop held at that moment does not open and is tried again at a
    // later look; it never reaches the board, so the board's erase frames count the runs.
    QTRY_VERIFY2_WITH_TIMEOUT(window.stateText(1) == QLatin1String("Passed") &&
                                  window.stateText(2) == QLatin1String("Passed"),
                              qPrintable(window.stateText(1) + QStringLiteral(" / ") + window.stateText(2)), RunLimit);
    QSignalSpy finished(&window, &GangWindow::slotFinished);
    // Many looks later, none of them taken for a board that came again.
    looks.clear();
    QTRY_VERIFY_WITH_TIMEOUT(looks.value(1) >= 15 && looks.value(2) >= 15, RunLimit);
    QCOMPARE(finished.size(), 0);
    for (int slot = 1; slot <= 2; ++slot)
        QCOMPARE(window.stateText(slot), QStringLiteral("Passed"));
    for (auto& board : boards) {
        board->stop();
        QCOMPARE(eraseFrames(board->filePath(QStringLiteral("frames.log"))), 1);
    }
}

void TestGangRecords::endingSignalRecordsEveryRun_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

// The real bl4410-gang, programming two boards in auto mode, is told to end: both runs end like
// Stop and each is in the log.
void TestGangRecords::endingSignalRecordsEveryRun()
{
    QFETCH(int, signal);
    std::vector<std::unique_ptr<SimulatorProcess>> boards;
    for (int n = 1; n <= 2; ++n) {
        boards.push_back(std::make_unique<SimulatorProcess>(QStringList{
            QStringLiteral("--start"), QStringLiteral("app"), QStringLiteral("--latency-ms"), QStringLiteral("20")}));
        boards.back()->addArguments({QStringLiteral("--log"), boards.back()->filePath(QStringLiteral("frames.log"))});
    }
    QTemporaryDir home;
    const QString log = home.filePath(QStringLiteral("production.jsonl"));
    const ConfiguredProgram gang(QStringLiteral("bl4410-gang"),
                                 ConfiguredProgram::numbered({boards[0]->linkPath(), boards[1]->linkPath()}),
                                 "production_log = " + log.toUtf8() + "\n");
    QVERIFY(!gang.program.isEmpty());
    const QString file = home.filePath(QStringLiteral("board.hex"));
    QVERIFY(hex::writeLines(file, hex::image(400)));
    QVERIFY(QDir().mkpath(home.filePath(QStringLiteral("bl4410"))));
    {
        QFile ini(home.filePath(QStringLiteral("bl4410/bl4410-gang.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[General]\nauto=true\nslots=2\nrunKind=App Write\nfile=" + file.toUtf8() +
                  "\n\n[slot1]\nport=COM1\n\n[slot2]\nport=COM2\n");
    }
    QProcess process;
    QProcessEnvironment environment = gang.environment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.start(gang.program, {});
    QVERIFY(process.waitForStarted());
    const auto ended = qScopeGuard([&] {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    });
    // The window rewrites its settings file right before auto mode's first look, which finds no
    // port yet; the boards come after it (a simulator takes far longer to start than that look).
    const QByteArray written = readFile(home.filePath(QStringLiteral("bl4410/bl4410-gang.ini")));
    QTRY_VERIFY_WITH_TIMEOUT(readFile(home.filePath(QStringLiteral("bl4410/bl4410-gang.ini"))) != written, RunLimit);
    for (auto& board : boards)
        QVERIFY(board->start());
    for (auto& board : boards)
        QTRY_VERIFY_WITH_TIMEOUT(readFile(board->filePath(QStringLiteral("frames.log"))).count("$:") >= 20 ||
                                     process.state() != QProcess::Running,
                                 RunLimit);
    QCOMPARE(process.state(), QProcess::Running);
    ::kill(static_cast<pid_t>(process.processId()), signal);
    QVERIFY(process.waitForFinished(RunLimit));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 130);
    const QList<QByteArray> recorded = records(log);
    QCOMPARE(recorded.size(), 2);
    for (const QByteArray& record : recorded)
        QVERIFY2(record.contains("\"result\":\"stopped\""), record.constData());
}

QTEST_MAIN(TestGangRecords)
#include "tst_gangrecords.moc"
