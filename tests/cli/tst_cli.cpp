// Runs the real bl4410-cli against bl4410-sim boards on pseudo-terminals.

#include "support/clirun.h"
#include "support/configuredprogram.h"
#include "support/heximage.h"
#include "support/isolatedports.h"
#include "support/ptypeer.h"
#include "support/simulator.h"
#include "support/testfiles.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

#include <csignal>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>

using namespace bl4410;
using namespace bl4410::testcli;
using namespace bl4410::testfiles;

namespace {

// A board with a frame log; the log is complete once the board has stopped.
struct Board {
    // Frame logging is switched on here, before start() can run the board, so a Board started this
    // way logs from its first frame. The constructor starts no process. A test has to call start()
    // and check its result before it uses sim.devicePath() or sim.linkPath().
    explicit Board(const QStringList& args)
        : sim(args)
    {
        sim.logFrames();
    }
    bool start() { return sim.start(); }
    QString frames()
    {
        // Reading the log ends the board, so a test calls this after its last run against it.
        // Anything that still needs the board alive, such as a second run or a port listing, has
        // to come first. A log that cannot be opened gives the same empty string as a log without
        // frames.
        sim.stop();
        QFile log(sim.logPath());
        return log.open(QIODevice::ReadOnly) ? QString::fromLatin1(log.readAll()) : QString();
    }
    SimulatorProcess sim;
};

// Starts one board for each entry of `simArgs`, in order, and adds its port to `args`; false
// when a board did not start.
bool startBoards(const std::vector<QStringList>& simArgs, std::vector<std::unique_ptr<Board>>& boards,
                 QStringList& args)
{
    // The ports go into `args` in the order of `simArgs`, which is why tests can match boards[i]
    // to the i-th --port. `boards` is extended, not cleared: two calls with 8 and 2 entries leave
    // 10 boards in one vector, their ports split over two argument lists. The unique_ptr keeps a
    // board's address fixed while the vector grows.
    for (const QStringList& sim : simArgs) {
        boards.push_back(std::make_unique<Board>(sim));
        // A board that failed to start stays in `boards` but adds no port to `args`, so after
        // false the two no longer match and the caller must give up.
        if (!boards.back()->start())
            return false;
        args << QStringLiteral("--port") << boards.back()->sim.devicePath();
    }
    return true;
}

// Writes `content` to a new file at `path`, or makes a FIFO there for "(fifo)": opening one with no
// writer blocks, so a program that opens it without looking first hangs.
bool makeFile(const QString& path, const QByteArray& content)
{
    // The exact content "(fifo)" is a marker, so this helper cannot write a regular file holding
    // just those six characters. mkfifo fails if something is already at the path, so each caller
    // needs a name of its own.
    if (content == "(fifo)")
        return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    QFile file(path);
    // Comparing the count with the size catches a short write and still accepts empty content,
    // where 0 bytes written equals size 0; that is how the tests make their empty files. The data
    // is flushed when `file` goes out of scope, so a program started after the return sees the
    // whole file.
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// Whether process `pid` has a handler of its own for `signal` (its SigCgt mask in /proc).
bool catchesSignal(qint64 pid, int signal)
{
    // False also covers a process that is gone and whose status cannot be read. The caller that
    // waits for this therefore checks as well that the program is still running.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // The mask is hexadecimal with signal n at bit n-1. SIGINT is 2, so for a mask of 4002 the
        // shift by 1 gives 2001, whose lowest bit is 1: caught. SIGTERM is 15 and sits at bit 14,
        // the 4000 in the same mask. The 7 skips "SigCgt:", and trimmed() drops the tab after it.
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1U;
    }
    return false;
}

// QVERIFY2 returns from the function it stands in, here this helper. After a miss the test is
// marked as failed, but the calling test function goes on with its next statement. An empty
// `parts` list passes without looking at the text.
void verifyContainsAll(const QString& text, const QStringList& parts, const CliRun& run)
{
    for (const QString& part : parts)
        QVERIFY2(text.contains(part), qPrintable(QStringLiteral("missing \"%1\" in\n%2").arg(part, describe(run))));
}

} // namespace

// Qt Test finds the private slots by name and runs them in the order declared. A slot with a
// matching `_data` slot runs once for each row of that table, with the row's values fetched by
// QFETCH under the column names, so a renamed column must be renamed in both places. A new test
// has to be declared here as well as defined.
class CliTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the other slots. If it fails, Qt Test runs none of them, so they can rely
    // on both programs being there and on m_goodFile being written.
    void initTestCase();
    void usage_data();
    void usage();
    void exchanges_data();
    void exchanges();
    void missingPortIsAPortFailure_data();
    void missingPortIsAPortFailure();
    void machineSerialDeviceIsNeverOpenedUnderTheGuard();
    void check_data();
    void check();
    void configurationNamesThePorts();
    void configurationThatIsAFifoIsRefusedAtStartUp();
    void unreadConfigurationStopsAWriteThatMayRecord_data();
    void unreadConfigurationStopsAWriteThatMayRecord();
    void refusedPortLineNeverFallsBack_data();
    void refusedPortLineNeverFallsBack();
    void configurationLookUpOrder_data();
    void configurationLookUpOrder();
    void version_data();
    void version();
    void write_data();
    void write();
    void refusedFileTouchesNoBoard_data();
    void refusedFileTouchesNoBoard();
    void forcedFaultyFileIsSent();
    void gangOfGoodAndFailingBoards();
    void summaryOfFourPortsEndsWithTheTally();
    void boardPlayedByTheTest_data();
    void boardPlayedByTheTest();
    void interruptStopsEveryRunAndStillReports_data();
    void interruptStopsEveryRunAndStillReports();
    void gangAndSecondWriterAppendWholeLines();
    void unwritableLogRefusesTheRun_data();
    void unwritableLogRefusesTheRun();
    void logOfTheCommandLineWinsOverTheConfiguration();
    void logSummaryPerFileAndDay();
    void logSummaryCountsLinesThatAreNoRecords();
    void probeAsksEveryPortWithoutChangingBoards();
    void logRotatedOrDeletedDuringTheRunKeepsTheRecord_data();
    void logRotatedOrDeletedDuringTheRunKeepsTheRecord();
    void logSummaryRefusesWhatIsNotAFile_data();
    void logSummaryRefusesWhatIsNotAFile();
    void boardLostUnderTheProbeIsSaid();

private:
    // Shared by the whole test object and removed with it. Tests that write here must choose names
    // that do not collide; the table-driven ones build the row's tag into the name.
    QTemporaryDir m_dir;
    // Set in initTestCase() and only read afterwards, so one test cannot spoil the file for the
    // next.
    QString m_goodFile;
};

void CliTest::initTestCase()
{
    QVERIFY2(QFileInfo::exists(cliProgram()), "bl4410-cli is not built");
    QVERIFY2(QFileInfo::exists(SimulatorProcess::program()), "bl4410-sim is not built");
    QVERIFY(m_dir.isValid());
    m_goodFile = m_dir.filePath(QStringLiteral("good.hex"));
    QVERIFY(hex::writeLines(m_goodFile, hex::image(300)));
}

void CliTest::usage_data()
{
    QTest::addColumn<QStringList>("args");
    // The statuses used throughout: 0 for a run that went through, 1 for lines or commands the
    // board rejected, 2 for a wrong command line, 3 for a port that fails, 4 for a file, log or
    // configuration that is refused, 5 for an answer that did not come, and 130 for an interrupted
    // run.
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");

    QTest::newRow("no command") << QStringList{} << 2 << ""
                                << "bl4410-cli: no command given";
    QTest::newRow("unknown option") << QStringList{"write", "a.hex", "--port", "COM1", "--fast"} << 2 << ""
                                    << "'--fast' is not an option of write";
    QTest::newRow("bad guard") << QStringList{"entry", "--port", "COM1", "--guard", "12"} << 2 << ""
                               << "--guard must be four hexadecimal digits";
    QTest::newRow("help of a command") << QStringList{"send", "--help"} << 0
                                       << "usage: bl4410-cli send PAYLOAD --port P"
                                       << "";
}

void CliTest::usage()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);

    const CliRun run = runCli(args);
    QCOMPARE(run.exitCode, exitCode);
    // An empty expectation is contained in any text, so a row with "" for `err` asks nothing of
    // standard error. For `out` the check below gives "" a stronger meaning: standard output must
    // then be empty, which keeps usage errors off it.
    QVERIFY2(run.out.contains(out) && run.err.contains(err), qPrintable(describe(run)));
    if (out.isEmpty())
        QVERIFY2(run.out.isEmpty(), qPrintable(describe(run)));
}

void CliTest::exchanges_data()
{
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<QStringList>("cliArgs"); // the port is added
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("out");
    // The board's log writes the carriage return that ends a frame as "[cr]". Including it in the
    // expected text proves the end of the frame too: "$0007[cr]" would not match a longer frame
    // that merely starts with $0007.
    QTest::addColumn<QString>("frameLogged"); // what the board must have received

    QTest::newRow("ping") << QStringList{"--start", "app", "--id", "SIM-7"} << QStringList{"ping"} << 0
                          << QStringList{"sent      $0000[cr]", "received  !0000SIM-7[cr]",
                                         "code      00  App: Firmware ID querry", "answer    0000SIM-7"}
                          << "$0000[cr]";
    QTest::newRow("reset cause") << QStringList{"--start", "app", "--cause", "03"} << QStringList{"reset-cause"} << 0
                                 << QStringList{"code      06  App: Reset cause=03: WatchDog Timer", "answer    000603"}
                                 << "$0006[cr]";
    // A reset has no answer to wait for, so the run succeeds with the sent line alone. The absence
    // of a reply must not turn into status 5 here.
    QTest::newRow("reset expects no answer") << QStringList{"--start", "app"} << QStringList{"reset"} << 0
                                             << QStringList{"sent      $0007[cr]"} << "$0007[cr]";
    // Without --guard the entry frame is $00FF followed by A5C3. The board in this row is given no
    // guard either, and the entry succeeds, so both programs have to agree on that value when
    // nothing is said.
    QTest::newRow("entry") << QStringList{"--start", "app"} << QStringList{"entry"} << 0
                           << QStringList{"sent      $00FFA5C3[cr]", "code      b  Bootloader entry from reset"}
                           << "$00FFA5C3[cr]";
    QTest::newRow("entry with the guard of the command line")
        << QStringList{"--start", "app", "--guard", "1234"} << QStringList{"entry", "--guard", "1234"} << 0
        << QStringList{"code      b  Bootloader entry from reset"} << "$00FF1234[cr]";
    // The board expects 1234 and is sent the default A5C3. It does not refuse, it stays silent, so
    // the failure shows up as a timeout with status 5 and not as a rejection with status 1.
    QTest::newRow("entry with a guard the board does not take")
        << QStringList{"--start", "app", "--guard", "1234"} << QStringList{"entry"} << 5
        << QStringList{"error     Bootload fail: Timeout waiting for BL entry response"} << "$00FFA5C3[cr]";
    QTest::newRow("send answered") << QStringList{"--start", "boot"} << QStringList{"send", "?"} << 0
                                   << QStringList{"code      w  Bootloader waiting for data"} << "$?[cr]";
    // Z is no hexadecimal digit, and the board says so with Bf. An answer that rejects the frame
    // gives status 1, in contrast to the silent board in the next row, which gives 5.
    QTest::newRow("send refused") << QStringList{"--start", "boot"} << QStringList{"send", "Z0000"} << 1
                                  << QStringList{"code      f  'X---' Not command or hex data, frame rejected",
                                                 "answer    Bf"}
                                  << "$Z0000[cr]";
    QTest::newRow("ping a silent board") << QStringList{"--start", "app", "--silent-after", "0"} << QStringList{"ping"}
                                         << 5 << QStringList{"sent      $0000[cr]"} << "$0000[cr]";
}

