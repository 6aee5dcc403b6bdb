// Records to the factory from real `bl4410-cli write` runs of eight simulated boards: every
// destination away during one shift and back for the next; every record arrives, none is lost,
// and `bl4410-cli outbox` says what waits.

#include "support/clirun.h"
#include "support/heximage.h"
#include "support/mosquittobroker.h"
#include "support/simulator.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

using namespace bl4410;
using namespace bl4410::testcli;
using namespace bl4410::testfiles;

namespace {

constexpr int Boards = 8;

QSet<QString> idsIn(const QString& logPath)
{
    QSet<QString> ids;
    for (const QJsonObject& record : readRecords(logPath))
        ids.insert(record.value(QStringLiteral("id")).toString());
    return ids;
}

// The record ids a subscriber saw, from mosquitto_sub's "TOPIC PAYLOAD" lines.
QSet<QString> idsSeen(const QByteArray& output)
{
    QSet<QString> ids;
    for (const QByteArray& line : output.split('\n')) {
        const qsizetype space = line.indexOf(' ');
        if (space > 0 && line.left(space).endsWith("/result"))
            ids.insert(QJsonDocument::fromJson(line.mid(space + 1)).object().value(QStringLiteral("id")).toString());
    }
    return ids;
}

} // namespace

class OutboxCliTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void everyDestinationAwayForAShiftGetsEveryRecord();

private:
    QTemporaryDir m_dir;
    QString m_hex;
};

void OutboxCliTest::initTestCase()
{
    QVERIFY2(QFileInfo::exists(cliProgram()), "bl4410-cli is not built");
    m_hex = m_dir.filePath(QStringLiteral("good.hex"));
    QVERIFY(hex::writeLines(m_hex, hex::image(40)));
}

void OutboxCliTest::everyDestinationAwayForAShiftGetsEveryRecord()
{
    MosquittoBroker broker;
    QVERIFY2(broker.start(), qPrintable(broker.problem()));
    // A dashboard whose session the broker keeps, so what it missed while away reaches it.
    QProcess dashboard;
    dashboard.start(QStringLiteral("mosquitto_sub"),
                    {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                     QString::number(broker.port()), QStringLiteral("-u"), QLatin1String(MosquittoBroker::User),
                     QStringLiteral("-P"), QLatin1String(MosquittoBroker::Password), QStringLiteral("-i"),
                     QStringLiteral("dashboard"), QStringLiteral("-c"), QStringLiteral("-q"), QStringLiteral("1"),
                     QStringLiteral("-v"), QStringLiteral("-t"), QStringLiteral("plant/#")});
    QVERIFY2(dashboard.waitForStarted(10000), "mosquitto_sub (mosquitto-clients) does not start");

    const QString folder = m_dir.filePath(QStringLiteral("units"));
    const QString gate = m_dir.filePath(QStringLiteral("gateway-down"));
    const QString received = m_dir.filePath(QStringLiteral("received"));
    QVERIFY(QDir().mkpath(received));
    QVERIFY(writeFile(gate, "down"));
    const QString script = m_dir.filePath(QStringLiteral("to-mes"));
    QVERIFY(writeFile(script, QStringLiteral("#!/bin/sh\n"
                                             "if [ -e '%1' ]; then echo 'the gateway is down' >&2; exit 1; fi\n"
                                             "cat > '%2'/\"$BL4410_RECORD_ID\"\n")
                                  .arg(gate, received)
                                  .toUtf8()));
    QVERIFY(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString logPath = m_dir.filePath(QStringLiteral("production.log"));
    const QString config = m_dir.filePath(QStringLiteral("bl4410.conf"));
    QVERIFY(writeFile(config, QStringLiteral("production_log = %1\nrecord_folder = %2\nrecord_command = %3\n"
                                             "record_mqtt = mqtt://127.0.0.1:%4/plant\n"
                                             "record_mqtt_credentials = %5\n")
                                  .arg(logPath, folder, script)
                                  .arg(broker.port())
                                  .arg(broker.credentialsFile())
                                  .toUtf8()));

    std::vector<std::unique_ptr<SimulatorProcess>> boards;
    QStringList write{QStringLiteral("write"), m_hex, QStringLiteral("--config"), config};
    for (int i = 0; i < Boards; ++i) {
        boards.push_back(
            std::make_unique<SimulatorProcess>(QStringList{QStringLiteral("--start"), QStringLiteral("boot")}));
        QVERIFY(boards.back()->start());
        write << QStringLiteral("--port") << boards.back()->devicePath();
    }

    // The first shift: the folder is not there, the gateway is down, the broker is stopped.
    broker.stop();
    const CliRun first = runCli(write);
    QCOMPARE(first.exitCode, 0);
    for (const QString& destination :
         {QStringLiteral("the folder %1").arg(folder), QStringLiteral("the command %1").arg(script),
          QStringLiteral("MQTT mqtt://127.0.0.1:%1/plant").arg(broker.port())}) {
        QVERIFY2(first.err.contains(QStringLiteral("bl4410-cli: 8 records waiting for %1").arg(destination)),
                 qPrintable(describe(first)));
    }
    const CliRun listed = runCli({QStringLiteral("outbox"), QStringLiteral("--config"), config});
    QCOMPARE(listed.exitCode, 0);
    QVERIFY2(listed.out.contains(QStringLiteral("  waiting: 8\n")), qPrintable(describe(listed)));
    QVERIFY2(listed.out.contains(QStringLiteral("the gateway is down")), qPrintable(describe(listed)));
    QVERIFY2(listed.out.contains(QStringLiteral("the folder %1").arg(folder)), qPrintable(describe(listed)));
    const CliRun stillAway =
        runCli({QStringLiteral("outbox"), QStringLiteral("--send"), QStringLiteral("--config"), config});
    QCOMPARE(stillAway.exitCode, 1);

    // Back for the next shift: its own records and the first shift's all arrive.
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::remove(gate));
    QVERIFY2(broker.start(), qPrintable(broker.problem()));
    const CliRun second = runCli(write);
    QCOMPARE(second.exitCode, 0);
    QVERIFY2(!second.err.contains(QStringLiteral("waiting for")), qPrintable(describe(second)));

    const QSet<QString> ids = idsIn(logPath);
    QCOMPARE(ids.size(), 2 * Boards);
    QSet<QString> inFolder;
    for (const QString& name : QDir(folder).entryList(QDir::Files)) {
        QVERIFY(name.endsWith(QStringLiteral(".json")));
        inFolder.insert(name.chopped(5));
    }
    QCOMPARE(inFolder, ids);
    const QStringList commandGot = QDir(received).entryList(QDir::Files);
    QCOMPARE(QSet<QString>(commandGot.cbegin(), commandGot.cend()), ids);
    QByteArray seen;
    QTRY_VERIFY_WITH_TIMEOUT((seen += dashboard.readAllStandardOutput(), idsSeen(seen) == ids), 60000);

    const CliRun sent =
        runCli({QStringLiteral("outbox"), QStringLiteral("--send"), QStringLiteral("--config"), config});
    QCOMPARE(sent.exitCode, 0);
    QCOMPARE(sent.out.count(QStringLiteral("  waiting: 0\n")), 3);
    QCOMPARE(sent.out.count(QStringLiteral("  last error: none\n")), 3);
    dashboard.terminate();
    dashboard.waitForFinished(10000);
}

QTEST_GUILESS_MAIN(OutboxCliTest)
#include "tst_outboxcli.moc"
