// A line database that completes the start-up and then answers nothing, or stops in the middle of
// an answer: every command that reaches it ends by the program's own limits, naming the server
// and cancelling what it asked, and SIGTERM ends it at once with the interrupted status.

#include "support/clirun.h"
#include "support/heximage.h"
#include "support/hungpostgres.h"
#include "support/simulator.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace bl4410;
using namespace bl4410::testcli;
using Mode = bl4410::test::HungPostgres::Mode;

Q_DECLARE_METATYPE(bl4410::test::HungPostgres::Mode)

class TestLineHung : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // The command's arguments with URL for the server's and JOB for a job whose numbers and
    // records go to it.
    QStringList arguments(QStringList args, const QString& url)
    {
        const QString firmware = m_dir.filePath(QStringLiteral("app.hex"));
        if (!QFile::exists(firmware))
            hex::writeLines(firmware, hex::image(16));
        QFile read(firmware);
        (void)read.open(QIODevice::ReadOnly);
        const QByteArray sha = QCryptographicHash::hash(read.readAll(), QCryptographicHash::Sha256).toHex();
        const QString job = m_dir.filePath(QStringLiteral("HUNG.bl4410job"));
        QFile file(job);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write("firmware = app.hex\nfirmware_sha256 = " + sha +
                       "\nproduction_log = hung.log\nserial_address = 0x8000\nserial_format = be\nserial_size = 4\n"
                       "serial_first = 1\nserial_last = 100\nserial_store = " +
                       url.toUtf8() + "\nrecord_store = " + url.toUtf8() + "\n");
        file.close();
        for (QString& arg : args) {
            if (arg == QLatin1String("URL"))
                arg = url;
            else if (arg == QLatin1String("JOB"))
                arg = job;
            else if (arg == QLatin1String("PAGE"))
                arg = m_dir.filePath(QStringLiteral("page.html"));
        }
        return args;
    }

private Q_SLOTS:
    void commands_data()
    {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        const QList<std::pair<const char*, Mode>> modes{{"silent", Mode::Silent},
                                                        {"stops mid-answer", Mode::MidAnswer}};
        for (const auto& [name, mode] : modes) {
            QTest::addRow("line status, %s", name) << mode << QStringList{"line", "status", "URL"} << 3;
            QTest::addRow("line init, %s", name) << mode << QStringList{"line", "init", "URL"} << 3;
            QTest::addRow("report --store, %s", name)
                << mode << QStringList{"report", "--store", "URL", "-o", "PAGE"} << 3;
        }
    }

    // Ends by itself, naming the server and its limit, and asks the server to cancel.
    void commands()
    {
        QFETCH(Mode, mode);
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        test::HungPostgres server(mode);
        QVERIFY(server.port() > 0);
        const QString url = QStringLiteral("postgresql://127.0.0.1:%1/line").arg(server.port());
        const CliRun run = runCli(arguments(args, url));
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY2(run.err.contains(
                     QStringLiteral("the line database 127.0.0.1:%1/line did not answer in time").arg(server.port())),
                 qPrintable(describe(run)));
        QVERIFY2(run.err.contains(QStringLiteral("it was cancelled")), qPrintable(describe(run)));
        QTRY_VERIFY(server.cancels() >= 1);
    }

    void sigtermEndsTheCommand_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("board");
        QTest::newRow("line status") << QStringList{"line", "status", "URL"} << false;
        QTest::newRow("line init") << QStringList{"line", "init", "URL"} << false;
        QTest::newRow("report --store") << QStringList{"report", "--store", "URL", "-o", "PAGE"} << false;
        QTest::newRow("write --job") << QStringList{"write", "--job", "JOB"} << true;
    }

    // SIGTERM while the command waits on the server ends it as interrupted, not by the statement's
    // limit (that would be exit status 3 or 4), and leaves its files whole.
    void sigtermEndsTheCommand()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, board);
        test::HungPostgres server(Mode::Silent);
        const QString url = QStringLiteral("postgresql://127.0.0.1:%1/line").arg(server.port());
        std::unique_ptr<SimulatorProcess> sim;
        args = arguments(args, url);
        if (board) {
            sim = std::make_unique<SimulatorProcess>(QStringList{QStringLiteral("--start"), QStringLiteral("app")});
            QVERIFY(sim->start());
            args << QStringLiteral("--port") << sim->linkPath();
        }
        QProcess cli;
        cli.setProcessEnvironment(testEnvironment());
        cli.start(cliProgram(), args);
        QVERIFY(cli.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(server.statements() >= 1, 30000);
        ::kill(pid_t(cli.processId()), SIGTERM);
        QVERIFY(cli.waitForFinished(30000));
        const QString err = QString::fromUtf8(cli.readAllStandardError());
        QVERIFY2(cli.exitStatus() == QProcess::NormalExit && cli.exitCode() == 130,
                 qPrintable(QStringLiteral("exit %1: %2").arg(cli.exitCode()).arg(err)));
        if (board) {
            // Nothing reached the board; the production log holds whole lines only.
            QFile log(m_dir.filePath(QStringLiteral("hung.log")));
            if (log.open(QIODevice::ReadOnly)) {
                const QByteArray content = log.readAll();
                QVERIFY(content.isEmpty() || content.endsWith('\n'));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestLineHung)
#include "tst_linehung.moc"