void CliTest::exchanges()
{
    QFETCH(QStringList, simArgs);
    QFETCH(QStringList, cliArgs);
    QFETCH(int, exitCode);
    QFETCH(QStringList, out);
    QFETCH(QString, frameLogged);

    Board board(simArgs);
    QVERIFY(board.start());
    const CliRun run = runCli(cliArgs + QStringList{QStringLiteral("--port"), board.sim.devicePath()});
    QCOMPARE(run.exitCode, exitCode);
    verifyContainsAll(run.out, out, run);
    // A timeout is worded in one of two places: on standard error as "no answer in time", or as an
    // "error" line on standard output, as the entry rows expect. Either will do, but a status of 5
    // without any explanation fails.
    if (exitCode == 5)
        QVERIFY2(run.err.contains(QLatin1String("no answer in time")) || run.out.contains(QLatin1String("error ")),
                 qPrintable(describe(run)));
    // Checked last because frames() stops the board. A reply printed by the program does not prove
    // by itself which bytes went out; the board's own log does.
    QVERIFY(board.frames().contains(frameLogged));
}

void CliTest::missingPortIsAPortFailure_data()
{
    QTest::addColumn<QStringList>("args");

    const QString missing = QStringLiteral("/dev/bl4410-no-such-port");
    QTest::newRow("ping") << QStringList{"ping", "--port", missing};
    // The write row needs a good file. A file that is refused ends the run with status 4 before a
    // port is tried, and the port failure would not be reached.
    QTest::newRow("write") << QStringList{"write", "%FILE%", "--port", missing};
}

void CliTest::missingPortIsAPortFailure()
{
    QFETCH(QStringList, args);
    args.replaceInStrings(QStringLiteral("%FILE%"), m_goodFile);

    const CliRun run = runCli(args);
    QCOMPARE(run.exitCode, 3);
    QVERIFY2(run.err.contains(QLatin1String("/dev/bl4410-no-such-port: PortSelect error: No such file or directory")),
             qPrintable(describe(run)));
}

// The test suite's guard: a serial device of the machine (here /dev/tty, which nothing else needs)
// is refused before it is opened, and the attempt is noted with the program's name for the suite.
void CliTest::machineSerialDeviceIsNeverOpenedUnderTheGuard()
{
    // A folder of its own, in which the note does not exist yet, so whatever is read from it below
    // comes from this one run. The test itself does not create the "guard" folder in the note's
    // path.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString note = dir.filePath(QStringLiteral("guard/notes.log"));
    const CliRun run = runCli({QStringLiteral("ping"), QStringLiteral("--port"), QStringLiteral("/dev/tty")},
                              cliProgram(), testEnvironmentWith(QStringLiteral("BL4410_SERIAL_GUARD"), note));
    // The refusal counts as a port failure, with the same status as a device that is missing. A
    // caller that looks at the status alone cannot tell the two apart; the message does.
    QCOMPARE(run.exitCode, 3);
    QVERIFY2(run.err.contains(QLatin1String("/dev/tty is a serial device of this machine, which no test may open")),
             qPrintable(describe(run)));
    QFile notes(note);
    QVERIFY(notes.open(QIODevice::ReadOnly));
    const QByteArray noted = notes.readAll();
    // The process number in the middle changes from run to run, so the two ends are compared
    // around it. The closing newline is part of the expectation, because several programs may add
    // their notes to the same file.
    QVERIFY2(noted.startsWith("bl4410-cli (pid ") && noted.endsWith(" tried to open /dev/tty\n"), noted.constData());
}

void CliTest::check_data()
{
    QTest::addColumn<QByteArray>("content"); // "(fifo)": a FIFO that no program writes
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("out");
    QTest::addColumn<QString>("err");

    // One comment line, then the five lines of image(3): an address record, three data records and
    // the end-of-file record. That makes the 6 lines expected, and the counts below add up to the
    // same: 3 + 1 + 0 + 1 + 1. The newline after each expected count keeps a 3 from matching a 30.
    QByteArray clean = ";board 7\r\n" + hex::image(3).join("\r\n") + "\r\n";
    QTest::newRow("clean") << clean << 0
                           << QStringList{": 6 lines\n",
                                          "  data records                    3\n",
                                          "  extended address records        1\n",
                                          "  start address records           0\n",
                                          "  end-of-file records             1\n",
                                          "  comment lines                   1\nclean\n"}
                           << "";
    QTest::newRow("faulty") << QByteArray(":08000800046ED8CF05F0E0CF33\n\n:08000800046ED8CF05F0E0CF34\n") << 4
                            << QStringList{"faulty lines: 3", "  line 2: blank line",
                                           "  line 3: checksum is 34, should be 33", "  file: no end-of-file record"}
                            << "";
    QTest::newRow("lines after the end") << QByteArray(":00000001FF\n;late\n") << 4
                                         << QStringList{"  line 2: after the end-of-file record on line 1: never sent"}
                                         << "";
    // The record's 75 characters are the colon, 8 digits of count, address and type, 64 digits for
    // 32 data bytes, and 2 of checksum. The limit of 43 leaves room for 16 bytes: 1 + 8 + 32 + 2.
    // The checksum B0 is correct, so length is the only fault in this record.
    QTest::newRow("record longer than a frame")
        << QByteArray(":20004000000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1FB0\r\n:00000001FF\r\n")
        << 4 << QStringList{"  line 1: 75 characters, longer than the 43 one frame can carry"} << "";
    QTest::newRow("empty") << QByteArray() << 4 << QStringList{} << "The file is empty.";
    QTest::newRow("FIFO") << QByteArray("(fifo)") << 4 << QStringList{}
                          << "It is a FIFO (named pipe), not a regular file.";
    // One line more than the 10000 allowed, so the row sits right at the limit. Each line ends in
    // a newline, which makes 10001 copies exactly 10001 lines.
    QTest::newRow("too long") << QByteArray(":00000001FF\n").repeated(10001) << 4 << QStringList{}
                              << "The file has more than 10000 lines.";
}

void CliTest::check()
{
    QFETCH(QByteArray, content);
    QFETCH(int, exitCode);
    QFETCH(QStringList, out);
    QFETCH(QString, err);

    // The tag makes the name unique per row. That matters most for the FIFO row, where mkfifo
    // would fail on a name already taken by another row's file.
    const QString path = m_dir.filePath(QStringLiteral("check-%1.hex").arg(QTest::currentDataTag()));
    QVERIFY(makeFile(path, content));

    const CliRun run = runCli({QStringLiteral("check"), path});
    QCOMPARE(run.exitCode, exitCode);
    verifyContainsAll(run.out, out, run);
    QVERIFY2(run.err.contains(err), qPrintable(describe(run)));
}

void CliTest::configurationNamesThePorts()
{
    // The file named by --config, as a user keeps a second set-up.
    QTemporaryDir bin;
    QVERIFY(bin.isValid());

    Board board({QStringLiteral("--start"), QStringLiteral("app"), QStringLiteral("--guard"), QStringLiteral("BEEF")});
    QVERIFY(board.start());
    // An empty regular file: it exists, so it can be listed, but it is no serial device. Together
    // with "gone" below, which is not created, the test has the three cases a mapping can lead to:
    // a usable device, something else, and nothing.
    const QString notAPort = bin.filePath(QStringLiteral("not-a-port"));
    QFile plain(notAPort);
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    QFile conf(bin.filePath(QStringLiteral("bl4410.conf")));
    QVERIFY(conf.open(QIODevice::WriteOnly));
    conf.write("entry_guard = BEEF\n");
    // The entry guard and the three mappings land in one file. COM150 leads to the board, COM151
    // to the regular file and COM152 to a path where nothing exists.
    conf.write(testports::isolatedConfLines(
        bin.path(), {{150, board.sim.linkPath()}, {151, notAPort}, {152, bin.filePath(QStringLiteral("gone"))}}));
    // The writes are buffered, so the file must be closed before the program starts, or it could
    // read a configuration that is empty or cut short.
    conf.close();

    const QStringList config{QStringLiteral("--config"), conf.fileName()};
    const CliRun ports = runCli(QStringList{QStringLiteral("ports")} + config);
    QCOMPARE(ports.exitCode, 0);
    QVERIFY2(ports.out.contains(QStringLiteral("COM150  %1").arg(board.sim.linkPath())), qPrintable(describe(ports)));
    // The plain listing leaves out a port that is mapped but does not open. The run with --all
    // below shows the same port with the reason, so a port that is missing from the first list can
    // be explained by the second.
    QVERIFY2(!ports.out.contains(QLatin1String("COM151")), qPrintable(describe(ports)));
    QVERIFY2(ports.out.contains(QStringLiteral("configuration  %1\n").arg(conf.fileName())),
             qPrintable(describe(ports)));

    const CliRun all = runCli(QStringList{QStringLiteral("ports"), QStringLiteral("--all")} + config);
    QCOMPARE(all.exitCode, 0);
    QVERIFY2(all.out.contains(QStringLiteral("COM150  %1").arg(board.sim.linkPath())), qPrintable(describe(all)));
    QVERIFY2(
        all.out.contains(
            QStringLiteral("COM151  %1  does not open: %1 is not a serial device: it is a regular file").arg(notAPort)),
        qPrintable(describe(all)));
    // Even --all leaves out a port whose path does not exist. Otherwise a configuration that maps
    // many ports ahead of time would fill the list with entries for devices that are not plugged
    // in.
    QVERIFY2(!all.out.contains(QLatin1String("COM152")), qPrintable(describe(all)));

    // The port name and the entry guard both come from the configuration.
    const CliRun entry =
        runCli(QStringList{QStringLiteral("entry"), QStringLiteral("--port"), QStringLiteral("COM150")} + config);
    // Status 0 shows that the board accepted the guard. Had BEEF not been taken from the file, the
    // default A5C3 would have gone out and the board would have stayed silent, which ends in 5.
    QCOMPARE(entry.exitCode, 0);
    QVERIFY2(entry.out.contains(QLatin1String("sent      $00FFBEEF[cr]")), qPrintable(describe(entry)));

    // A file named that is not there is said, and nothing of it applies.
    const QString none = bin.filePath(QStringLiteral("none.conf"));
    // The port is given as a path, so it needs no mapping and the run gets as far as opening it.
    // Status 3 then comes from the port, a regular file, and not from the absent configuration,
    // which is reported without ending the run.
    const CliRun missing =
        runCli({QStringLiteral("ping"), QStringLiteral("--port"), notAPort, QStringLiteral("--config"), none});
    QCOMPARE(missing.exitCode, 3);
    QVERIFY2(missing.err.contains(QStringLiteral("bl4410-cli: %1: no such file; none of its settings apply").arg(none)),
             qPrintable(describe(missing)));
}

