#pragma once

// How long a thread's queued input waits before the thread gets to it, and a line database that
// never answers. Header-only; Qt Core and Network.
//
// InputLatencyProbe posts an event to the main thread every few milliseconds from a thread of its
// own and notes how long each waited in the queue: a window's thread held by a blocking call (a
// database that does not answer, a file lock) shows as one long wait, as a key press would.
//
// SilentServer listens on 127.0.0.1 and accepts every connection but never sends a byte: what a
// PostgreSQL server that hangs looks like to libpq.

#include <QCoreApplication>
#include <QEvent>
#include <QHostAddress>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace bl4410::test {

class InputLatencyProbe : public QObject {
public:
    using Clock = std::chrono::steady_clock;

    explicit InputLatencyProbe(std::chrono::milliseconds interval = std::chrono::milliseconds(5))
        : m_interval(interval)
        , m_thread([this] { post(); })
    {
    }
    ~InputLatencyProbe() override
    {
        {
            std::lock_guard guard(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        m_thread.join();
        QCoreApplication::removePostedEvents(this);
    }

    // The longest any probe waited since the last reset, and how many were handled.
    [[nodiscard]] std::chrono::milliseconds worst() const { return std::chrono::milliseconds(m_worstMs.load()); }
    [[nodiscard]] int handled() const { return m_handled.load(); }
    void reset()
    {
        m_worstMs = 0;
        m_handled = 0;
    }

protected:
    bool event(QEvent* event) override
    {
        if (event->type() != probeType())
            return QObject::event(event);
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
            Clock::now() - static_cast<const Probe*>(event)->posted);
        m_worstMs = std::max<qint64>(m_worstMs.load(), waited.count());
        ++m_handled;
        m_inFlight = false;
        return true;
    }

private:
    struct Probe : QEvent {
        explicit Probe(Clock::time_point at)
            : QEvent(probeType())
            , posted(at)
        {
        }
        Clock::time_point posted;
    };
    static QEvent::Type probeType()
    {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }
    void post()
    {
        std::unique_lock lock(m_mutex);
        while (!m_stopping) {
            // One probe in the queue at a time: a held thread shows as one long wait, not as a
            // pile of probes that each look short once it is free.
            if (!m_inFlight.exchange(true))
                QCoreApplication::postEvent(this, new Probe(Clock::now()));
            m_wake.wait_for(lock, m_interval);
        }
    }

    std::chrono::milliseconds m_interval;
    std::atomic<qint64> m_worstMs{0};
    std::atomic<int> m_handled{0};
    std::atomic<bool> m_inFlight{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::thread m_thread; // last: starts once the members above are there
};

class SilentServer {
public:
    SilentServer()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                m_held << socket; // kept open, never read, never answered
        });
    }
    [[nodiscard]] bool listening() const { return m_server.isListening(); }
    [[nodiscard]] QString url() const
    {
        return QStringLiteral("postgresql://127.0.0.1:%1/line").arg(m_server.serverPort());
    }

private:
    QTcpServer m_server;
    QList<QTcpSocket*> m_held; // children of the server
};

} // namespace bl4410::test
