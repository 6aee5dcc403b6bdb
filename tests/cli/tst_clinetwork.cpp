// bl4410-cli on network ports: boards behind a real ser2net on 127.0.0.1, over rfc2217:// and
// tcp://, and the failures a network port adds (no server, a name that does not resolve, a
// server that dies mid-run, malformed URLs).

#include "support/clirun.h"
#include "support/configuredprogram.h"
#include "support/heximage.h"
#include "support/ser2net.h"
#include "support/simulator.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace bl4410;
using namespace bl4410::testcli;

namespace {

// A board with a frame log.
struct Board {
    // The simulator is built here but not started. Each test calls sim.start() itself, so that a
    // failed start is reported by QVERIFY in the test function.
    explicit Board(const QStringList& args = {QStringLiteral("--start"), QStringLiteral("boot")})
        : sim(args)
    {
        sim.logFrames();
    }
    [[nodiscard]] QString logPath() const { return sim.logPath(); }
    // Reads the file afresh on each call, so a test can poll it while the board runs, as
    // serverKilledMidTransfer() does.
    [[nodiscard]] QString log() const { return QString::fromLatin1(testfiles::readFile(logPath())); }
    // The line settings the board saw the host set, oldest first.
    [[nodiscard]] QStringList lineSettings() const
    {
        QStringList settings;
        for (const QString& line : log().split(QLatin1Char('\n'))) {
            const qsizetype at = line.indexOf(QLatin1String(" line "));
            if (at >= 0 && !line.contains(QLatin1Char('$')))
                settings << line.mid(at + 6);
        }
        return settings;
    }
    SimulatorProcess sim;
};

} // namespace

class CliNetworkTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this slot once before the others, and each _data slot before the test it is
    // named after. If a check in it fails, none of the tests run.
    void initTestCase();
    void writeOverTheNetwork_data();
    void writeOverTheNetwork();
    void rfc2217SetsTheBoardsLine();
    void portFailuresNameTheAddress_data();
    void portFailuresNameTheAddress();
    void malformedUrlsAreRefused_data();
    void malformedUrlsAreRefused();
    void malformedHostsAskNoResolver_data();
    void malformedHostsAskNoResolver();
    void mappedNetworkPortsInPortsAndProbe();
    void serverKilledMidTransfer();

private:
    // Removed with its contents when the test object is destroyed, so the hex files in it are
    // there for every test.
    QTemporaryDir m_dir;
    // Set once in initTestCase() and only read afterwards; the write tests share it.
    QString m_goodFile;
};

void CliNetworkTest::initTestCase()
{
    QVERIFY2(QFileInfo::exists(cliProgram()), "bl4410-cli is not built");
    // A missing ser2net fails the run instead of skipping it, since nearly every test here starts
    // one or asks its class for a free port.
    QVERIFY2(!Ser2net::program().isEmpty(), qPrintable(missingComponent(Component::Ser2net)));
    QVERIFY(m_dir.isValid());
    m_goodFile = m_dir.filePath(QStringLiteral("good.hex"));
    QVERIFY(hex::writeLines(m_goodFile, hex::image(300)));
}

void CliNetworkTest::writeOverTheNetwork_data()
{
    // The accepter travels as a plain int, which QFETCH can handle without registering the enum as
    // a metatype. The test casts it back when it builds the server.
    QTest::addColumn<int>("accepter");
    QTest::newRow("rfc2217") << int(Ser2net::Rfc2217);
    QTest::newRow("tcp") << int(Ser2net::RawTcp);
}