void CliTest::unreadConfigurationStopsAWriteThatMayRecord_data()
{
    QTest::addColumn<QStringList>("logArgs"); // %LOG%: a log in the test's folder
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("erased");
    QTest::addColumn<int>("records");

    // With neither option the user has not said whether records are wanted, and the file that
    // might say so is unread. The write is refused and the board is not erased. Either option
    // settles the question by itself; giving both is a contradiction and counts as a usage error.
    QTest::newRow("neither --log nor --no-log") << QStringList{} << 4 << false << 0;
    QTest::newRow("--no-log") << QStringList{QStringLiteral("--no-log")} << 0 << true << 0;
    QTest::newRow("--log") << QStringList{QStringLiteral("--log"), QStringLiteral("%LOG%")} << 0 << true << 1;
    QTest::newRow("both") << QStringList{QStringLiteral("--no-log"), QStringLiteral("--log"), QStringLiteral("%LOG%")}
                          << 2 << false << 0;
}

// A bl4410.conf over 1 MiB naming a production log is not read: a write that would have kept
// records must not pass without them unless the command line says which.
void CliTest::unreadConfigurationStopsAWriteThatMayRecord()
{
    QFETCH(QStringList, logArgs);
    QFETCH(int, exitCode);
    QFETCH(bool, erased);
    QFETCH(int, records);

    Board board({QStringLiteral("--start"), QStringLiteral("boot")});
    QVERIFY(board.start());
    QTemporaryDir logDir;
    const QString log = logDir.filePath(QStringLiteral("records.jsonl"));
    logArgs.replaceInStrings(QStringLiteral("%LOG%"), log);
    // Each line is 2 + 77 + 1 = 80 bytes. 1048576 / 80 is 13107 in whole numbers, and one line
    // more gives 13108 x 80 = 1048640 bytes, 64 over 1 MiB. The setting that matters follows the
    // padding, so it also lies past that mark.
    const QByteArray padding = ("# " + QByteArray(77, '-') + '\n').repeated((1 << 20) / 80 + 1);
    const ConfiguredProgram cli(QStringLiteral("bl4410-cli"), {},
                                padding + "production_log = " + logDir.filePath(QStringLiteral("conf.jsonl")).toUtf8() +
                                    '\n');
    // An empty program path means that the private copy with its configuration could not be set
    // up. Running on would test something else, so the test stops here.
    QVERIFY(!cli.program.isEmpty());

    const CliRun run = cli.run(
        QStringList{QStringLiteral("write"), m_goodFile, QStringLiteral("--port"), board.sim.devicePath()} + logArgs);
    QCOMPARE(run.exitCode, exitCode);
    // A usage error is said before bl4410.conf is looked at.
    QCOMPARE(run.err.contains(QLatin1String("larger than 1 MiB, not read")), exitCode != 2);
    if (exitCode == 4)
        QVERIFY2(run.err.contains(QLatin1String("bl4410.conf was not read, so it is unknown whether runs are to be "
                                                "recorded; no port was touched")),
                 qPrintable(describe(run)));
    // The erase is the first thing a plain write sends that changes the board, so "$E" in the log
    // tells a refused run from one that went ahead.
    QCOMPARE(board.frames().contains(QLatin1String("$E[cr]")), erased);
    // Records are counted by their newlines, since each takes one line. Where no log was named the
    // file does not exist, and the empty text read from it counts as 0, as those rows expect.
    QCOMPARE(QString::fromUtf8(testfiles::readFile(log)).count(QLatin1Char('\n')), records);
    // The log named in the oversized file must not appear, not even empty. If it did, the program
    // would have acted on a configuration it says it did not read.
    QVERIFY(!QFileInfo::exists(logDir.filePath(QStringLiteral("conf.jsonl"))));
}

void CliTest::refusedPortLineNeverFallsBack_data()
{
    QTest::addColumn<QByteArray>("line"); // comes before the mapping of every port to the test's paths
    QTest::addColumn<QString>("problem");

    QTest::newRow("malformed network port")
        << QByteArray("COM40 = tcp://bad host:4001\n") << "line 1: 'tcp://bad host:4001' is not a network port";
    QTest::newRow("empty mapping") << QByteArray("COM40 =\n") << "line 1: COM40 is mapped to nothing";
    QTest::newRow("no equals sign") << QByteArray("COM40 /dev/pts/1\n") << "line 1: expected 'key = value'";
    QTest::newRow("control byte in the path")
        << QByteArray("COM40 = /dev/pts/\x01\n") << "line 1: the value holds the control character 0x01";
    QTest::newRow("mapped twice") << QByteArray("COM40 = /dev/pts/1\n")
                                  << "line 41: COM40 is mapped a second time (first on line 1)";
}

// The board stands where the port would otherwise have led: a refused line must make COM40
// unusable, never leave it to another mapping of the same name.
void CliTest::refusedPortLineNeverFallsBack()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, problem);

    Board board({QStringLiteral("--start"), QStringLiteral("boot")});
    QVERIFY(board.start());
    // COM40 is mapped to the live board after the refused line. If the program skipped the bad
    // line and carried on, this mapping would take effect and the write would reach the board and
    // erase it.
    const ConfiguredProgram cli(QStringLiteral("bl4410-cli"), {{40, board.sim.linkPath()}}, line);
    QVERIFY(!cli.program.isEmpty());

    const CliRun write =
        cli.run({QStringLiteral("write"), m_goodFile, QStringLiteral("--port"), QStringLiteral("COM40")});
    QCOMPARE(write.exitCode, 3);
    QVERIFY2(write.err.contains(problem), qPrintable(describe(write)));
    // The port's line on standard output says that COM40 cannot be used, while the cause with its
    // line number goes to standard error. Both are needed to get from the failed port to the line
    // in the configuration.
    QVERIFY2(write.out.contains(QLatin1String("COM40 cannot be used: ")), qPrintable(describe(write)));
    // Listed while the board is still running, since frames() below stops it. With the board gone
    // its path could be absent for that reason alone, and the check would prove nothing.
    const CliRun ports = cli.run({QStringLiteral("ports"), QStringLiteral("--all")});
    QVERIFY2(!ports.out.contains(board.sim.linkPath()), qPrintable(describe(ports)));
    QVERIFY2(!board.frames().contains(QLatin1String("$E[cr]")), "the board behind the refused line was erased");
}

void CliTest::configurationThatIsAFifoIsRefusedAtStartUp()
{
    // bl4410.conf is read beside the executable: a copy of the program beside a FIFO of that name.
    QTemporaryDir bin;
    QVERIFY(bin.isValid());
    const QString program = bin.filePath(QStringLiteral("bl4410-cli"));
    // QFile::copy keeps the permissions, so the copy can be executed. It has to be a copy because
    // the program looks for bl4410.conf in its own folder, and the folder of the real program must
    // not get a FIFO.
    QVERIFY(QFile::copy(cliProgram(), program));
    const QString conf = bin.filePath(QStringLiteral("bl4410.conf"));
    QVERIFY(makeFile(conf, "(fifo)"));
    const QString missing = bin.filePath(QStringLiteral("no-board"));

    // Looked for as users' programs do: BL4410_CONFIG empty.
    const CliRun run = runCli({QStringLiteral("ping"), QStringLiteral("--port"), missing}, program,
                              testEnvironmentWith(QStringLiteral("BL4410_CONFIG"), QString()));
    QCOMPARE(run.exitCode, 3); // the port fails; the configuration held nothing up
    QVERIFY2(run.err.contains(QStringLiteral("bl4410-cli: %1: not read, it is a FIFO (named pipe)").arg(conf)),
             qPrintable(describe(run)));
}

void CliTest::configurationLookUpOrder_data()
{
    QTest::addColumn<bool>("beside");
    QTest::addColumn<bool>("perUser");
    QTest::addColumn<QString>("named"); // "environment", "option", "both" or ""
    QTest::addColumn<QString>("read");  // "beside", "per-user", "environment" or "option"

    // Each row leaves the files of lower rank in place wherever it names a winner, so the result
    // shows a choice and not just the one file that happened to exist. The second row takes away
    // the file beside the program to let the per-user one through.
    QTest::newRow("beside the program wins") << true << true << ""
                                             << "beside";
    QTest::newRow("per-user folder when none beside") << false << true << ""
                                                      << "per-user";
    QTest::newRow("BL4410_CONFIG wins over the search") << true << true << "environment"
                                                        << "environment";
    QTest::newRow("--config wins over BL4410_CONFIG") << true << true << "both"
                                                      << "option";
}

