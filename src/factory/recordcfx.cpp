#include "recordcfx.h"

#include <proton/connection.hpp>
#include <proton/connection_options.hpp>
#include <proton/container.hpp>
#include <proton/delivery.hpp>
#include <proton/error_condition.hpp>
#include <proton/message.hpp>
#include <proton/message_id.hpp>
#include <proton/messaging_handler.hpp>
#include <proton/sender.hpp>
#include <proton/tracker.hpp>
#include <proton/transport.hpp>
#include <proton/work_queue.hpp>

#include <exception>

namespace bl4410 {

namespace {

// One connection's worth: connect, open a sender to the address, send, wait for every
// disposition, close. Everything runs on the container's thread, which is the caller's.
class SendHandler final : public proton::messaging_handler {
public:
    SendHandler(std::string url, std::string address, const QList<cfx::Envelope>& envelopes,
                std::chrono::milliseconds limit, const std::atomic<bool>& cancelled)
        : m_url(std::move(url))
        , m_address(std::move(address))
        , m_envelopes(envelopes)
        , m_limit(limit)
        , m_cancelled(cancelled)
    {
    }

    QString failure;

    void on_container_start(proton::container& container) override
    {
        proton::connection_options options;
        options.sasl_allow_insecure_mechs(true);
        options.idle_timeout(proton::duration(int(m_limit.count())));
        m_connection = container.connect(m_url, options);
        m_deadline = std::chrono::steady_clock::now() + m_limit;
        tick(container);
    }

    void on_connection_open(proton::connection& connection) override { connection.open_sender(m_address); }

    void on_sendable(proton::sender& sender) override
    {
        while (sender.credit() > 0 && m_sent < m_envelopes.size()) {
            const cfx::Envelope& envelope = m_envelopes.at(m_sent++);
            proton::message message;
            message.id(proton::message_id(envelope.uniqueId.toStdString()));
            message.subject(envelope.messageName.toStdString());
            message.content_type("application/json; charset=\"utf-8\"");
            message.durable(true);
            message.inferred(true); // binary as an AMQP data section, as CFX receivers read it
            message.body(proton::binary(envelope.json.toStdString()));
            sender.send(message);
        }
    }

    void on_tracker_accept(proton::tracker& tracker) override
    {
        if (++m_accepted == m_envelopes.size())
            end(tracker.container());
    }
    void on_tracker_reject(proton::tracker& tracker) override
    {
        failure = QStringLiteral("the receiver rejected a message");
        end(tracker.container());
    }
    void on_tracker_release(proton::tracker& tracker) override
    {
        failure = QStringLiteral("the receiver released a message unread");
        end(tracker.container());
    }
    void on_transport_error(proton::transport& transport) override
    {
        if (failure.isEmpty())
            failure = QString::fromStdString(transport.error().what());
    }
    void on_error(const proton::error_condition& condition) override
    {
        if (failure.isEmpty())
            failure = QString::fromStdString(condition.what());
    }
    void on_connection_close(proton::connection& connection) override
    {
        if (m_accepted < m_envelopes.size() && failure.isEmpty())
            failure = QStringLiteral("the receiver closed the connection");
        end(connection.container());
    }

    [[nodiscard]] bool delivered() const { return m_accepted == m_envelopes.size(); }

private:
    // The limit and the program's end, looked at in short steps: a pending long timer would keep
    // the container running after the messages were accepted.
    void tick(proton::container& container)
    {
        if (m_ended)
            return;
        if (m_cancelled) {
            failure = QStringLiteral("ended as the program closed");
            end(container);
            return;
        }
        if (std::chrono::steady_clock::now() >= m_deadline) {
            if (failure.isEmpty())
                failure = QStringLiteral("no answer in time");
            end(container);
            return;
        }
        container.schedule(proton::duration(100), [this, &container] { tick(container); });
    }

    void end(proton::container& container)
    {
        if (m_ended)
            return;
        m_ended = true;
        if (m_connection && m_connection.active())
            m_connection.close();
        container.stop();
    }

    std::string m_url;
    std::string m_address;
    const QList<cfx::Envelope>& m_envelopes;
    std::chrono::milliseconds m_limit;
    const std::atomic<bool>& m_cancelled;
    proton::connection m_connection;
    std::chrono::steady_clock::time_point m_deadline;
    qsizetype m_sent = 0;
    qsizetype m_accepted = 0;
    bool m_ended = false;
};

} // namespace

RecordCfx::RecordCfx(BrokerUrl url, QString station, std::chrono::milliseconds limit, std::chrono::seconds heartbeat)
    : m_url(std::move(url))
    , m_station(std::move(station))
    , m_limit(limit)
    , m_heartbeat(heartbeat)
{
}

QString RecordCfx::send(const QList<cfx::Envelope>& envelopes)
{
    const QString host = m_url.host.contains(u':') ? QStringLiteral("[%1]").arg(m_url.host) : m_url.host;
    const QString where = QStringLiteral("%1:%2").arg(host).arg(m_url.port);
    SendHandler handler(where.toStdString(), m_url.path.toStdString(), envelopes, m_limit, m_cancelled);
    try {
        proton::container container(handler);
        container.run();
    } catch (const std::exception& error) {
        return QStringLiteral("the CFX receiver %1: %2").arg(where, QString::fromStdString(error.what()));
    }
    if (handler.delivered())
        return {};
    return QStringLiteral("the CFX receiver %1: %2")
        .arg(where, handler.failure.isEmpty() ? QStringLiteral("not every message was accepted") : handler.failure);
}

RecordCfx::Delivery RecordCfx::deliver(const QByteArray& record)
{
    const QList<cfx::Envelope> envelopes = cfx::runEnvelopes(record, m_station);
    if (envelopes.isEmpty())
        return {true, {}}; // no run of a board: nothing for CFX
    if (const QString failure = send(envelopes); !failure.isEmpty())
        return {false, failure};
    return {true, {}};
}

void RecordCfx::idle()
{
    const auto now = std::chrono::steady_clock::now();
    if (now < m_nextHeartbeat)
        return;
    m_nextHeartbeat = now + m_heartbeat;
    (void)send({cfx::heartbeat(m_station, int(m_heartbeat.count()))});
}

} // namespace bl4410