void CliNetworkTest::writeOverTheNetwork()
{
    QFETCH(int, accepter);
    Board board;
    QVERIFY(board.sim.start());
    // The board has to be running first, because the server is given its device path. Being
    // declared later, the server is also destroyed before the board.
    Ser2net server(board.sim.devicePath(), Ser2net::Accepter(accepter));
    QVERIFY2(server.start(), qPrintable(server.problem()));

    const QString log = board.sim.filePath(QStringLiteral("records.jsonl"));
    const CliRun run = runCli(
        {QStringLiteral("write"), m_goodFile, QStringLiteral("--port"), server.url(), QStringLiteral("--log"), log});
    QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
    // The production record names the URL as the device; the adapter's facts are unknown.
    const QList<QJsonObject> records = testfiles::readRecords(log);
    // Checked before first() is used, which needs a non-empty list. One run must leave exactly one
    // record.
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.first().value(QLatin1String("device")).toString(), server.url());
    // A key that is absent reads as undefined, and isNull() is false for that. Each fact must
    // therefore be present in the record as an explicit JSON null.
    for (const char* fact : {"adapter", "usbVendorId", "usbProductId", "serialNumber"})
        QVERIFY2(records.first().value(QLatin1String(fact)).isNull(), fact);
    QVERIFY2(run.out.startsWith(server.url() + QStringLiteral(": completed  Ba 300")), qPrintable(describe(run)));
    // The board is stopped before its image file is read, so the comparison is made on a memory
    // image that no longer changes.
    board.sim.stop();
    const auto written = hex::memoryOf(hex::image(300));
    const auto image = hex::readImage(board.sim.imagePath());
    // Both results are tested before they are dereferenced; an unreadable image fails here.
    QVERIFY(written && image);
    QVERIFY(*image == *written);
}

void CliNetworkTest::rfc2217SetsTheBoardsLine()
{
    // ser2net opens the board's line at 9600 baud, 8 data bits, 2 stop bits. Raw TCP leaves it
    // so; the COM-PORT option makes it the working 115200 8N1.
    Board board;
    // The inner block ends the raw server's life before the second server opens the same device.
    QVERIFY(board.sim.start());
    {
        Ser2net raw(board.sim.devicePath(), Ser2net::RawTcp, QStringLiteral("9600n82"));
        QVERIFY2(raw.start(), qPrintable(raw.problem()));
        const CliRun run = runCli({QStringLiteral("ping"), QStringLiteral("--port"), raw.url()});
        // Only exit code 3, the one for a port that fails, is ruled out. Whether the ping is
        // answered does not matter, as the test looks at the line settings the board logged.
        QVERIFY2(run.exitCode != 3, qPrintable(describe(run)));
    }
    QCOMPARE(board.lineSettings(), QStringList{QStringLiteral("9600 8N2")});
    Ser2net telnet(board.sim.devicePath(), Ser2net::Rfc2217, QStringLiteral("9600n82"));
    QVERIFY2(telnet.start(), qPrintable(telnet.problem()));
    const CliRun run = runCli({QStringLiteral("ping"), QStringLiteral("--port"), telnet.url()});
    QVERIFY2(run.exitCode != 3, qPrintable(describe(run)));
    // The log still holds the entry from the first half, so two entries are expected in all. The
    // second server is also configured with 9600n82, yet a repeated "9600 8N2" would fail the
    // comparison. The outer parentheses keep the macro from splitting the list at its comma.
    QCOMPARE(board.lineSettings(), (QStringList{QStringLiteral("9600 8N2"), QStringLiteral("115200 8N1")}));
}

void CliNetworkTest::portFailuresNameTheAddress_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("named");
    // One free port serves both rows; nothing is started on it, so a connection is refused.
    const QString closed = QStringLiteral("127.0.0.1:%1").arg(Ser2net::freePort());
    QTest::newRow("rfc2217, no server") << QStringLiteral("rfc2217://") + closed << closed;
    QTest::newRow("tcp, no server") << QStringLiteral("tcp://") + closed << closed;
    // The port is picked inside the expression and not kept, so the row looks only for the
    // bracketed address up to the colon.
    QTest::newRow("IPv6, no server") << QStringLiteral("tcp://[::1]:%1").arg(Ser2net::freePort())
                                     << QStringLiteral("[::1]:");
    // .invalid never resolves; without a resolver it runs into the connect limit instead.
    QTest::newRow("name does not resolve")
        << QStringLiteral("rfc2217://board.invalid:4001") << QStringLiteral("board.invalid:4001");
}

