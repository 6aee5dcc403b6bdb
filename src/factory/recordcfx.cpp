/*
 * Sends runs to a CFX receiver over AMQP, with one short-lived connection per call of send().
 * deliver(), deliverAll() and idle() make the envelopes and hand them to send(), which blocks in
 * the container's loop while SendHandler reacts to its events. The handler keeps a failure text
 * and acceptance marks, and send() turns these into a reason and a count once the loop has ended.
 * The cancel flag is atomic, and tick() polls it during the run.
 */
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

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

namespace bl4410 {

namespace {

// One connection's worth: connect, open a sender to the address, send, wait for every
// disposition, close. Everything runs on the container's thread, which is the caller's.
class SendHandler final : public proton::messaging_handler {
public:
    // The envelopes and the cancel flag are held by reference, so both must outlive the handler;
    // send() keeps it as a local for one run.
    SendHandler(std::string url, std::string address, const QList<cfx::Envelope>& envelopes,
                std::chrono::milliseconds limit, const std::atomic<bool>& cancelled)
        : m_url(std::move(url))
        , m_address(std::move(address))
        , m_envelopes(envelopes)
        , m_limit(limit)
        , m_cancelled(cancelled)
        , m_acceptedAt(size_t(envelopes.size()), false)
    {
    }

    // The reason the run failed. It may be set even though delivered() is true, so delivered() has
    // to be tested first.
    QString failure;

    void on_container_start(proton::container& container) override
    {
        proton::connection_options options;
        options.sasl_allow_insecure_mechs(true);
        options.idle_timeout(proton::duration(int(m_limit.count())));
        m_connection = container.connect(m_url, options);
        // Set before the first tick(), which would otherwise compare against the clock's epoch and
        // give up at once.
        m_deadline = std::chrono::steady_clock::now() + m_limit;
        tick(container);
    }

    void on_connection_open(proton::connection& connection) override { connection.open_sender(m_address); }

    void on_sendable(proton::sender& sender) override
    {
        // The receiver grants credit in portions, so this may run several times, and m_sent keeps
        // the place between calls. With 6 envelopes and a credit of 4, the first call sends 0 to 3
        // and a later one 4 and 5.
        while (sender.credit() > 0 && m_sent < m_envelopes.size()) {
            const cfx::Envelope& envelope = m_envelopes.at(m_sent++);
            proton::message message;
            message.id(proton::message_id(envelope.uniqueId.toStdString()));
            message.subject(envelope.messageName.toStdString());
            message.content_type("application/json; charset=\"utf-8\"");
            message.durable(true);
            message.inferred(true); // binary as an AMQP data section, as CFX receivers read it
            message.body(proton::binary(envelope.json.toStdString()));
            // The delivery's tag is the envelope's place in the batch.
            const std::string tag = std::to_string(m_sent - 1);
            sender.send(message, proton::binary(tag));
        }
    }

    void on_tracker_accept(proton::tracker& tracker) override
    {
        const proton::binary tag = tracker.tag();
        const size_t index = std::strtoull(std::string(tag.begin(), tag.end()).c_str(), nullptr, 10);
        // Acceptances need not arrive in sending order, so each is matched by its tag. The mark
        // keeps a repeated one from being counted twice, which would end the run too early.
        if (index < m_acceptedAt.size() && !m_acceptedAt[index]) {
            m_acceptedAt[index] = true;
            ++m_accepted;
            // The limit is for a receiver that stops answering: each acceptance starts it again.
            m_deadline = std::chrono::steady_clock::now() + m_limit;
        }
        if (m_accepted == m_envelopes.size())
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
        // This also runs after our own close in end(). By then either all were accepted or a
        // failure was set, so no false reason is added.
        if (m_accepted < m_envelopes.size() && failure.isEmpty())
            failure = QStringLiteral("the receiver closed the connection");
        end(connection.container());
    }

    [[nodiscard]] bool delivered() const { return m_accepted == m_envelopes.size(); }
    // How many envelopes, from the first on, were accepted.
    [[nodiscard]] qsizetype acceptedPrefix() const
    {
        // Marks of true, false, true give 1: the third acceptance does not count, because the
        // second envelope is still missing before it.
        const auto first = std::find(m_acceptedAt.begin(), m_acceptedAt.end(), false);
        return qsizetype(first - m_acceptedAt.begin());
    }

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
        // A cancel or a passed deadline is noticed within about 100 ms. The captured references
        // hold because the container and the handler both live in send() until run() returns.
        container.schedule(proton::duration(100), [this, &container] { tick(container); });
    }

    void end(proton::container& container)
    {
        // Several events can lead here, and closing the connection brings on_connection_close()
        // back to this method; the flag makes later calls do nothing.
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
    std::vector<bool> m_acceptedAt;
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

QString RecordCfx::send(const QList<cfx::Envelope>& envelopes, qsizetype* accepted)
{
    if (accepted)
        *accepted = 0;
    // An IPv6 address needs brackets to keep its colons apart from the port's: ::1 with port 5672
    // becomes [::1]:5672.
    const QString host = m_url.host.contains(u':') ? QStringLiteral("[%1]").arg(m_url.host) : m_url.host;
    const QString where = QStringLiteral("%1:%2").arg(host).arg(m_url.port);
    SendHandler handler(where.toStdString(), m_url.path.toStdString(), envelopes, m_limit, m_cancelled);
    try {
        proton::container container(handler);
        container.run();
    } catch (const std::exception& error) {
        return QStringLiteral("the CFX receiver %1: %2").arg(where, QString::fromStdString(error.what()));
    }
    if (accepted)
        *accepted = handler.acceptedPrefix();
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

RecordCfx::Batch RecordCfx::deliverAll(const QList<QByteArray>& records)
{
    QList<cfx::Envelope> envelopes;
    QList<qsizetype> ends; // the envelopes through each record's own
    for (const QByteArray& record : records) {
        envelopes << cfx::runEnvelopes(record, m_station);
        ends << envelopes.size();
    }
    if (envelopes.isEmpty())
        return {records.size(), {}}; // no run of a board among them: nothing for CFX
    qsizetype accepted = 0;
    const QString failure = send(envelopes, &accepted);
    if (failure.isEmpty())
        return {records.size(), {}};
    // This counts the records whose own end is at or below the accepted count. For a run, a
    // refused board and a run, ends is 3, 3, 6: with 4 accepted, delivered is 2, and with 2
    // accepted it is 0.
    const qsizetype delivered = qsizetype(std::upper_bound(ends.begin(), ends.end(), accepted) - ends.begin());
    return {delivered, failure};
}

void RecordCfx::idle()
{
    const auto now = std::chrono::steady_clock::now();
    if (now < m_nextHeartbeat)
        return;
    // Moved on before the send, so a failed heartbeat waits for the next interval instead of being
    // tried again at each idle(). The time starts at the clock's epoch, so the first call sends at
    // once; it blocks until send() returns.
    m_nextHeartbeat = now + m_heartbeat;
    (void)send({cfx::heartbeat(m_station, int(m_heartbeat.count()))});
}

} // namespace bl4410