void CliTest::configurationLookUpOrder()
{
    QFETCH(bool, beside);
    QFETCH(bool, perUser);
    QFETCH(QString, named);
    QFETCH(QString, read);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    // Two folders stand for two places of the search: the one the program lies in, and the user's
    // configuration folder. XDG_CONFIG_HOME points to "config" below, so the per-user file is
    // config/bl4410/bl4410.conf and the settings of whoever runs the test are not touched.
    QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("bin"))));
    QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("config/bl4410"))));
    const QString program = root.filePath(QStringLiteral("bin/bl4410-cli"));
    QVERIFY(QFile::copy(cliProgram(), program));
    Board board({QStringLiteral("--start"), QStringLiteral("app")});
    QVERIFY(board.start());

    // Each file maps every port to a path of this test, and the board to a port of its own.
    const auto writeConf = [&](const QString& path, int boardPort) {
        // The QVERIFY in this lambda returns from the lambda alone. A file that cannot be opened
        // marks the test as failed, but the statements after the call still run.
        QFile conf(path);
        QVERIFY(conf.open(QIODevice::WriteOnly));
        for (int n = 1; n <= 199; ++n) {
            const QString device =
                n == boardPort ? board.sim.linkPath() : root.filePath(QStringLiteral("absent-%1").arg(n));
            conf.write(QStringLiteral("COM%1 = %2\n").arg(n).arg(device).toUtf8());
        }
        conf.write("not a setting\n");
    };
    // Each file maps the board to a port of its own, so the port the board shows names the file read.
    const QMap<QString, std::pair<QString, int>> files{
        {QStringLiteral("beside"), {root.filePath(QStringLiteral("bin/bl4410.conf")), 150}},
        {QStringLiteral("per-user"), {root.filePath(QStringLiteral("config/bl4410/bl4410.conf")), 151}},
        {QStringLiteral("environment"), {root.filePath(QStringLiteral("named.conf")), 152}},
        {QStringLiteral("option"), {root.filePath(QStringLiteral("option.conf")), 153}},
    };
    // The port numbers given to writeConf() here and below repeat those in `files`, which the
    // checks use. A number changed in one place must be changed in the other, or the board will be
    // looked for under the wrong port.
    if (beside)
        writeConf(files[QStringLiteral("beside")].first, 150);
    if (perUser)
        writeConf(files[QStringLiteral("per-user")].first, 151);
    QStringList args{QStringLiteral("ports")};
    // BL4410_CONFIG empty: the file is looked for as users' programs do.
    QProcessEnvironment environment = testEnvironmentWith(QStringLiteral("BL4410_CONFIG"), QString());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
    // "both" enters this block and the next one, so the environment names one file and the option
    // another. Each names a file that exists and is usable, which leaves precedence as the only
    // thing that can decide.
    if (named == QLatin1String("environment") || named == QLatin1String("both")) {
        writeConf(files[QStringLiteral("environment")].first, 152);
        environment.insert(QStringLiteral("BL4410_CONFIG"), files[QStringLiteral("environment")].first);
    }
    if (named == QLatin1String("option") || named == QLatin1String("both")) {
        writeConf(files[QStringLiteral("option")].first, 153);
        args << QStringLiteral("--config") << files[QStringLiteral("option")].first;
    }

    const CliRun ports = runCli(args, program, environment);
    QCOMPARE(ports.exitCode, 0);
    // The expected port and path come from the same entry, so both lines of output must point to
    // the same file. The board's path is the same in all of the files, and only the COM number in
    // front of it tells which one was read.
    const auto [readPath, readPort] = files.value(read);
    verifyContainsAll(ports.out,
                      {QStringLiteral("COM%1  %2").arg(readPort).arg(board.sim.linkPath()),
                       QStringLiteral("configuration  %1\n").arg(readPath)},
                      ports);
    // A port of one of the other files must not be listed. This catches a program that merges
    // several configurations, which the check of the expected port would let through. The space
    // after the number ends the name, so it matches whole.
    for (const auto& [path, port] : files) {
        if (port != readPort)
            QVERIFY2(!ports.out.contains(QStringLiteral("COM%1 ").arg(port)), qPrintable(describe(ports)));
    }
    // A line the program cannot use is reported with the name of the file read.
    QVERIFY2(ports.err.contains(QStringLiteral("%1 line 200").arg(readPath)), qPrintable(describe(ports)));
}

void CliTest::version_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("bl4410-cli") << cliProgram();
    QTest::newRow("bl4410-sim") << SimulatorProcess::program();
}

void CliTest::version()
{
    QFETCH(QString, program);
    const CliRun run = runCli({QStringLiteral("--version")}, program);
    QCOMPARE(run.exitCode, 0);
    // Only the first line is compared in full. BL4410_PACKAGE_VERSION is joined to the text by the
    // compiler as an adjacent string literal, so the build has to define it as a quoted string.
    QCOMPARE(run.out.section(QLatin1Char('\n'), 0, 0),
             QStringLiteral("%1 " BL4410_PACKAGE_VERSION).arg(QFileInfo(program).fileName()));
    QVERIFY2(run.out.contains(QLatin1String("bl4410 developers")), qPrintable(describe(run)));
}

void CliTest::write_data()
{
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<QStringList>("cliArgs"); // file, port and --log are added
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("summary");
    QTest::addColumn<QString>("err");
    // Checked against the board's log rather than the program's output. "yes" means only that the
    // frame arrived: in the row where the application ignores the erase it is "yes" although no
    // answer came.
    QTest::addColumn<QString>("eraseFrames"); // "yes" or "no": whether "$E" reached the board
    // The run's record in the production log: its result, blocks, data errors, the start of the
    // newest error-list entry (empty: none), and whether it holds a program time.
    QTest::addColumn<QString>("recorded");
    QTest::addColumn<int>("blocks");
    QTest::addColumn<int>("dataerrors");
    QTest::addColumn<QString>("firstError");
    // A program time is expected for some failed runs too, such as a board that falls silent or is
    // unplugged midway. It is not expected after a stop at a rejected line, or where the failure
    // came before the first line was sent.
    QTest::addColumn<bool>("timed");

    // 300 data records: the address record is line 1, the end-of-file record line 302. Frame 1 of
    // the board is the erase.
    QTest::newRow("clean file into the bootloader")
        << QStringList{"--start", "boot"} << QStringList{} << 0
        << QStringList{"completed  Ba 300  Bx 1  Bh 0  Bi 0  Bc 1  err 0  "} << "100% (302/302 lines)"
        << "yes"
        << "completed" << 300 << 0 << "" << true;
    // The board starts in its application, so the erase would go unanswered without the entry
    // before it. The record then calls the run an "App Write", which write() derives from --entry
    // in the arguments.
    QTest::newRow("entry first, from the application")
        << QStringList{"--start", "app"} << QStringList{"--entry"} << 0 << QStringList{"completed  Ba 300"} << ""
        << "yes"
        << "completed" << 300 << 0 << "" << true;
    // A board an earlier run left in its bootloader: the erase goes on, and the summary says why.
    QTest::newRow("entry asked of a board in its bootloader")
        << QStringList{"--start", "boot"} << QStringList{"--entry"} << 0
        << QStringList{"completed (entry skipped: already in its bootloader)  Ba 300"} << ""
        << "yes"
        << "completed" << 300 << 0 << "" << true;
    QTest::newRow("no erase") << QStringList{"--start", "boot"} << QStringList{"--no-erase"} << 0
                              << QStringList{"completed  Ba 300"} << ""
                              << "no"
                              << "completed" << 300 << 0 << "" << true;
    QTest::newRow("entry, no erase") << QStringList{"--start", "app"} << QStringList{"--entry", "--no-erase"} << 0
                                     << QStringList{"completed  Ba 300"} << ""
                                     << "no"
                                     << "completed" << 300 << 0 << "" << true;
    // The entry fails because the board's guard is 1234 and the program sends its default. The run
    // must end there: no erase frame, no blocks, and the timeout as the single data error.
    QTest::newRow("failed entry") << QStringList{"--start", "app", "--guard", "1234"} << QStringList{"--entry"} << 5
                                  << QStringList{"no bootloader entry answer  Ba 0"} << ""
                                  << "no"
                                  << "no bootloader entry answer" << 0 << 1
                                  << "Bootload fail: Timeout waiting for BL entry response" << false;
    QTest::newRow("application does not answer the erase")
        << QStringList{"--start", "app"} << QStringList{} << 5
        << QStringList{"no erase answer", "\n    Bootload fail: Timeout waiting for erase response\n"} << ""
        << "yes"
        << "no erase answer" << 0 << 1 << "Bootload fail: Timeout waiting for erase response" << false;
    QTest::newRow("Bs answers, run with errors")
        << QStringList{"--start", "boot", "--bad-every", "100"} << QStringList{} << 1
        << QStringList{"completed with rejected lines  Ba 297", "Bc 1  err 3",
                       "\n    line 101: 01  s  ':nn' Checksum mismatch, frame rejected  $:", "\n    line 201: 02  s  "}
        << ""
        << "yes"
        << "completed with errors" << 297 << 3 << "03  s  ':nn' Checksum mismatch" << true;
    QTest::newRow("Bs answer, stop on error")
        << QStringList{"--start", "boot", "--bad-every", "100"} << QStringList{"--stop-on-error"} << 1
        << QStringList{"stopped at a rejected line  Ba 99", "Bc 0  err 1  --- s",
                       "\n    line 101: 01  s  ':nn' Checksum mismatch, frame rejected  $:"}
        << ""
        << "yes"
        << "stopped at a rejected line" << 99 << 1 << "01  s  ':nn' Checksum mismatch" << false;
    // The board answers 50 frames: the erase, the address record and 48 data records. That gives
    // Ba 48, and the next line gets no answer. The unplugged board in the next row comes to 48 in
    // the same way, but ends with status 3, since there the port itself is gone.
    QTest::newRow("board falls silent") << QStringList{"--start", "boot", "--silent-after", "50"} << QStringList{} << 5
                                        << QStringList{"no answer to a line  Ba 48", "err 1",
                                                       "\n    01  -  Timeout waiting for serial response"}
                                        << ""
                                        << "yes"
                                        << "no answer to a line" << 48 << 1
                                        << "01  -  Timeout waiting for serial response" << true;
    QTest::newRow("board unplugged") << QStringList{"--start", "boot", "--disconnect-after", "50"} << QStringList{} << 3
                                     << QStringList{"port lost"} << " was lost"
                                     << "yes"
                                     << "port lost" << 48 << 1 << "01  -  Port lost: " << true;
}

