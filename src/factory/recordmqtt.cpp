/*
 * Delivers records to an MQTT broker and reports one as delivered only once its message id has
 * been acknowledged. No network thread is started: the broker's answers reach the callbacks inside
 * mosquitto_loop, which connect(), publish() and deliverAll() turn in short slices until their
 * deadline, reading the fields the callbacks set. Each delivery goes through connect() first,
 * which keeps a live connection or builds a new client and announces the station online. A failed
 * exchange ends in drop(), so the next attempt starts with a fresh client and no leftover state.
 */
#include "recordmqtt.h"

#include "core/keyvaluelines.h"
#include "core/regularfile.h"
#include "factory/recordfacts.h"

#include <QCoreApplication>
#include <QUuid>

#include <mosquitto.h>

#include <mutex>

namespace bl4410 {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int KeepAliveSeconds = 30;
// How often a station whose broker is away tries to show itself online between records.
constexpr auto IdleConnectEvery = std::chrono::seconds(10);
// Upper bound of one wait in mosquitto_loop. cancel() only sets a flag, so a waiting loop notices
// it when the current slice ends.
constexpr int LoopSliceMs = 50;

void initLibrary()
{
    // The library must be initialised before its other calls, and once is enough for however many
    // objects are constructed.
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

int msLeft(Clock::time_point deadline)
{
    // With 3200 ms left this gives 50, with 20 ms left 20, and past the deadline 0. The lower
    // clamp matters: mosquitto_loop takes a negative timeout as its default of one second.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return int(std::clamp<long long>(left, 0, LoopSliceMs));
}

struct Credentials {
    QByteArray username;
    QByteArray password;
    QString problem;
};

Credentials readCredentials(const QString& path)
{
    Credentials credentials;
    // No file configured is no problem: the connection is then made without a username.
    if (path.isEmpty())
        return credentials;
    const RegularFileContent file = readRegularFile(path, 64 * 1024);
    if (file.failure) {
        credentials.problem = QStringLiteral("the MQTT credentials %1: %2").arg(path, file.reason);
        return credentials;
    }
    for (const KeyValueLine& line : keyValueLines(file.content)) {
        if (line.key == "username")
            credentials.username = line.value;
        else if (line.key == "password")
            credentials.password = line.value;
    }
    if (credentials.username.isEmpty())
        credentials.problem = QStringLiteral("the MQTT credentials %1 name no username").arg(path);
    return credentials;
}

} // namespace

RecordMqtt::RecordMqtt(BrokerUrl url, QString credentialsFile, QString station, std::chrono::milliseconds limit)
    : m_url(std::move(url))
    , m_credentialsFile(std::move(credentialsFile))
    , m_station(std::move(station))
    , m_limit(limit)
{
    initLibrary();
}

RecordMqtt::~RecordMqtt()
{
    if (m_client && m_connected) {
        // Offline said by the station itself on a clean end; the will says it when the end is not clean.
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(2);
        (void)publish(m_url.path.toUtf8() + '/' + topicLevel(m_station) + "/state", "offline", true, deadline);
        // The DISCONNECT keeps the broker from sending the will, and the loop turn below gets it
        // onto the wire. If publish() failed it has already dropped the client; both calls then
        // get null, which libmosquitto answers with an error code.
        mosquitto_disconnect(m_client);
        mosquitto_loop(m_client, 100, 1);
    }
    drop();
}

QByteArray RecordMqtt::topicLevel(const QString& text)
{
    QByteArray level = text.toUtf8();
    for (char& c : level) {
        // A slash would add a level, and wildcards are not allowed in a published topic. The cast
        // keeps UTF-8 bytes above 0x7f: as a signed char they would be negative and count as
        // control characters. "A/1+" becomes "A_1_".
        if (c == '/' || c == '+' || c == '#' || (unsigned char)c < 0x20 || c == 0x7f)
            c = '_';
    }
    return level.isEmpty() ? QByteArray("_") : level;
}

void RecordMqtt::onConnect(mosquitto*, void* self, int rc)
{
    auto* mqtt = static_cast<RecordMqtt*>(self);
    mqtt->m_connectResult = rc;
    mqtt->m_connected = rc == 0;
}

void RecordMqtt::onDisconnect(mosquitto*, void* self, int)
{
    // Only the flag changes here, because this runs inside a library call on the same client;
    // destroying it is left to the caller that sees the flag.
    static_cast<RecordMqtt*>(self)->m_connected = false;
}

void RecordMqtt::onPublish(mosquitto*, void* self, int mid)
{
    static_cast<RecordMqtt*>(self)->m_acknowledged.insert(mid);
}

void RecordMqtt::drop()
{
    if (m_client)
        mosquitto_destroy(m_client);
    m_client = nullptr;
    m_connected = false;
    m_connectResult = -1;
    // A new client numbers its messages afresh, so an id left from the old one would pass for an
    // acknowledgement of a new message.
    m_acknowledged.clear();
}

QString RecordMqtt::connect(Clock::time_point deadline)
{
    if (m_client && m_connected)
        return {};
    drop();
    // Read again for each new connection, so a changed file takes effect without a restart.
    const Credentials credentials = readCredentials(m_credentialsFile);
    if (!credentials.problem.isEmpty())
        return credentials.problem;
    // A client id of its own each time: a second program of the station never pushes this one off.
    const QByteArray id = "bl4410-" + QUuid::createUuid().toByteArray(QUuid::Id128).left(16);
    m_client = mosquitto_new(id.constData(), true, this);
    if (!m_client)
        return QStringLiteral("MQTT: no memory for a client");
    mosquitto_connect_callback_set(m_client, &RecordMqtt::onConnect);
    mosquitto_disconnect_callback_set(m_client, &RecordMqtt::onDisconnect);
    mosquitto_publish_callback_set(m_client, &RecordMqtt::onPublish);
    const QByteArray stateTopic = m_url.path.toUtf8() + '/' + topicLevel(m_station) + "/state";
    // Set before mosquitto_connect, since the will travels in the CONNECT packet. 7 is the length
    // of "offline".
    mosquitto_will_set(m_client, stateTopic.constData(), 7, "offline", 1, true);
    if (!credentials.username.isEmpty())
        mosquitto_username_pw_set(m_client, credentials.username.constData(),
                                  credentials.password.isEmpty() ? nullptr : credentials.password.constData());
    const QString where = QStringLiteral("%1:%2").arg(m_url.host).arg(m_url.port);
    // Success here does not yet mean the broker accepted the station; its decision comes through
    // onConnect() in the loop below.
    const int rc = mosquitto_connect(m_client, m_url.host.toUtf8().constData(), m_url.port, KeepAliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS) {
        // The reason is taken before drop(), whose calls may overwrite errno.
        const QString reason = rc == MOSQ_ERR_ERRNO ? QString::fromLocal8Bit(std::strerror(errno))
                                                    : QString::fromUtf8(mosquitto_strerror(rc));
        drop();
        return QStringLiteral("the MQTT broker %1: %2").arg(where, reason);
    }
    while (m_connectResult < 0 && !m_cancelled && Clock::now() < deadline) {
        const int loop = mosquitto_loop(m_client, msLeft(deadline), 1);
        // A refusal may arrive in the same turn that ends the connection. With the code already
        // set, the loop ends normally and the broker's own reason is reported below.
        if (loop != MOSQ_ERR_SUCCESS && m_connectResult < 0) {
            drop();
            return QStringLiteral("the MQTT broker %1 dropped the connection: %2")
                .arg(where, QString::fromUtf8(mosquitto_strerror(loop)));
        }
    }
    if (m_connectResult != 0) {
        const QString reason = m_connectResult < 0 ? QStringLiteral("no answer to the connection in time")
                                                   : QString::fromUtf8(mosquitto_connack_string(m_connectResult));
        drop();
        return QStringLiteral("the MQTT broker %1: %2").arg(where, reason);
    }
    // Replaces the retained "offline". If this is not acknowledged, the whole connect fails.
    return publish(stateTopic, "online", true, deadline);
}

QString RecordMqtt::publish(const QByteArray& topic, const QByteArray& payload, bool retain, Clock::time_point deadline)
{
    int mid = 0;
    const QString where = QStringLiteral("%1:%2").arg(m_url.host).arg(m_url.port);
    const int rc =
        mosquitto_publish(m_client, &mid, topic.constData(), int(payload.size()), payload.constData(), 1, retain);
    if (rc != MOSQ_ERR_SUCCESS) {
        drop();
        return QStringLiteral("the MQTT broker %1: %2").arg(where, QString::fromUtf8(mosquitto_strerror(rc)));
    }
    while (!m_acknowledged.count(mid)) {
        if (m_cancelled || Clock::now() >= deadline) {
            drop();
            return QStringLiteral("the MQTT broker %1 did not acknowledge in time").arg(where);
        }
        const int loop = mosquitto_loop(m_client, msLeft(deadline), 1);
        // The disconnect callback may clear the flag although the loop returned success; the text
        // then uses MOSQ_ERR_CONN_LOST rather than the message for success.
        if (loop != MOSQ_ERR_SUCCESS || !m_connected) {
            drop();
            return QStringLiteral("the MQTT broker %1 dropped the connection: %2")
                .arg(where,
                     QString::fromUtf8(mosquitto_strerror(loop == MOSQ_ERR_SUCCESS ? MOSQ_ERR_CONN_LOST : loop)));
        }
    }
    // Message ids are 16 bits wide and come round again, so a used one must not stay in the set.
    m_acknowledged.erase(mid);
    return {};
}

QByteArray RecordMqtt::resultTopic(const QByteArray& record) const
{
    const RecordFacts facts = RecordFacts::of(record);
    return m_url.path.toUtf8() + '/' + topicLevel(facts.station.isEmpty() ? m_station : facts.station) + '/' +
           topicLevel(facts.place) + "/result";
}

RecordMqtt::Delivery RecordMqtt::deliver(const QByteArray& record)
{
    // One deadline covers both steps: if connecting takes 4 s of a 10 s limit, 6 s remain for the
    // acknowledgement.
    const Clock::time_point deadline = Clock::now() + m_limit;
    if (const QString failure = connect(deadline); !failure.isEmpty())
        return {false, failure};
    if (const QString failure = publish(resultTopic(record), record, false, deadline); !failure.isEmpty())
        return {false, failure};
    return {true, {}};
}

RecordMqtt::Batch RecordMqtt::deliverAll(const QList<QByteArray>& records)
{
    const Clock::time_point deadline = Clock::now() + m_limit;
    if (const QString failure = connect(deadline); !failure.isEmpty())
        return {0, failure};
    const QString where = QStringLiteral("%1:%2").arg(m_url.host).arg(m_url.port);
    QString failure;
    std::vector<int> mids;
    for (const QByteArray& record : records) {
        const QByteArray topic = resultTopic(record);
        int mid = 0;
        const int rc =
            mosquitto_publish(m_client, &mid, topic.constData(), int(record.size()), record.constData(), 1, false);
        // Records queued before a refused one still count if already acknowledged, but the wait
        // below is skipped.
        if (rc != MOSQ_ERR_SUCCESS) {
            failure = QStringLiteral("the MQTT broker %1: %2").arg(where, QString::fromUtf8(mosquitto_strerror(rc)));
            break;
        }
        mids.push_back(mid);
    }
    // Delivered: the records from the first on whose publication the broker acknowledged.
    const auto acknowledged = [&] {
        // Acknowledgements may come out of order, while Batch carries only a count from the front.
        // If the first, second and fourth of five are acknowledged, this gives 2.
        qsizetype n = 0;
        while (n < qsizetype(mids.size()) && m_acknowledged.count(mids[size_t(n)]))
            ++n;
        return n;
    };
    while (failure.isEmpty() && acknowledged() < qsizetype(mids.size())) {
        if (m_cancelled || Clock::now() >= deadline) {
            failure = QStringLiteral("the MQTT broker %1 did not acknowledge in time").arg(where);
            break;
        }
        const int loop = mosquitto_loop(m_client, msLeft(deadline), 1);
        if (loop != MOSQ_ERR_SUCCESS || !m_connected)
            failure =
                QStringLiteral("the MQTT broker %1 dropped the connection: %2")
                    .arg(where,
                         QString::fromUtf8(mosquitto_strerror(loop == MOSQ_ERR_SUCCESS ? MOSQ_ERR_CONN_LOST : loop)));
    }
    // Counted before drop(), which empties the set.
    const qsizetype delivered = acknowledged();
    for (const int mid : mids)
        m_acknowledged.erase(mid);
    if (!failure.isEmpty())
        drop();
    return {delivered, failure};
}

void RecordMqtt::idle()
{
    if (m_client && m_connected) {
        // Keepalive pings go out and a lost connection is noticed only while the loop is turned,
        // so this zero-wait turn has to recur within the keepalive time.
        if (mosquitto_loop(m_client, 0, 1) != MOSQ_ERR_SUCCESS || !m_connected)
            drop();
        return;
    }
    // Online as soon as the broker is there, not only at the next record.
    if (Clock::now() < m_nextIdleConnect)
        return;
    // Set before the attempt, so a failed one also waits its turn.
    m_nextIdleConnect = Clock::now() + IdleConnectEvery;
    (void)connect(Clock::now() + std::min<std::chrono::milliseconds>(m_limit, std::chrono::seconds(2)));
}

} // namespace bl4410
