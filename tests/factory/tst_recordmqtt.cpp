// The MQTT destination against Debian's mosquitto, started by the test on loopback.

#include "factory/destinationfactory.h"
#include "factory/recordmqtt.h"
#include "outboxstate.h"
#include "production/outbox.h"
#include "production/productionrecord.h"
#include "support/mosquittobroker.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <mosquitto.h>

using namespace bl4410;
using namespace std::chrono_literals;

namespace {

// Upper limit in milliseconds for each wait on the broker. The QTRY macros return as soon as their
// condition holds, so a long limit costs time only when a test fails.
constexpr int DeliveryMs = 90000;

// A dashboard's view of the broker: subscribed with QoS 1 to PREFIX/# in a session the broker
// keeps, so what is published while it is away reaches it when it is back.
class Subscriber {
public:
    struct Message {
        QByteArray topic;
        QByteArray payload;
        bool retained = false;
    };

    // Only opens the connection: connected() says the connect call succeeded, not that the broker
    // has accepted the login or the subscription. Both happen later on the library's thread, so a
    // test must wait for a message before it relies on them.
    Subscriber(quint16 port, QByteArray filter)
        : m_filter(std::move(filter))
    {
        mosquitto_lib_init();
        // The broker finds the kept session by this fixed client id, and false asks it not to
        // discard that session. The last argument comes back to the callbacks as self.
        m_client = mosquitto_new("bl4410-test-dashboard", false, this);
        mosquitto_username_pw_set(m_client, MosquittoBroker::User, MosquittoBroker::Password);
        // Subscribing here rather than once after connecting repeats the subscription at every
        // reconnect, so it is there again after a broker restart even if the session is not. A
        // nonzero rc is a refused login.
        mosquitto_connect_callback_set(m_client, [](mosquitto* client, void* self, int rc) {
            if (rc == 0)
                mosquitto_subscribe(client, nullptr, static_cast<Subscriber*>(self)->m_filter.constData(), 1);
        });
        // Runs on the library's network thread while the test reads the list, hence the lock.
        // Topic and payload are copied because the library frees the message when the callback
        // returns.
        mosquitto_message_callback_set(m_client, [](mosquitto*, void* self, const mosquitto_message* message) {
            auto* subscriber = static_cast<Subscriber*>(self);
            QMutexLocker guard(&subscriber->m_mutex);
            subscriber->m_messages.push_back(
                {QByteArray(message->topic),
                 QByteArray(static_cast<const char*>(message->payload), message->payloadlen), message->retain});
        });
        // Retries stay one second apart instead of backing off, so the dashboard is back soon
        // after the broker is.
        mosquitto_reconnect_delay_set(m_client, 1, 1, false);
        m_connected = mosquitto_connect(m_client, "127.0.0.1", port, 10) == MOSQ_ERR_SUCCESS;
        mosquitto_loop_start(m_client);
    }
    ~Subscriber()
    {
        // Order matters: disconnecting first tells the thread not to reconnect, and the client may
        // be destroyed only once the thread that uses it has ended.
        mosquitto_disconnect(m_client);
        mosquitto_loop_stop(m_client, true);
        mosquitto_destroy(m_client);
    }
    [[nodiscard]] bool connected() const { return m_connected; }