// One port's write: the exit status, the summary, what reached the board, and the run's record in
// the production log, written by the time the program ends.
void CliTest::write()
{
    QFETCH(QStringList, simArgs);
    QFETCH(QStringList, cliArgs);
    QFETCH(int, exitCode);
    QFETCH(QStringList, summary);
    QFETCH(QString, err);
    QFETCH(QString, eraseFrames);
    QFETCH(QString, recorded);
    QFETCH(int, blocks);
    QFETCH(int, dataerrors);
    QFETCH(QString, firstError);
    QFETCH(bool, timed);

    Board board(simArgs);
    QVERIFY(board.start());
    // One log per row. The check for exactly one record below would fail if rows shared a file,
    // because the program appends to a log that exists.
    const QString log = m_dir.filePath(QStringLiteral("records-%1.jsonl").arg(QTest::currentDataTag()));
    const QStringList args =
        QStringList{QStringLiteral("write"), m_goodFile, QStringLiteral("--port"), board.sim.devicePath(),
                    QStringLiteral("--log"), log} +
        cliArgs;
    // The record holds its times in whole milliseconds, so the window around the run is widened by
    // one at both ends. Without that, rounding alone could put a correct start or end just outside
    // it.
    const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
    const CliRun run = runCli(args);
    const QDateTime after = QDateTime::currentDateTimeUtc().addMSecs(1);
    QCOMPARE(run.exitCode, exitCode);
    // The port's line, what its error list holds indented below it, and the tally last.
    const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The output is read by position. The first line belongs to the port and the last is the
    // tally; whatever lies between must be part of the port's error list.
    QVERIFY(lines.first().startsWith(board.sim.devicePath() + QStringLiteral(": ")));
    QVERIFY2(lines.last().startsWith(QStringLiteral("tally: 1 port(s): ")), qPrintable(describe(run)));
    // Takes everything but the first and the last line. With 5 lines that is 3, from index 1; with
    // 2 lines the length is 0 and there is nothing to check, as for a run without errors.
    for (const QString& below : lines.mid(1, lines.size() - 2))
        QVERIFY2(below.startsWith(QStringLiteral("    ")), qPrintable(describe(run)));
    verifyContainsAll(run.out, summary, run);
    QVERIFY2(run.err.contains(err), qPrintable(describe(run)));
    QCOMPARE(board.frames().contains(QLatin1String("$E[cr]")), eraseFrames == QLatin1String("yes"));

    const QList<QJsonObject> records = readRecords(log);
    // Exactly one record, for failed runs as much as for good ones. The file is read after the
    // program has ended, so a record that was still waiting to be written at that point would be
    // missed and fail the test.
    QCOMPARE(records.size(), 1);
    const QJsonObject record = records.first();
    // A key that is absent or holds something other than a string gives an empty string here. A
    // comparison with real text therefore fails on a missing key, but a check for emptiness cannot
    // tell the two cases apart.
    const auto text = [&](const char* key) { return record.value(QLatin1String(key)).toString(); };
    QCOMPARE(text("result"), recorded);
    QCOMPARE(record.value(QLatin1String("blockswritten")).toInt(), blocks);
    QCOMPARE(record.value(QLatin1String("dataerrors")).toInt(), dataerrors);
    const bool entry = cliArgs.contains(QLatin1String("--entry"));
    QCOMPARE(text("run"), entry ? QStringLiteral("App Write") : QStringLiteral("Boot Write"));
    QCOMPARE(record.value(QLatin1String("entry")).toBool(), entry);
    QCOMPARE(record.value(QLatin1String("erase")).toBool(), !cliArgs.contains(QLatin1String("--no-erase")));
    QCOMPARE(text("program"), QStringLiteral("bl4410-cli"));
    QVERIFY(!text("version").isEmpty());
    QVERIFY(!text("host").isEmpty());
    // The record keeps the arguments exactly as they were given and in that order, without the
    // program's own name. This includes the log's path and options such as --no-erase, so a run
    // can be repeated from its record.
    QCOMPARE(record.value(QLatin1String("commandLine")).toArray().toVariantList(), QVariant(args).toList());
    // isNull() is true for a JSON null and false for a key that is missing, since a missing key is
    // "undefined" in Qt. The check therefore demands that the key is there with a null. The same
    // holds for the three adapter fields below, which a pseudo-terminal cannot fill.
    QVERIFY(record.value(QLatin1String("window")).isNull());
    QCOMPARE(text("port"), board.sim.devicePath());
    QCOMPARE(text("device"), board.sim.devicePath());
    QCOMPARE(text("adapter"), QStringLiteral("pseudo-terminal"));
    for (const char* unknown : {"usbVendorId", "usbProductId", "serialNumber"})
        QVERIFY2(record.value(QLatin1String(unknown)).isNull(), unknown);
    QCOMPARE(text("file"), QFileInfo(m_goodFile).absoluteFilePath());
    // Read with toInteger() because a file size may not fit in an int. Size, absolute path and
    // hash together identify the file that was sent, even if another one takes its name later.
    QCOMPARE(record.value(QLatin1String("fileSize")).toInteger(), QFileInfo(m_goodFile).size());
    QCOMPARE(text("sha256"), sha256Of(m_goodFile));
    const QDateTime start = QDateTime::fromString(text("start"), Qt::ISODateWithMs);
    const QDateTime end = QDateTime::fromString(text("end"), Qt::ISODateWithMs);
    QVERIFY(text("start").endsWith(QLatin1Char('Z')));
    // The four times must be in order, so a record whose start and end are swapped, or were taken
    // in local time, fails. The "Z" checked just before makes sure that both are parsed as UTC.
    QVERIFY2(before <= start && start <= end && end <= after, qPrintable(text("start") + " " + text("end")));
    for (const char* counter : {"highrompointers", "highromblocks", "commentlines", "eofrecords"})
        QVERIFY2(record.value(QLatin1String(counter)).isDouble(), counter);
    // isDouble() is true for a number and false for null or a missing key, so rows with `timed`
    // false accept either of the latter. They do not accept 0, which would look like a measured
    // time.
    QCOMPARE(record.value(QLatin1String("programtime")).isDouble(), timed);
    const QJsonArray errors = record.value(QLatin1String("errorlist")).toArray();
    if (firstError.isEmpty()) {
        QVERIFY(errors.isEmpty());
    } else {
        // The first entry is the newest one. The comparison covers only its start, because the
        // rest can hold text that differs from run to run, such as the system's words for a lost
        // port.
        QVERIFY2(!errors.isEmpty() && errors.first().toString().startsWith(firstError),
                 qPrintable(QJsonDocument(errors).toJson()));
    }
}

void CliTest::refusedFileTouchesNoBoard_data()
{
    QTest::addColumn<QByteArray>("content"); // "-" for no file at all, "(fifo)" for a FIFO
    QTest::addColumn<QString>("err");

    QTest::newRow("missing") << QByteArray("-") << "cannot be opened";
    QTest::newRow("FIFO") << QByteArray("(fifo)") << "It is a FIFO (named pipe), not a regular file.";
    QTest::newRow("empty") << QByteArray() << "The file is empty.";
    // The checksum in the first line should be 33, as worked out for the faulty file of check. The
    // two commands must judge a file alike: what one calls faulty the other refuses to send unless
    // it is forced.
    QTest::newRow("faulty") << QByteArray(":08000800046ED8CF05F0E0CF34\r\n:00000001FF\r\n")
                            << "line 1: checksum is 34, should be 33";
    QTest::newRow("record longer than a frame")
        << QByteArray(":20004000000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1FB0\r\n:00000001FF\r\n")
        << "line 1: 75 characters, longer than the 43 one frame can carry";
}

void CliTest::refusedFileTouchesNoBoard()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, err);

    const QString path = m_dir.filePath(QStringLiteral("refused-%1.hex").arg(QTest::currentDataTag()));
    // For "-" nothing is created, and the path names a file that does not exist. The row's tag in
    // the name keeps another row's file from standing there by chance.
    if (content != "-")
        QVERIFY(makeFile(path, content));
    Board board({QStringLiteral("--start"), QStringLiteral("boot")});
    QVERIFY(board.start());
    const CliRun run = runCli({QStringLiteral("write"), path, QStringLiteral("--port"), board.sim.devicePath()});
    QCOMPARE(run.exitCode, 4);
    QVERIFY2(run.err.contains(err), qPrintable(describe(run)));
    QVERIFY2(run.out.isEmpty(), qPrintable(describe(run)));
    // The board must have received nothing whatever, not even a question. An erase followed by a
    // refusal would leave it without a program, so the file has to be judged before the first
    // frame is sent.
    QCOMPARE(board.frames(), QString());
}

void CliTest::forcedFaultyFileIsSent()
{
    QList<QByteArray> lines = hex::image(10);
    lines[3].back() = lines[3].back() == '0' ? '1' : '0'; // a wrong checksum the board will reject
    const QString path = m_dir.filePath(QStringLiteral("forced.hex"));
    QVERIFY(hex::writeLines(path, lines));

    Board board({QStringLiteral("--start"), QStringLiteral("boot")});
    QVERIFY(board.start());
    const CliRun run = runCli(
        {QStringLiteral("write"), path, QStringLiteral("--force"), QStringLiteral("--port"), board.sim.devicePath()});
    QCOMPARE(run.exitCode, 1);
    // With --force the fault is still reported, but it no longer stops the run. The board then
    // rejects the same line, which leaves 9 of the 10 records written and gives status 1.
    QVERIFY2(run.err.contains(QLatin1String("line 4: checksum is")), qPrintable(describe(run)));
    QVERIFY2(run.out.contains(QLatin1String("completed with rejected lines  Ba 9")), qPrintable(describe(run)));
    QVERIFY2(run.out.contains(QLatin1String("err 1")), qPrintable(describe(run)));
    QVERIFY2(run.out.contains(QLatin1String("\n    line 4: 01  s  ")), qPrintable(describe(run)));
    // A line of the file travels as "$", the line itself and a carriage return. The altered line
    // must arrive unchanged: a program that repaired the checksum on the way would hide the fault
    // from the board.
    QVERIFY(board.frames().contains(QString::fromLatin1("$" + lines[3] + "[cr]")));
}

void CliTest::gangOfGoodAndFailingBoards()
{
    struct Member {
        QStringList simArgs;
        int exitCode;
        QString result;
        int blocks;
    };
    // The counts follow from the rules of the single-port rows: 300 - 3 = 297 with every 100th
    // record rejected, and 50 - 2 = 48 where the board stops after 50 frames. Good boards stand
    // first and last, so a failure between them must not affect a port on either side.
    const std::vector<Member> members{
        {{"--start", "boot"}, 0, "completed", 300},
        {{"--start", "boot", "--bad-every", "100"}, 1, "completed with rejected lines", 297},
        {{"--start", "boot", "--silent-after", "50"}, 5, "no answer to a line", 48},
        {{"--start", "boot", "--disconnect-after", "50"}, 3, "port lost", 48},
        {{"--start", "boot"}, 0, "completed", 300},
    };
    std::vector<QStringList> simArgs;
    for (const Member& member : members)
        simArgs.push_back(member.simArgs);
    std::vector<std::unique_ptr<Board>> boards;
    QStringList args{QStringLiteral("write"), m_goodFile, QStringLiteral("--json")};
    QVERIFY(startBoards(simArgs, boards, args));

    const CliRun run = runCli(args);
    // The highest status of the five: the silent board's 5 over the unplugged one's 3.
    QCOMPARE(run.exitCode, 5);
    const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // With --json there is one line per port and no tally, so the number of lines must equal the
    // number of boards. The lines come in the order of the --port options and not in the order in
    // which the boards finish, which is what lets the loop below use one index for both.
    QCOMPARE(lines.size(), qsizetype(members.size()));
    for (size_t i = 0; i < members.size(); ++i) {
        QJsonParseError error{};
        const QJsonObject object = QJsonDocument::fromJson(lines.at(qsizetype(i)).toUtf8(), &error).object();
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(lines.at(qsizetype(i))));
        QCOMPARE(object.value(QLatin1String("port")).toString(), boards.at(i)->sim.devicePath());
        QCOMPARE(object.value(QLatin1String("result")).toString(), members.at(i).result);
        QCOMPARE(object.value(QLatin1String("exit")).toInt(), members.at(i).exitCode);
        QCOMPARE(object.value(QLatin1String("blockswritten")).toInt(), members.at(i).blocks);
    }
    const QJsonObject good = QJsonDocument::fromJson(lines.first().toUtf8()).object();
    QCOMPARE(good.value(QLatin1String("eofrecords")).toInt(), 1);
    QVERIFY(good.value(QLatin1String("programtime")).toDouble() > 0);
    QVERIFY(good.value(QLatin1String("roundTripMedianMs")).toDouble() > 0);
}

