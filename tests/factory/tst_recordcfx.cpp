// The CFX destination against an AMQP 1.0 receiver of the test's own, built on Qpid Proton C++
// (the library the destination uses, so no broker has to be installed and started), on loopback.

#include "factory/cfxenvelope.h"
#include "factory/destinationfactory.h"
#include "factory/recordcfx.h"
#include "outboxstate.h"
#include "production/outbox.h"
#include "production/productionrecord.h"
#include "support/cfxreceiver.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

using namespace bl4410;
using namespace std::chrono_literals;

namespace {

constexpr int DeliveryMs = 90000;

using Receiver = CfxReceiver;

ProductionRecord recordFor(int n, const QString& result = QStringLiteral("completed"))
{
    ProductionRecord record;
    record.start = QDateTime::fromString(QStringLiteral("2026-12-18T08:00:00.125Z"), Qt::ISODateWithMs).addSecs(n * 60);
    record.end = record.start.addMSecs(4500);
    record.port = QStringLiteral("COM%1").arg(n % 8 + 1);
    record.result = result;
    record.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    record.station = QStringLiteral("station-7");
    record.label = QStringLiteral("LBL-%1").arg(n);
    record.serial = RecordedSerial{QString::number(200000 + n), QByteArray(4, '\0'), 0x1000};
    record.job = RecordedJob{QStringLiteral("widget"), QByteArray(64, 'a')};
    return record;
}

QString idOf(const QJsonObject& envelope)
{
    const QJsonObject body = envelope.value(QStringLiteral("MessageBody")).toObject();
    return body.contains(QStringLiteral("TransactionID")) ? body.value(QStringLiteral("TransactionID")).toString()
                                                          : body.value(QStringLiteral("TransactionId")).toString();
}

} // namespace

class RecordCfxTest : public QObject {
    Q_OBJECT

private slots:
    void runIsThreeEnvelopesOfTheCfxShape();
    void resultsMapToCfxResults_data();
    void resultsMapToCfxResults();
    void heartbeatWhileRunning();
    void unreachableOrSilentReceiverEndsTheAttempt();
    void everyRecordArrivesAcrossAReceiverRestart();

private:
    QTemporaryDir m_dir;
};