void CliNetworkTest::portFailuresNameTheAddress()
{
    QFETCH(QString, url);
    QFETCH(QString, named);
    const CliRun run = runCli({QStringLiteral("write"), m_goodFile, QStringLiteral("--port"), url});
    QVERIFY2(run.exitCode == 3, qPrintable(describe(run)));
    // The address may appear on either output stream.
    QVERIFY2((run.out + run.err).contains(named), qPrintable(describe(run)));
}

void CliNetworkTest::malformedUrlsAreRefused_data()
{
    // The reason column holds a fragment of the expected message, so rows with the same rule share
    // a text: 0, 65536 and "http" all expect "1 to 65535".
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no port") << "tcp://host"
                             << "no port";
    QTest::newRow("empty port") << "tcp://host:"
                                << "no port";
    QTest::newRow("port 0") << "rfc2217://host:0"
                            << "1 to 65535";
    QTest::newRow("port above 65535") << "rfc2217://host:65536"
                                      << "1 to 65535";
    QTest::newRow("port not a number") << "tcp://host:http"
                                       << "1 to 65535";
    QTest::newRow("empty host") << "tcp://:4001"
                                << "host is empty";
    QTest::newRow("empty brackets") << "tcp://[]:4001"
                                    << "host is empty";
    // Without brackets the colons of the address cannot be told from the one before the port.
    QTest::newRow("IPv6 without brackets") << "tcp://::1:4001"
                                           << "brackets";
    QTest::newRow("unclosed bracket") << "tcp://[::1:4001"
                                      << "closing";
    QTest::newRow("another scheme") << "telnet://host:23"
                                    << "rfc2217:// or tcp://";
    // Classic address parsers read a leading zero as octal: 020 is 16, so this text would reach
    // 127.0.0.16.
    QTest::newRow("IPv4 with a leading zero") << "tcp://127.0.0.020:4001"
                                              << "without leading zeros";
    // 2130706433 is 0x7F000001, which such parsers take as 127.0.0.1.
    QTest::newRow("IPv4 as one number") << "tcp://2130706433:4001"
                                        << "without leading zeros";
    // These are the full-width forms of 1, 2 and 7: digits in Unicode, but not in ASCII.
    QTest::newRow("full-width digits") << QStringLiteral("tcp://\uFF11\uFF12\uFF17.0.0.1:4001") << "only ASCII";
    QTest::newRow("blank in the name") << "tcp://bad host:4001"
                                       << "only ASCII letters";
}

// The host texts the system's resolver would read as another host (or try at all) are refused
// before any lookup: run under strace, bl4410-cli opens none of the resolver's files and connects
// nowhere. A well-formed name is the control: its lookup is seen.
void CliNetworkTest::malformedHostsAskNoResolver_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("lookedUp");
    // Without this row, a trace that never showed lookups would let all the other rows pass.
    QTest::newRow("well-formed name (control)") << "tcp://localhost:1" << true;
    // The numeric texts have a second reading: 0x7f is 127, 010 is 8, and 127.1 means 127.0.0.1.
    // The others break the rules for host names with an underscore, a leading hyphen, an empty
    // label or a blank.
    for (const char* host : {"127.0.0.020", "0x7f.0.0.1", "2130706433", "10.0.7.010", "127.1", "rack_1.lab",
                             "-rack.lab", "rack..lab", "bad host"})
        QTest::newRow(host) << QStringLiteral("tcp://%1:4001").arg(QLatin1String(host)) << false;
    QTest::newRow("full-width digits") << QStringLiteral("rfc2217://\uFF11\uFF12\uFF17.0.0.1:4001") << false;
    // "::" stands for a run of zero groups of unstated length, so two of them leave the address
    // ambiguous.
    QTest::newRow("IPv6 with two gaps") << "tcp://[fd00::7::1]:4001" << false;
}

