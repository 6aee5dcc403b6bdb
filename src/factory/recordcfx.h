#pragma once

#include "core/destinationspec.h"
#include "factory/cfxenvelope.h"
#include "production/recorddestination.h"

#include <atomic>
#include <chrono>

namespace bl4410 {

// `record_cfx = amqp://HOST[:PORT]/ADDRESS` over Qpid Proton C++: each run's record as the three
// CFX envelopes of cfxenvelope.h, sent to ADDRESS on one AMQP 1.0 connection and delivered once
// the receiver accepted all three; a CFX.Heartbeat each minute while the program runs (heartbeats
// are not kept: one missed is simply the next one). JSON in an AMQP data section,
// content type application/json. An attempt ends within its limit whatever the peer does.
class RecordCfx final : public RecordDestination {
public:
    static constexpr std::chrono::milliseconds DefaultLimit{10000};
    static constexpr std::chrono::seconds DefaultHeartbeat{60};

    RecordCfx(BrokerUrl url, QString station, std::chrono::milliseconds limit = DefaultLimit,
              std::chrono::seconds heartbeat = DefaultHeartbeat);

    [[nodiscard]] Delivery deliver(const QByteArray& record) override;
    // Every record's envelopes on one connection; a record counts as delivered once all of its own
    // and all of the records' before it were accepted.
    [[nodiscard]] Batch deliverAll(const QList<QByteArray>& records) override;
    void idle() override;
    void cancel() override { m_cancelled = true; }

    // Sends the envelopes on one connection; empty when every one was accepted, else why not.
    // `accepted`, when given, gets how many from the first on were accepted.
    [[nodiscard]] QString send(const QList<cfx::Envelope>& envelopes, qsizetype* accepted = nullptr);

private:
    BrokerUrl m_url;
    QString m_station;
    std::chrono::milliseconds m_limit;
    std::chrono::seconds m_heartbeat;
    std::chrono::steady_clock::time_point m_nextHeartbeat{};
    std::atomic<bool> m_cancelled{false};
};

} // namespace bl4410