    // Hands out a copy taken under the lock, so callers can loop over it while new messages
    // arrive.
    QList<Message> messages()
    {
        QMutexLocker guard(&m_mutex);
        return m_messages;
    }
    // The ids of the records published to `topicEnd` topics.
    QSet<QString> recordIds(const QByteArray& topicEnd)
    {
        // A set, because QoS 1 may deliver a record twice: both deliveries carry one id and count
        // once.
        QSet<QString> ids;
        for (const Message& message : messages()) {
            if (message.topic.endsWith(topicEnd))
                ids.insert(QJsonDocument::fromJson(message.payload).object().value(QStringLiteral("id")).toString());
        }
        return ids;
    }
    // The newest payload in order of arrival, or an empty array while nothing has come on that
    // topic.
    QByteArray lastOn(const QByteArray& topic)
    {
        QByteArray last;
        for (const Message& message : messages()) {
            if (message.topic == topic)
                last = message.payload;
        }
        return last;
    }

private:
    QByteArray m_filter;
    mosquitto* m_client = nullptr;
    bool m_connected = false;
    QMutex m_mutex;
    QList<Message> m_messages;
};

// Returns the JSON of the records written, for comparison with what the dashboard receives. If
// opening the log or an append fails the list is empty, even when earlier records were already
// written.
QList<QByteArray> appendRecords(const QString& logPath, int count, int from)
{
    AppendLog log;
    if (log.open(logPath))
        return {};
    QList<QByteArray> lines;
    for (int n = from; n < from + count; ++n) {
        ProductionRecord record;
        record.start = QDateTime::currentDateTimeUtc();
        record.end = record.start;
        // Ports cycle through COM1 to COM8: n = 7 gives COM8, n = 8 gives COM1 again.
        record.port = QStringLiteral("COM%1").arg(n % 8 + 1);
        record.result = QStringLiteral("completed");
        record.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        record.station = QStringLiteral("station/7"); // a '/' of its own must not add a topic level
        if (appendProductionRecord(log, record))
            return {};
        lines << record.json();
    }
    return lines;
}

} // namespace

class RecordMqttTest : public QObject {
    Q_OBJECT

private slots:
    void everyRecordArrivesAcrossABrokerRestart();
    void wrongPasswordKeepsRecordsWaiting();
    void silentBrokerEndsTheAttemptInTime();

private:
    QTemporaryDir m_dir;
};

// Published with QoS 1 to PREFIX/STATION/PLACE/result; the broker stopped mid-shift and started
// again: every record arrives, a second delivery carrying the same id; the station's state is
// retained online, and offline once the program ends.
void RecordMqttTest::everyRecordArrivesAcrossABrokerRestart()
{
    MosquittoBroker broker;
    QVERIFY2(broker.start(), qPrintable(broker.problem()));
    // Declared outside the outbox's block so that it is still listening when the outbox ends and
    // the station goes offline.
    Subscriber dashboard(broker.port(), "plant/line1/#");
    QVERIFY(dashboard.connected());

    const QString logPath = m_dir.filePath(QStringLiteral("mqtt.log"));
    DestinationSpec spec;
    spec.kind = DestinationKind::Mqtt;
    spec.value = QStringLiteral("mqtt://127.0.0.1:%1/plant/line1").arg(broker.port());
    spec.credentials = broker.credentialsFile();
    QList<QByteArray> lines;
    {
        // The block ends the outbox's life at its closing brace, which is what the wait for
        // "offline" below depends on.
        Outbox outbox(makeFactoryDestination, QStringLiteral("station/7"));
        outbox.watch(logPath, {spec});
        outbox.start();
        // Seeing "online" proves that both the outbox and the dashboard's subscription work before
        // the first record is written.
        QTRY_COMPARE_WITH_TIMEOUT(dashboard.lastOn("plant/line1/station_7/state"), QByteArray("online"), DeliveryMs);

        lines << appendRecords(logPath, 10, 0);
        QTRY_COMPARE_WITH_TIMEOUT(dashboard.recordIds("/result").size(), 10, DeliveryMs);

        broker.stop();
        lines << appendRecords(logPath, 10, 10);
        QTRY_VERIFY_WITH_TIMEOUT(!onlyState(outbox).lastFailure.isEmpty(), DeliveryMs);
        QVERIFY2(onlyState(outbox).lastFailure.contains(QStringLiteral("127.0.0.1:%1").arg(broker.port())),
                 qPrintable(onlyState(outbox).lastFailure));
        // Counted by the worker as it reads the log: the failure may come before it saw all ten.
        QTRY_COMPARE_WITH_TIMEOUT(onlyState(outbox).waiting, 10, DeliveryMs);
        // The outbox and the dashboard both keep the port read earlier, so the broker has to come
        // back on that same port.
        QVERIFY2(broker.start(), qPrintable(broker.problem()));
        lines << appendRecords(logPath, 5, 20);
        // Zero can be seen before the worker has read the five new lines; the comparison of all 25
        // ids below is what settles that everything arrived.
        QTRY_COMPARE_WITH_TIMEOUT(onlyState(outbox).waiting, 0, DeliveryMs);
        QSet<QString> expected;
        for (const QByteArray& line : lines)
            expected.insert(QJsonDocument::fromJson(line).object().value(QStringLiteral("id")).toString());
        QTRY_COMPARE_WITH_TIMEOUT(dashboard.recordIds("/result"), expected, DeliveryMs);
    }
    QTRY_COMPARE_WITH_TIMEOUT(dashboard.lastOn("plant/line1/station_7/state"), QByteArray("offline"), DeliveryMs);

    // Each message is a record exactly as the log holds it, on its station's and place's topic.
    QSet<QByteArray> logLines(lines.cbegin(), lines.cend());
    for (const Subscriber::Message& message : dashboard.messages()) {
        if (!message.topic.endsWith("/result"))
            continue;
        QVERIFY2(logLines.contains(message.payload), message.payload.constData());
        const QString port = QJsonDocument::fromJson(message.payload).object().value(QStringLiteral("port")).toString();
        // The slash in station/7 has become an underscore: a record for COM3 belongs on
        // plant/line1/station_7/COM3/result.
        QCOMPARE(message.topic, "plant/line1/station_7/" + port.toUtf8() + "/result");
        QVERIFY(!message.retained);
    }
}