void CliNetworkTest::malformedHostsAskNoResolver()
{
    QFETCH(QString, url);
    QFETCH(bool, lookedUp);
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    QVERIFY2(!strace.isEmpty(), "strace is not installed (Debian package strace): it shows which files and "
                                "connections a lookup touches");
    QTemporaryDir dir;
    const QString trace = dir.filePath(QStringLiteral("trace"));
    // Here runCli() starts strace, and bl4410-cli with its arguments comes after strace's own. -f
    // follows threads and children, where a lookup may take place, and -o keeps the trace out of
    // the program's output.
    const CliRun run = runCli({QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-e"),
                               QStringLiteral("trace=open,openat,connect"), QStringLiteral("-o"), trace, cliProgram(),
                               QStringLiteral("ping"), QStringLiteral("--port"), url},
                              strace);
    const QString calls = QString::fromUtf8(testfiles::readFile(trace));
    // An empty trace would satisfy each row that expects no lookup, so it counts as a failure.
    QVERIFY2(!calls.isEmpty(), qPrintable(describe(run)));
    const bool resolverFiles = calls.contains(QLatin1String("/etc/hosts")) ||
                               calls.contains(QLatin1String("/etc/resolv.conf")) ||
                               calls.contains(QLatin1String("/etc/nsswitch.conf"));
    // A connect call alone is not enough, as a local socket uses one too; an internet address
    // family must also appear in the trace.
    const bool connected = calls.contains(QLatin1String("connect(")) &&
                           (calls.contains(QLatin1String("AF_INET")) || calls.contains(QLatin1String("AF_INET6")));
    QCOMPARE(resolverFiles || connected, lookedUp);
    // strace passes on the exit code of the program it ran: 3 when the port could not be opened, 2
    // when the URL was refused.
    QCOMPARE(run.exitCode, lookedUp ? 3 : 2);
}

void CliNetworkTest::malformedUrlsAreRefused()
{
    QFETCH(QString, url);
    QFETCH(QString, reason);
    const CliRun run = runCli({QStringLiteral("ping"), QStringLiteral("--port"), url});
    QVERIFY2(run.exitCode == 2, qPrintable(describe(run)));
    // The URL must be quoted back as it was typed, together with the reason, on the error stream.
    QVERIFY2(run.err.contains(url) && run.err.contains(reason), qPrintable(describe(run)));

    // The same text in bl4410.conf is a problem line naming its line, and maps nothing.
    const ConfiguredProgram cli(QStringLiteral("bl4410-cli"), {{7, url}});
    QVERIFY(!cli.program.isEmpty());
    const CliRun ports = cli.run({QStringLiteral("ports")});
    // A bad mapping is reported but does not make the listing fail.
    QVERIFY2(ports.exitCode == 0, qPrintable(describe(ports)));
    QVERIFY2(ports.err.contains(QStringLiteral("bl4410.conf line 7: '%1' is not a network port").arg(url)) &&
                 ports.err.contains(reason),
             qPrintable(describe(ports)));
    QVERIFY2(!ports.out.contains(url), qPrintable(describe(ports)));
}