// WorkStarted, UnitsProcessed, WorkCompleted: the envelope's keys, the record's times, the unit's
// label, JSON in a data section; a second delivery of the record carries the same UniqueIDs.
void RecordCfxTest::runIsThreeEnvelopesOfTheCfxShape()
{
    Receiver receiver;
    QVERIFY(receiver.start());
    RecordCfx cfx(BrokerUrl{QStringLiteral("127.0.0.1"), receiver.port(), QStringLiteral("cfx.line1")},
                  QStringLiteral("station-7"));
    const ProductionRecord record = recordFor(3);
    QVERIFY(cfx.deliver(record.json()).delivered);
    QVERIFY(cfx.deliver(record.json()).delivered);
    const QList<Receiver::Message> messages = receiver.messages();
    QCOMPARE(messages.size(), 6);

    const QStringList names{QStringLiteral("CFX.Production.WorkStarted"),
                            QStringLiteral("CFX.Production.Processing.UnitsProcessed"),
                            QStringLiteral("CFX.Production.WorkCompleted")};
    const QStringList stamps{QStringLiteral("2026-12-18T08:03:00.125+00:00"),
                             QStringLiteral("2026-12-18T08:03:04.625+00:00"),
                             QStringLiteral("2026-12-18T08:03:04.625+00:00")};
    QSet<QString> uniqueIds;
    for (int i = 0; i < 6; ++i) {
        const Receiver::Message& message = messages.at(i);
        QVERIFY(message.dataSection);
        QVERIFY(message.contentType.startsWith(QStringLiteral("application/json")));
        const QJsonObject envelope = QJsonDocument::fromJson(message.body).object();
        QStringList keys = envelope.keys();
        keys.sort();
        QCOMPARE(keys, (QStringList{"MessageBody", "MessageName", "RequestID", "Source", "Target", "TimeStamp",
                                    "UniqueID", "Version"}));
        QCOMPARE(envelope.value(QStringLiteral("MessageName")).toString(), names.at(i % 3));
        QCOMPARE(message.subject, names.at(i % 3));
        QCOMPARE(envelope.value(QStringLiteral("Version")).toString(), QStringLiteral("1.7"));
        QCOMPARE(envelope.value(QStringLiteral("TimeStamp")).toString(), stamps.at(i % 3));
        QCOMPARE(envelope.value(QStringLiteral("Source")).toString(), QStringLiteral("bl4410.station-7"));
        QVERIFY(envelope.value(QStringLiteral("Target")).isNull());
        QCOMPARE(message.id, envelope.value(QStringLiteral("UniqueID")).toString());
        QVERIFY(!QUuid(envelope.value(QStringLiteral("UniqueID")).toString()).isNull());
        QCOMPARE(idOf(envelope), record.id);
        uniqueIds.insert(envelope.value(QStringLiteral("UniqueID")).toString());
    }
    QCOMPARE(uniqueIds.size(), 3); // the second delivery is recognisably the same three messages

    const QJsonObject started = receiver.envelopes(names.at(0)).first().value(QStringLiteral("MessageBody")).toObject();
    QCOMPARE(started.value(QStringLiteral("PrimaryIdentifier")).toString(), QStringLiteral("LBL-3"));
    QCOMPARE(started.value(QStringLiteral("UnitCount")).toInt(), 1);
    const QJsonObject unit = started.value(QStringLiteral("Units")).toArray().first().toObject();
    QCOMPARE(unit.value(QStringLiteral("UnitIdentifier")).toString(), QStringLiteral("LBL-3"));
    QCOMPARE(unit.value(QStringLiteral("PositionName")).toString(), QStringLiteral("COM4"));

    const QJsonObject processed =
        receiver.envelopes(names.at(1)).first().value(QStringLiteral("MessageBody")).toObject();
    QCOMPARE(processed.value(QStringLiteral("OverallResult")).toString(), QStringLiteral("Succeeded"));
    QCOMPARE(processed.value(QStringLiteral("RecipeName")).toString(), QStringLiteral("widget"));
    const QJsonObject unitData = processed.value(QStringLiteral("UnitProcessData")).toArray().first().toObject();
    QCOMPARE(unitData.value(QStringLiteral("UnitIdentifier")).toString(), QStringLiteral("LBL-3"));
    const QJsonObject data = unitData.value(QStringLiteral("UnitProcessData")).toObject();
    QCOMPARE(data.value(QStringLiteral("SerialNumber")).toString(), QStringLiteral("200003"));
    QCOMPARE(data.value(QStringLiteral("Result")).toString(), QStringLiteral("completed"));
    QCOMPARE(data.value(QStringLiteral("RecordId")).toString(), record.id);

    const QJsonObject completed =
        receiver.envelopes(names.at(2)).first().value(QStringLiteral("MessageBody")).toObject();
    QCOMPARE(completed.value(QStringLiteral("Result")).toString(), QStringLiteral("Completed"));
    QCOMPARE(completed.value(QStringLiteral("PrimaryIdentifier")).toString(), QStringLiteral("LBL-3"));
}

void RecordCfxTest::resultsMapToCfxResults_data()
{
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("processed"); // UnitsProcessed's OverallResult; empty: no envelopes
    QTest::addColumn<QString>("completed"); // WorkCompleted's Result

    QTest::newRow("passed") << "completed"
                            << "Succeeded"
                            << "Completed";
    QTest::newRow("rejected lines") << "completed with rejected lines"
                                    << "Failed"
                                    << "Failed";
    QTest::newRow("no erase answer") << "no erase answer"
                                     << "Failed"
                                     << "Failed";
    QTest::newRow("stopped") << "stopped"
                             << "Failed"
                             << "Aborted";
    QTest::newRow("refused board") << "refused"
                                   << ""
                                   << "";
}

void RecordCfxTest::resultsMapToCfxResults()
{
    QFETCH(QString, result);
    QFETCH(QString, processed);
    QFETCH(QString, completed);
    const QList<cfx::Envelope> envelopes = cfx::runEnvelopes(recordFor(1, result).json(), QStringLiteral("s"));
    if (processed.isEmpty()) {
        QVERIFY(envelopes.isEmpty());
        return;
    }
    QCOMPARE(envelopes.size(), 3);
    const auto body = [&](int i) {
        return QJsonDocument::fromJson(envelopes.at(i).json).object().value(QStringLiteral("MessageBody")).toObject();
    };
    QCOMPARE(body(1).value(QStringLiteral("OverallResult")).toString(), processed);
    QCOMPARE(body(2).value(QStringLiteral("Result")).toString(), completed);
    // A line database event is no run.
    QVERIFY(
        cfx::runEnvelopes(R"({"id":"e","event":"line database away","time":"2026-12-18T08:00:00Z"})", "s").isEmpty());
}