// Four ports, four outcomes, and a port that never opened: one short line each, the rejected
// lines below their port (at most ten), and the tally last.
void CliTest::summaryOfFourPortsEndsWithTheTally()
{
    // Every 20th record rejected makes 300 / 20 = 15 rejections and 285 blocks. That is more than
    // the ten lines shown per port, which the check of the shortened list needs.
    const std::vector<QStringList> simArgs{
        {"--start", "boot"},
        {"--start", "boot", "--bad-every", "20"},
        {"--start", "boot", "--silent-after", "50"},
        {"--start", "boot", "--disconnect-after", "50"},
    };
    std::vector<std::unique_ptr<Board>> boards;
    QStringList args{QStringLiteral("write"), m_goodFile};
    QVERIFY(startBoards(simArgs, boards, args));
    const QString absent = m_dir.filePath(QStringLiteral("no-such-device"));
    args << QStringLiteral("--port") << absent;

    const CliRun run = runCli(args);
    QCOMPARE(run.exitCode, 5);
    const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // indexOf() with an expression must match the whole line, hence the ".*" at the end. The port
    // is escaped because a path may hold characters with a meaning in expressions. If no line
    // matches, value(-1) gives an empty string and the check fails normally instead of reading
    // outside the list.
    const auto lineOf = [&](const QString& port) {
        return lines.value(lines.indexOf(
            QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(port) + QStringLiteral(": .*"))));
    };
    QVERIFY2(lineOf(boards[0]->sim.devicePath()).contains(QLatin1String(": completed  Ba 300")),
             qPrintable(describe(run)));
    QVERIFY2(lineOf(boards[1]->sim.devicePath()).contains(QLatin1String(": completed with rejected lines  Ba 285")),
             qPrintable(describe(run)));
    QVERIFY2(lineOf(boards[2]->sim.devicePath()).contains(QLatin1String(": no answer to a line")),
             qPrintable(describe(run)));
    QVERIFY2(lineOf(boards[3]->sim.devicePath()).contains(QLatin1String(": port lost")), qPrintable(describe(run)));
    QVERIFY2(lineOf(absent).contains(QLatin1String(": port did not open: ")), qPrintable(describe(run)));
    // 15 rejected lines: ten shown, the rest counted.
    QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^    line \\d+: "))).size(), 10);
    QVERIFY2(lines.contains(QStringLiteral("    and 5 more (see --json)")), qPrintable(describe(run)));
    // The three failures are the silent board, the unplugged one and the port that did not open.
    // The board with rejected lines has its own count. The yield is the passed ports over all
    // ports, 1 of 5 or 20.0%, so a port that never opened lowers it as well.
    QCOMPARE(lines.last(),
             QStringLiteral("tally: 5 port(s): passed 1, with rejected lines 1, failed 3, stopped 0, yield 20.0%"));
}

void CliTest::boardPlayedByTheTest_data()
{
    QTest::addColumn<QStringList>("args"); // the port is added; %FILE% stands for a good file
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("out");

    // The board does answer, but not with the code that confirms an erase. This is status 1 with
    // no blocks sent, unlike the silence that gives "no erase answer" and 5.
    QTest::newRow("erase answered with another code")
        << QStringList{"write", "%FILE%"} << QByteArray("$E\r") << QByteArray("!Bf\r") << 1
        << QStringList{"erase refused  Ba 0", "\n    Bootload fail: Wrong erase response Bf"};
    // The first response holds nothing between "!" and the carriage return, and the real one
    // follows in the same write. The program must pass over the empty response and still use what
    // came with it; dropping the rest of the buffer would end in a timeout.
    QTest::newRow("answer behind an empty response, in one read")
        << QStringList{"ping"} << QByteArray("$0000\r") << QByteArray("!\r!0000SIM-9\r") << 0
        << QStringList{"answer    0000SIM-9"};
}

// The test plays the board on a pseudo-terminal: it reads the frame and answers exactly as told.
void CliTest::boardPlayedByTheTest()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, frame);
    QFETCH(QByteArray, answer);
    QFETCH(int, exitCode);
    QFETCH(QStringList, out);
    args.replaceInStrings(QStringLiteral("%FILE%"), m_goodFile);

    PtyPeer board;
    QVERIFY2(board.isValid(), qPrintable(board.problem()));
    QProcess process;
    process.setProcessEnvironment(testEnvironment());
    // The program is started directly and not through runCli(), because the test has to act as the
    // board while the program runs.
    process.start(cliProgram(), args + QStringList{QStringLiteral("--port"), board.linkPath()});
    QVERIFY(process.waitForStarted());
    // The answer is written only after the whole frame has been read and found right. An answer
    // sent earlier would not be a reply to anything, and the test could pass or fail by timing.
    QCOMPARE(board.readMaster(frame.size()), frame);
    QVERIFY(board.writeMaster(answer));
    QVERIFY(process.waitForFinished(20000));
    CliRun run;
    // The exit code has no meaning after a crash, so -1 stands in for it. None of the expected
    // statuses is -1, which makes a crash fail the comparison below.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    QCOMPARE(run.exitCode, exitCode);
    verifyContainsAll(run.out, out, run);
    // Nothing follows: the program has ended, so all it wrote is in the line already.
    QCOMPARE(board.drainMaster(100), QByteArray());
}

void CliTest::interruptStopsEveryRunAndStillReports_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("log");    // --log: each port's run is recorded
    QTest::addColumn<bool>("second"); // a second Ctrl-C while the records wait for the log
    // The first two rows expect the orderly end: the runs stop, are reported, and are recorded if
    // a log was given. The third expects the opposite, an immediate end without records, and takes
    // its own branch in the test.
    QTest::newRow("Ctrl-C, with --log") << int(SIGINT) << true << false;
    QTest::newRow("SIGTERM") << int(SIGTERM) << false << false;
    QTest::newRow("second Ctrl-C ends it at once") << int(SIGINT) << true << true;
}

void CliTest::interruptStopsEveryRunAndStillReports()
{
    QFETCH(int, signal);
    QFETCH(bool, log);
    QFETCH(bool, second);
    // Slow boards, so the write is under way when Ctrl-C comes.
    Board first(
        {QStringLiteral("--start"), QStringLiteral("boot"), QStringLiteral("--latency-ms"), QStringLiteral("5")});
    Board other(
        {QStringLiteral("--start"), QStringLiteral("boot"), QStringLiteral("--latency-ms"), QStringLiteral("5")});
    QVERIFY(first.start());
    QVERIFY(other.start());
    QStringList args{QStringLiteral("write"),  m_goodFile,
                     QStringLiteral("--port"), first.sim.devicePath(),
                     QStringLiteral("--port"), other.sim.devicePath()};
    const QString logPath = m_dir.filePath(QStringLiteral("interrupt-%1.jsonl").arg(QTest::currentDataTag()));
    if (log)
        args << QStringLiteral("--log") << logPath;
    // For the second Ctrl-C the test holds the log's lock, so the records of the stopped runs wait
    // for it and the program is still there when the second one comes.
    QFile held(logPath);
    // Opening the file creates it empty, and the exclusive lock is then held by the test. flock
    // belongs to the open file and not to its name, so the program, which opens the log for
    // itself, has to wait until the lock is released.
    if (second) {
        QVERIFY(held.open(QIODevice::WriteOnly));
        QCOMPARE(::flock(held.handle(), LOCK_EX), 0);
    }
    QProcess process;
    process.setProcessEnvironment(testEnvironment());
    process.start(cliProgram(), args);
    QVERIFY(process.waitForStarted());
    // Wait until both boards are a tenth of the way through, then interrupt.
    QByteArray progress;
    // The expression is evaluated again and again, and each reading takes away what has arrived,
    // so the pieces are collected in `progress`; a message split over two readings is still found.
    // The second condition ends the wait early if the program has already exited, which the
    // comparison after it then reports.
    QTRY_VERIFY_WITH_TIMEOUT((progress += process.readAllStandardError()).count(": 10% (") == 2 ||
                                 process.state() != QProcess::Running,
                             20000);
    QCOMPARE(process.state(), QProcess::Running);
    const pid_t pid = static_cast<pid_t>(process.processId());
    ::kill(pid, signal);
    if (second) {
        // The first Ctrl-C has been handled once the program no longer catches SIGINT.
        QTRY_VERIFY_WITH_TIMEOUT(!catchesSignal(pid, SIGINT) || process.state() != QProcess::Running, 20000);
        QCOMPARE(process.state(), QProcess::Running);
        ::kill(pid, SIGINT);
        QVERIFY(process.waitForFinished(20000));
        // Qt reports a process ended by a signal as CrashExit, so this tells the immediate end
        // from an orderly one with a status.
        QCOMPARE(process.exitStatus(), QProcess::CrashExit);
        // The lock is released only after the program has gone. Had it been released earlier, the
        // waiting records could have been written, and the empty log checked next would depend on
        // timing.
        QVERIFY(::flock(held.handle(), LOCK_UN) == 0);
        held.close();
        // Ended at once: no record went in, not even in part.
        QCOMPARE(readFile(logPath), QByteArray());
        return;
    }
    QVERIFY(process.waitForFinished(20000));
    CliRun run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    // 130 is 128 + 2, the shell's value for a program ended by SIGINT. The SIGTERM row expects the
    // same number and not 143, so scripts can rely on a single status for an interrupted run.
    QCOMPARE(run.exitCode, 130);
    // Both ports report, each with the interrupt in its error list, and neither sent the whole file.
    QCOMPARE(run.out.count(QLatin1String("User interrupt")), 2);
    for (Board* board : {&first, &other}) {
        const QString frames = board->frames();
        // The end-of-file record is the last line of the file, so its absence from the log proves
        // that the run was cut short. frames() also stops each board, which is fine here because
        // the program has already ended.
        QVERIFY(!frames.contains(QLatin1String(":00000001FF")));
    }
    if (log) {
        // Each stopped run is recorded as stopped, with the interrupt in its list.
        const QList<QJsonObject> records = readRecords(logPath);
        QCOMPARE(records.size(), 2);
        QSet<QString> ports;
        for (const QJsonObject& record : records) {
            QCOMPARE(record.value(QLatin1String("result")).toString(), QStringLiteral("stopped"));
            QVERIFY(record.value(QLatin1String("errorlist"))
                        .toVariant()
                        .toStringList()
                        .join(QLatin1Char('\n'))
                        .contains(QLatin1String("User interrupt")));
            ports << record.value(QLatin1String("port")).toString();
        }
        // Compared as sets because the two stopped runs may be recorded in either order. The set
        // also catches a port that was recorded twice while the other is missing, which the count
        // of 2 would let through.
        QCOMPARE(ports, (QSet<QString>{first.sim.devicePath(), other.sim.devicePath()}));
    }
}

