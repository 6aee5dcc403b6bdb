#pragma once

#include "core/destinationspec.h"
#include "production/recorddestination.h"

#include <atomic>
#include <chrono>
#include <set>

struct mosquitto;

namespace bl4410 {

// `record_mqtt = mqtt://HOST[:PORT]/PREFIX` over libmosquitto: each record published with QoS 1 to
// PREFIX/STATION/PLACE/result and delivered once the broker acknowledged it (PUBACK); the
// station's state, `online` or `offline`, retained at PREFIX/STATION/state, `offline` also as the
// connection's last will, so a station that dies is shown offline by the broker. The user and
// password stand in the file `record_mqtt_credentials` names (`username = ...`, `password = ...`),
// never in the URL. Every attempt ends within its limit, whatever the broker does (accepts and
// never answers, drops the connection, sends garbage): the connection is then dropped and made
// anew at the next attempt.
class RecordMqtt final : public RecordDestination {
public:
    static constexpr std::chrono::milliseconds DefaultLimit{10000};

    RecordMqtt(BrokerUrl url, QString credentialsFile, QString station, std::chrono::milliseconds limit = DefaultLimit);
    ~RecordMqtt() override;

    [[nodiscard]] Delivery deliver(const QByteArray& record) override;
    // All of them published at once, then the broker's acknowledgements awaited together.
    [[nodiscard]] Batch deliverAll(const QList<QByteArray>& records) override;
    void idle() override;
    void cancel() override { m_cancelled = true; }

    // A topic level made of any text: '/', '+', '#' and control characters become '_'; empty: '_'.
    [[nodiscard]] static QByteArray topicLevel(const QString& text);

private:
    // PREFIX/STATION/PLACE/result of the record.
    [[nodiscard]] QByteArray resultTopic(const QByteArray& record) const;

    [[nodiscard]] QString connect(std::chrono::steady_clock::time_point deadline);
    [[nodiscard]] QString publish(const QByteArray& topic, const QByteArray& payload, bool retain,
                                  std::chrono::steady_clock::time_point deadline);
    void drop();

    static void onConnect(mosquitto*, void* self, int rc);
    static void onDisconnect(mosquitto*, void* self, int rc);
    static void onPublish(mosquitto*, void* self, int mid);

    BrokerUrl m_url;
    QString m_credentialsFile;
    QString m_station;
    std::chrono::milliseconds m_limit;
    mosquitto* m_client = nullptr;
    bool m_connected = false;
    int m_connectResult = -1; // the broker's CONNACK code; -1: none yet
    std::set<int> m_acknowledged;
    std::chrono::steady_clock::time_point m_nextIdleConnect{};
    std::atomic<bool> m_cancelled{false};
};

} // namespace bl4410