void RecordMqttTest::wrongPasswordKeepsRecordsWaiting()
{
    // The broker runs and is reachable, so the failure has to come from the login. deliver() is
    // called directly, without an outbox.
    MosquittoBroker broker;
    QVERIFY2(broker.start(), qPrintable(broker.problem()));
    BrokerUrl url{QStringLiteral("127.0.0.1"), broker.port(), QStringLiteral("plant")};
    const QString wrong = m_dir.filePath(QStringLiteral("wrong.credentials"));
    QFile file(wrong);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("username = station\npassword = guessed\n");
    file.close();
    RecordMqtt mqtt(url, wrong, QStringLiteral("s1"));
    const RecordDestination::Delivery delivery = mqtt.deliver(R"({"id":"a","port":"COM1"})");
    QVERIFY(!delivery.delivered);
    // Accepts either spelling of the refusal, in any case, since the wording may come from the
    // library.
    QVERIFY2(delivery.reason.contains(QStringLiteral("not authorised"), Qt::CaseInsensitive) ||
                 delivery.reason.contains(QStringLiteral("authoriz"), Qt::CaseInsensitive),
             qPrintable(delivery.reason));

    // A credentials file that does not exist must also fail the delivery, with a reason that names
    // the file.
    RecordMqtt missing(url, m_dir.filePath(QStringLiteral("none.credentials")), QStringLiteral("s1"));
    const RecordDestination::Delivery noFile = missing.deliver(R"({"id":"a"})");
    QVERIFY(!noFile.delivered);
    QVERIFY2(noFile.reason.contains(QStringLiteral("none.credentials")), qPrintable(noFile.reason));
}

// A listener that accepts and never answers: the attempt ends at its limit and says so.
void RecordMqttTest::silentBrokerEndsTheAttemptInTime()
{
    // The system completes the TCP connection from the listen queue without the test accepting it,
    // so the client connects and then waits for an MQTT answer that never comes.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    // The 500 ms limit replaces the default used in the other tests and keeps this one short.
    RecordMqtt mqtt(BrokerUrl{QStringLiteral("127.0.0.1"), silent.serverPort(), QStringLiteral("plant")}, QString(),
                    QStringLiteral("s1"), 500ms);
    const RecordDestination::Delivery delivery = mqtt.deliver(R"({"id":"a"})");
    QVERIFY(!delivery.delivered);
    QVERIFY2(delivery.reason.contains(QStringLiteral("no answer to the connection in time")),
             qPrintable(delivery.reason));
}

QTEST_GUILESS_MAIN(RecordMqttTest)
#include "tst_recordmqtt.moc"