void CliTest::gangAndSecondWriterAppendWholeLines()
{
    std::vector<std::unique_ptr<Board>> boards;
    QStringList gang{QStringLiteral("write"), m_goodFile};
    QStringList second{QStringLiteral("write"), m_goodFile};
    const QStringList boot{QStringLiteral("--start"), QStringLiteral("boot")};
    QVERIFY(startBoards(std::vector<QStringList>(8, boot), boards, gang));
    // The boards of both programs go into the same vector, 8 and then 2, so the checks at the end
    // cover all 10 ports. The ports themselves are separate, and the log is the one thing the two
    // programs share.
    QVERIFY(startBoards(std::vector<QStringList>(2, boot), boards, second));
    const QString log = m_dir.filePath(QStringLiteral("shared.jsonl"));
    gang << QStringLiteral("--log") << log;
    second << QStringLiteral("--log") << log;

    QProcess first;
    first.setProcessEnvironment(testEnvironment());
    QProcess other;
    first.start(cliProgram(), gang);
    other.start(cliProgram(), second);
    // Both programs are already running when the first wait begins, so waiting for one after the
    // other does not put their writes in sequence.
    QVERIFY(first.waitForFinished(120000));
    QVERIFY(other.waitForFinished(120000));

    // Each port's run ends as it may on a loaded machine; what counts here is that every one of
    // them left exactly one whole record.
    const QList<QJsonObject> records = readRecords(log);
    // Ten records for ten boards. If two writers had mixed their lines, the damage would show as a
    // wrong count here or as a wrong hash, result or port in the loop below.
    QCOMPARE(records.size(), qsizetype(boards.size()));
    const QString sha256 = sha256Of(m_goodFile);
    QStringList ports;
    for (const QJsonObject& record : records) {
        QCOMPARE(record.value(QLatin1String("sha256")).toString(), sha256);
        QVERIFY(!record.value(QLatin1String("result")).toString().isEmpty());
        ports << record.value(QLatin1String("port")).toString();
    }
    for (const auto& board : boards)
        QVERIFY2(ports.contains(board->sim.devicePath()), qPrintable(ports.join(QLatin1Char(' '))));
}

void CliTest::unwritableLogRefusesTheRun_data()
{
    QTest::addColumn<QString>("log"); // relative to the test's directory

    // Each row is a path that cannot take records: the parent folder is missing, the path is
    // itself a folder, or it is a FIFO that nobody reads. In the last case a plain open for
    // writing would wait for a reader, so the run has to be refused without hanging.
    QTest::newRow("folder that does not exist") << "no-such-folder/records.jsonl";
    QTest::newRow("a folder") << ".";
    QTest::newRow("a FIFO without a reader") << "fifo";
}

void CliTest::unwritableLogRefusesTheRun()
{
    QFETCH(QString, log);
    const QString path = m_dir.filePath(log);
    // The FIFO is made only for its own row. "." needs no preparation, since it leads to the
    // test's folder itself, and the missing folder must stay missing.
    if (log == QLatin1String("fifo") && !QFileInfo::exists(path))
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);

    Board board({QStringLiteral("--start"), QStringLiteral("boot")});
    QVERIFY(board.start());
    const CliRun run = runCli({QStringLiteral("write"), m_goodFile, QStringLiteral("--port"), board.sim.devicePath(),
                               QStringLiteral("--log"), path});
    QCOMPARE(run.exitCode, 4);
    QVERIFY2(run.err.contains(QStringLiteral("production log %1 cannot be opened").arg(path)),
             qPrintable(describe(run)));
    QVERIFY2(run.out.isEmpty(), qPrintable(describe(run)));
    // The log is tried before the port. A board programmed in a run that could not be recorded
    // would be the very thing a production log is there to prevent, so nothing may have reached
    // it.
    QCOMPARE(board.frames(), QString());
}

void CliTest::logOfTheCommandLineWinsOverTheConfiguration()
{
    Board board({QStringLiteral("--start"), QStringLiteral("boot")});
    QVERIFY(board.start());
    QTemporaryDir logs;
    // The "missing" folder is not created, so the log named in the configuration cannot be opened.
    // The first run proves that the setting is in force; otherwise the success of the second run
    // would say nothing about --log.
    const QString refused = logs.filePath(QStringLiteral("missing/records.jsonl"));
    const ConfiguredProgram cli(QStringLiteral("bl4410-cli"), {{150, board.sim.linkPath()}},
                                "production_log = " + refused.toUtf8() + "\n");
    QVERIFY(!cli.program.isEmpty());
    const QStringList write{QStringLiteral("write"), m_goodFile, QStringLiteral("--port"), QStringLiteral("COM150")};

    const CliRun configured = cli.run(write);
    QCOMPARE(configured.exitCode, 4);
    QVERIFY2(configured.err.contains(refused), qPrintable(describe(configured)));

    const QString given = logs.filePath(QStringLiteral("records.jsonl"));
    const CliRun run = cli.run(write + QStringList{QStringLiteral("--log"), given});
    QCOMPARE(run.exitCode, 0);
    const QList<QJsonObject> records = readRecords(given);
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.first().value(QLatin1String("port")).toString(), QStringLiteral("COM150"));
    // `port` keeps the name the user gave, COM150, and `device` the real path behind it. The
    // mapping leads to a link, so the expected value is the link resolved to its target.
    QCOMPARE(records.first().value(QLatin1String("device")).toString(),
             QFileInfo(board.sim.linkPath()).canonicalFilePath());
}

void CliTest::logSummaryPerFileAndDay()
{
    // The `sha` value also serves as the file's name, so "aa" belongs to /lines/aa.hex.
    // `programtime` is inserted without quotes, which lets the caller pass a number or the word
    // null.
    const auto record = [](const char* start, const char* sha, const char* result, const char* programtime) {
        return QByteArray(R"({"start":")") + start + R"(","sha256":")" + sha + R"(","file":"/lines/)" + sha +
               R"(.hex","result":")" + result + R"(","programtime":)" + programtime + "}\n";
    };
    const QString log = m_dir.filePath(QStringLiteral("summary.jsonl"));
    QFile file(log);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // File aa on the first day has four runs: two completed, one with errors, one failed. The
    // median of 4.500 is the middle of 4.0, 4.5 and 5.5. The failed run's 1.0 is left out; with it
    // the median would be 4.25.
    file.write(record("2026-03-02T08:00:00.000Z", "aa", "completed", "4.5"));
    file.write(record("2026-03-02T08:01:00.000Z", "aa", "completed with errors", "5.5"));
    file.write("{\"start\":\"2026-03-02T08:02:00.000Z\",\"sha2\n");                     // line 3: cut short
    file.write(record("2026-03-02T08:03:00.000Z", "aa", "no answer to a line", "1.0")); // line 4
    file.write(record("2026-03-02T08:04:00.000Z", "aa", "completed", "4.0"));
    // One millisecond before midnight UTC, and the next record is exactly at midnight, so the two
    // must fall on different days. The null program time leaves bb without a median, which shows
    // as an empty last field in the table.
    file.write(record("2026-03-02T23:59:59.999Z", "bb", "port failure", "null"));
    file.write(record("2026-03-03T00:00:00.000Z", "aa", "completed", "6.0"));
    file.write("not json at all\n"); // line 8
    // Valid JSON with a result, but without a file or hash. It gets no row in the expected table
    // and is not counted as malformed either, since the only such lines are 3 and 8.
    file.write(R"({"start":"2026-03-03T00:01:00.000Z","sha256":null,"file":null,"result":"in the bootloader"})"
               "\n");
    // A refused board and a station's event: neither runs nor malformed lines.
    file.write(R"({"id":"r1","start":"2026-03-03T00:02:00.000Z","end":"2026-03-03T00:02:00.000Z","station":"s",)"
               R"("job":{"name":"j","sha256":"cc"},"label":"L1","result":"refused","refusal":"label passed",)"
               R"("refusalText":"L1 passed before"})"
               "\n");
    file.write(R"({"id":"e1","event":"line database away","time":"2026-03-03T00:03:00.000Z","station":"s",)"
               R"("job":{"name":"j","sha256":"cc"}})"
               "\n");
    file.close();

    const CliRun table = runCli({QStringLiteral("log-summary"), log});
    QCOMPARE(table.exitCode, 0);
    verifyContainsAll(table.out, {QStringLiteral("malformed lines: 2 (lines 3, 8)"), QStringLiteral("/lines/aa.hex")},
                      table);

    const CliRun csv = runCli({QStringLiteral("log-summary"), log, QStringLiteral("--csv")});
    QCOMPARE(csv.exitCode, 0);
    // Compared in full, so the header, the order by day and then by hash, the three decimals and
    // the absence of any further row are all fixed here. A program that reads this output depends
    // on them.
    QCOMPARE(csv.out, QStringLiteral("day,sha256,file,runs,clean,with_errors,failed,median_program_time_s\n"
                                     "2026-03-02,aa,/lines/aa.hex,4,2,1,1,4.500\n"
                                     "2026-03-02,bb,/lines/bb.hex,1,0,0,1,\n"
                                     "2026-03-03,aa,/lines/aa.hex,1,1,0,0,6.000\n"));
    // With --csv the remark on malformed lines goes to standard error, which keeps the table on
    // standard output free of anything but rows. The plain table above carries the same remark on
    // standard output.
    QVERIFY2(csv.err.contains(QLatin1String("malformed lines: 2 (lines 3, 8)")), qPrintable(describe(csv)));

    const CliRun missing = runCli({QStringLiteral("log-summary"), m_dir.filePath(QStringLiteral("none.jsonl"))});
    QCOMPARE(missing.exitCode, 4);
}