void RecordCfxTest::heartbeatWhileRunning()
{
    Receiver receiver;
    QVERIFY(receiver.start());
    RecordCfx cfx(BrokerUrl{QStringLiteral("127.0.0.1"), receiver.port(), QStringLiteral("cfx.line1")},
                  QStringLiteral("station-7"), RecordCfx::DefaultLimit, 1s);
    cfx.idle();
    QTRY_COMPARE_WITH_TIMEOUT(receiver.envelopes(QStringLiteral("CFX.Heartbeat")).size(), 1, DeliveryMs);
    cfx.idle(); // within its second: none
    QTRY_VERIFY_WITH_TIMEOUT((cfx.idle(), receiver.envelopes(QStringLiteral("CFX.Heartbeat")).size() >= 2), DeliveryMs);
    const QJsonObject body =
        receiver.envelopes(QStringLiteral("CFX.Heartbeat")).first().value(QStringLiteral("MessageBody")).toObject();
    QCOMPARE(body.value(QStringLiteral("CFXHandle")).toString(), QStringLiteral("bl4410.station-7"));
    QCOMPARE(body.value(QStringLiteral("HeartbeatFrequency")).toString(), QStringLiteral("00:00:01"));
}

// Nobody listening, or a listener that accepts and never answers: the record waits, the attempt
// ends within its limit, and the reason names the receiver.
void RecordCfxTest::unreachableOrSilentReceiverEndsTheAttempt()
{
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    RecordCfx toSilent(BrokerUrl{QStringLiteral("127.0.0.1"), silent.serverPort(), QStringLiteral("q")},
                       QStringLiteral("s"), 500ms);
    const RecordDestination::Delivery silentDelivery = toSilent.deliver(recordFor(1).json());
    QVERIFY(!silentDelivery.delivered);
    QVERIFY2(silentDelivery.reason.contains(QStringLiteral("127.0.0.1:%1").arg(silent.serverPort())),
             qPrintable(silentDelivery.reason));

    const quint16 closedPort = silent.serverPort();
    silent.close();
    RecordCfx toNobody(BrokerUrl{QStringLiteral("127.0.0.1"), closedPort, QStringLiteral("q")}, QStringLiteral("s"),
                       2000ms);
    const RecordDestination::Delivery nobody = toNobody.deliver(recordFor(1).json());
    QVERIFY(!nobody.delivered);
    QVERIFY2(nobody.reason.contains(QStringLiteral("127.0.0.1:%1").arg(closedPort)), qPrintable(nobody.reason));
}

// The receiver stopped mid-shift and started again: every run's three messages arrive.
void RecordCfxTest::everyRecordArrivesAcrossAReceiverRestart()
{
    Receiver receiver;
    QVERIFY(receiver.start());
    const QString logPath = m_dir.filePath(QStringLiteral("cfx.log"));
    DestinationSpec spec;
    spec.kind = DestinationKind::Cfx;
    spec.value = QStringLiteral("amqp://127.0.0.1:%1/cfx.line1").arg(receiver.port());
    Outbox outbox(makeFactoryDestination, QStringLiteral("station-7"));
    outbox.watch(logPath, {spec});
    outbox.start();
    AppendLog log;
    QVERIFY(!log.open(logPath));
    QSet<QString> expected;
    const auto append = [&](int from, int count) {
        for (int n = from; n < from + count; ++n) {
            const ProductionRecord record = recordFor(n);
            expected.insert(record.id);
            QVERIFY(!appendProductionRecord(log, record));
        }
    };
    append(0, 5);
    QTRY_COMPARE_WITH_TIMEOUT(receiver.envelopes(QStringLiteral("CFX.Production.WorkCompleted")).size(), 5, DeliveryMs);
    // Arrived is not yet delivered: the receiver's acceptance has to be back first.
    QTRY_COMPARE_WITH_TIMEOUT(onlyState(outbox).waiting, 0, DeliveryMs);
    receiver.stop();
    append(5, 5);
    QTRY_VERIFY_WITH_TIMEOUT(!onlyState(outbox).lastFailure.isEmpty(), DeliveryMs);
    QCOMPARE(onlyState(outbox).waiting, 5);
    QVERIFY(receiver.start());
    QTRY_COMPARE_WITH_TIMEOUT(onlyState(outbox).waiting, 0, DeliveryMs);
    QSet<QString> arrived;
    for (const QJsonObject& envelope : receiver.envelopes(QStringLiteral("CFX.Production.WorkCompleted")))
        arrived.insert(idOf(envelope));
    QCOMPARE(arrived, expected);
}

QTEST_GUILESS_MAIN(RecordCfxTest)
#include "tst_recordcfx.moc"