void CliNetworkTest::mappedNetworkPortsInPortsAndProbe()
{
    Board board;
    QVERIFY(board.sim.start());
    Ser2net server(board.sim.devicePath(), Ser2net::Rfc2217);
    QVERIFY2(server.start(), qPrintable(server.problem()));
    // A mapped address with no server behind it, for the probe to fail on.
    const QString nobody = QStringLiteral("tcp://127.0.0.1:%1").arg(Ser2net::freePort());
    const ConfiguredProgram cli(QStringLiteral("bl4410-cli"), {{150, server.url()}, {151, nobody}});
    QVERIFY(!cli.program.isEmpty());

    // Listed as mapped, without connecting: the board sees nothing.
    const CliRun ports = cli.run({QStringLiteral("ports")});
    QVERIFY2(ports.exitCode == 0, qPrintable(describe(ports)));
    QVERIFY2(ports.out.contains(QStringLiteral("COM150  ") + server.url()), qPrintable(describe(ports)));
    QVERIFY2(ports.out.contains(QStringLiteral("COM151  ") + nobody), qPrintable(describe(ports)));
    // This has to come before the probe, which talks to the board and so fills the log.
    QCOMPARE(board.log(), QString());

    // Probed like local ports: the board behind the server answers, the other does not open.
    const CliRun probe = cli.run({QStringLiteral("ports"), QStringLiteral("--probe")});
    // A port that does not open is a result of the probe, not a failure of the command.
    QVERIFY2(probe.exitCode == 0, qPrintable(describe(probe)));
    const QStringList lines = probe.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Both mapped ports and nothing else, in the order of their numbers. The count is checked
    // first because at(0) and at(1) need two entries.
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.at(0).startsWith(QStringLiteral("COM150  ") + server.url()) &&
                 lines.at(0).contains(QLatin1String("bootloader")),
             qPrintable(describe(probe)));
    QVERIFY2(lines.at(1).startsWith(QStringLiteral("COM151  ") + nobody) &&
                 lines.at(1).contains(QLatin1String("does not open")),
             qPrintable(describe(probe)));
}

void CliNetworkTest::serverKilledMidTransfer()
{
    Board board;
    QVERIFY(board.sim.start());
    Ser2net server(board.sim.devicePath(), Ser2net::Rfc2217);
    QVERIFY2(server.start(), qPrintable(server.problem()));
    // Much larger than the shared 300-byte file, so that the transfer is still running when the
    // server is killed.
    const QString bigFile = m_dir.filePath(QStringLiteral("big.hex"));
    QVERIFY(hex::writeLines(bigFile, hex::image(5000)));

    // runCli() hands back a finished run, so the process is driven directly here to act on it
    // midway.
    QProcess cli;
    cli.setProcessEnvironment(testEnvironment());
    cli.start(cliProgram(), {QStringLiteral("write"), bigFile, QStringLiteral("--port"), server.url()});
    // The second condition ends the wait at once if the program exits early, instead of using up
    // the 60 seconds. The check after it then tells the two cases apart, since the kill only means
    // something while the program runs.
    QVERIFY(cli.waitForStarted());
    // Killed once the transfer is under way.
    QTRY_VERIFY_WITH_TIMEOUT(board.log().count(QLatin1String("[cr]")) > 50 || cli.state() == QProcess::NotRunning,
                             60000);
    QCOMPARE(cli.state(), QProcess::Running);
    server.kill();
    // The program has to notice the loss and end by itself; one that hangs fails here after 60
    // seconds.
    QVERIFY(cli.waitForFinished(60000));
    // Filled by hand so that describe() can report this run like the others.
    CliRun run;
    run.exitCode = cli.exitCode();
    run.out = QString::fromUtf8(cli.readAllStandardOutput());
    run.err = QString::fromUtf8(cli.readAllStandardError());
    QVERIFY2(run.exitCode == 3, qPrintable(describe(run)));
    QVERIFY2((run.out + run.err).contains(QStringLiteral("The connection to %1 was lost").arg(server.hostPort())),
             qPrintable(describe(run)));
    QVERIFY2(run.out.contains(QLatin1String("port lost")), qPrintable(describe(run)));
}

// Runs on a QCoreApplication, so no display is needed. The moc file is included because the
// Q_OBJECT class is defined in this source file, not in a header.
QTEST_GUILESS_MAIN(CliNetworkTest)
#include "tst_clinetwork.moc"