// Lines that are not records are counted, and only the first few named: a log of nothing else
// gives one short line, not one number per line.
void CliTest::logSummaryCountsLinesThatAreNoRecords()
{
    const QString log = m_dir.filePath(QStringLiteral("noise.jsonl"));
    QVERIFY(makeFile(log, QByteArray("not a record\n").repeated(200000)));
    const CliRun run = runCli({QStringLiteral("log-summary"), log});
    QCOMPARE(run.exitCode, 0);
    const QString all = run.out + run.err;
    // Ten line numbers are named and the rest are counted: 200000 - 10 = 199990. Both streams are
    // searched together, so the test does not fix which of them carries the remark.
    QVERIFY2(
        all.contains(QLatin1String("malformed lines: 200000 (lines 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 and 199990 more)")),
        qPrintable(all.left(400)));
    QVERIFY2(all.size() < 1000, qPrintable(all.left(400)));
}

void CliTest::probeAsksEveryPortWithoutChangingBoards()
{
    Board boot({QStringLiteral("--start"), QStringLiteral("boot")});
    Board app({QStringLiteral("--start"), QStringLiteral("app"), QStringLiteral("--id"), QStringLiteral("SIM-42")});
    Board silent(
        {QStringLiteral("--start"), QStringLiteral("app"), QStringLiteral("--silent-after"), QStringLiteral("0")});
    for (Board* board : {&boot, &app, &silent})
        QVERIFY(board->start());
    // The three boards are three cases of the probe: one waiting in its bootloader, one whose
    // application answers, and one that receives the question but says nothing.
    const ConfiguredProgram cli(QStringLiteral("bl4410-cli"),
                                {{150, boot.sim.linkPath()}, {151, app.sim.linkPath()}, {152, silent.sim.linkPath()}});
    QVERIFY(!cli.program.isEmpty());

    const CliRun run = cli.run({QStringLiteral("ports"), QStringLiteral("--probe")});
    QCOMPARE(run.exitCode, 0);
    // An exact comparison, so it also proves that no other port is listed. A port that opens but
    // stays silent is still a line of its own with "no answer", and the command ends with 0,
    // because silence is a finding and not a failure of the probe.
    QCOMPARE(run.out, QStringLiteral("COM150  %1  bootloader waiting  pseudo-terminal\n"
                                     "COM151  %2  application SIM-42  pseudo-terminal\n"
                                     "COM152  %3  no answer  pseudo-terminal\n")
                          .arg(boot.sim.linkPath(), app.sim.linkPath(), silent.sim.linkPath()));

    const CliRun json = cli.run({QStringLiteral("ports"), QStringLiteral("--probe"), QStringLiteral("--json")});
    QCOMPARE(json.exitCode, 0);
    const QStringList lines = json.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    // Lines come in port order, so index 1 is COM151. The JSON splits off the identity, SIM-42, as
    // a field of its own next to the full answer, so a reader need not take the text apart.
    const QJsonObject second = QJsonDocument::fromJson(lines.at(1).toUtf8()).object();
    QCOMPARE(second.value(QLatin1String("port")).toString(), QStringLiteral("COM151"));
    QCOMPARE(second.value(QLatin1String("answer")).toString(), QStringLiteral("application SIM-42"));
    QCOMPARE(second.value(QLatin1String("identity")).toString(), QStringLiteral("SIM-42"));

    // Only the questions reached the boards: the bootloader rejected the Ping and said it waits,
    // the application answered the Ping and ignored the "?"; neither was erased, entered or reset.
    const QString bootFrames = boot.frames();
    const QString appFrames = app.frames();
    // Both logs were read after the second probe, since reading stops the boards. Each question
    // was therefore asked in two runs, and the repeated frames are removed before the comparison.
    for (const QString& frames : {bootFrames, appFrames}) {
        QStringList kept = frames.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Cuts whatever the log puts before the frame, so that equal frames become equal lines and
        // removeDuplicates() can merge them.
        for (QString& line : kept)
            line = line.mid(line.indexOf(QLatin1Char('$')));
        kept.removeDuplicates();
        // Allows two sets of frames, the Ping with "?" or the Ping alone, and nothing else. An
        // erase, an entry or a reset frame would be an extra element and fail the check. Which of
        // the two sets belongs to which board is settled by the two checks after the loop.
        QVERIFY2(QSet<QString>(kept.begin(), kept.end()) ==
                         QSet<QString>({QStringLiteral("$0000[cr]"), QStringLiteral("$?[cr]")}) ||
                     kept == QStringList{QStringLiteral("$0000[cr]")},
                 qPrintable(frames));
    }
    QVERIFY2(bootFrames.contains(QLatin1String("$?[cr]")), qPrintable(bootFrames));
    // The application must not have been sent the "?" at all. Its answer to the Ping already says
    // what it is, so the second question is kept for a board that did not identify itself.
    QVERIFY2(!appFrames.contains(QLatin1String("$?[cr]")), qPrintable(appFrames));
}

void CliTest::logRotatedOrDeletedDuringTheRunKeepsTheRecord_data()
{
    QTest::addColumn<bool>("rotate"); // false: deleted
    QTest::newRow("rotated") << true;
    QTest::newRow("deleted") << false;
}

// The log is opened for the record, not once for the run: a log rotated or deleted while the
// board is programmed gets the record in a new file at its path.
void CliTest::logRotatedOrDeletedDuringTheRunKeepsTheRecord()
{
    QFETCH(bool, rotate);
    Board board(
        {QStringLiteral("--start"), QStringLiteral("boot"), QStringLiteral("--latency-ms"), QStringLiteral("5")});
    QVERIFY(board.start());
    const QString log = m_dir.filePath(QStringLiteral("rotating-%1.jsonl").arg(QTest::currentDataTag()));
    const QString old = log + QStringLiteral(".1");
    // The line from an earlier run makes it possible to tell the files apart later: it has to stay
    // in the old file, and the new one must hold the new record alone.
    QVERIFY(makeFile(log, "{\"earlier\":1}\n"));
    QProcess process;
    process.setProcessEnvironment(testEnvironment());
    process.start(cliProgram(), {QStringLiteral("write"), m_goodFile, QStringLiteral("--port"), board.sim.devicePath(),
                                 QStringLiteral("--log"), log});
    QVERIFY(process.waitForStarted());
    QByteArray progress;
    // The log is moved only when the write is visibly under way, at a tenth of the lines. Moving
    // it before the program had looked at the log would test an ordinary start with no log
    // present.
    QTRY_VERIFY_WITH_TIMEOUT((progress += process.readAllStandardError()).contains(": 10% (") ||
                                 process.state() != QProcess::Running,
                             20000);
    QCOMPARE(process.state(), QProcess::Running);
    if (rotate)
        QVERIFY(QFile::rename(log, old));
    else
        QVERIFY(QFile::remove(log));
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    const QList<QJsonObject> records = readRecords(log);
    // A program that kept the log open from the start would write into the renamed or deleted
    // file, and there would be no record at this path. A count of 1 also shows that the earlier
    // line did not come along.
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.first().value(QLatin1String("result")).toString(), QStringLiteral("completed"));
    if (rotate) {
        QFile earlier(old);
        QVERIFY(earlier.open(QIODevice::ReadOnly));
        // The rotated file must be exactly as it was, with no second record. Otherwise the run
        // would be counted twice by anyone who adds up the old and the new log.
        QCOMPARE(earlier.readAll(), QByteArray("{\"earlier\":1}\n"));
    }
}

void CliTest::logSummaryRefusesWhatIsNotAFile_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("reason");
    QTest::newRow("FIFO") << "fifo"
                          << "it is a FIFO (named pipe), not a regular file";
    QTest::newRow("folder") << "folder"
                            << "it is a folder, not a file";
    QTest::newRow("device") << "device"
                            << "it is a device, not a regular file";
    QTest::newRow("missing") << "missing"
                             << "No such file or directory";
}

void CliTest::logSummaryRefusesWhatIsNotAFile()
{
    QFETCH(QString, what);
    QFETCH(QString, reason);
    // For "missing" none of the branches below applies, and the path is left without a file. For
    // "device" the path is replaced altogether, since a test cannot create a device without
    // special rights.
    QString path = m_dir.filePath(QStringLiteral("summary-%1").arg(what));
    if (what == QLatin1String("fifo"))
        QVERIFY(makeFile(path, "(fifo)"));
    else if (what == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(path));
    else if (what == QLatin1String("device"))
        path = QStringLiteral("/dev/null"); // only looked at, never opened
    const CliRun run = runCli({QStringLiteral("log-summary"), path});
    QCOMPARE(run.exitCode, 4);
    // The two parts are looked for separately: the path with "not read", and the reason for this
    // kind of thing. The FIFO row would hang if the program opened the path before checking what
    // it is.
    QVERIFY2(run.err.contains(QStringLiteral("%1: not read, ").arg(path)) && run.err.contains(reason),
             qPrintable(describe(run)));
}

// A board that vanishes under the probe is not a port that does not open.
void CliTest::boardLostUnderTheProbeIsSaid()
{
    // The board leaves the first question unanswered and disconnects after that one frame. The
    // port has therefore opened, and the loss falls into the time in which the probe waits for an
    // answer, which is the case to be told apart.
    Board gone({QStringLiteral("--start"), QStringLiteral("app"), QStringLiteral("--silent-after"), QStringLiteral("0"),
                QStringLiteral("--disconnect-after"), QStringLiteral("1")});
    QVERIFY(gone.start());
    const ConfiguredProgram cli(QStringLiteral("bl4410-cli"), {{150, gone.sim.linkPath()}});
    QVERIFY(!cli.program.isEmpty());
    const CliRun run = cli.run({QStringLiteral("ports"), QStringLiteral("--probe")});
    QVERIFY2(run.out.contains(QStringLiteral("COM150  %1  disconnected during the probe").arg(gone.sim.linkPath())),
             qPrintable(describe(run)));
}

// The guiless main creates a QCoreApplication, enough for QProcess and timers, so the tests run
// without a display. The include after it is needed because a class with Q_OBJECT is defined in a
// .cpp file, and it has to follow the class.
QTEST_GUILESS_MAIN(CliTest)
#include "tst_cli.moc"
