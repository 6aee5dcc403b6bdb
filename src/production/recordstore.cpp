/*
 * Sends records on from the local log on a worker thread. wake() queues forwardNow(), which runs
 * the forwarder, stores the count still waiting and emits forwarded(). flush() has the same step
 * run and blocks until it ends. startRecordForwarding() builds the object, or gives null when an
 * argument is missing or the maker returns none.
 */
#include "recordstore.h"

#include <QFileInfo>

namespace bl4410 {

RecordForwarding::RecordForwarding(std::unique_ptr<RecordForwarder> forwarder, QObject* parent)
    : QObject(parent)
    , m_forwarder(std::move(forwarder))
    , m_location(m_forwarder->location())
    , m_worker(std::make_unique<BackgroundWorker>())
{
    wake();
}

RecordForwarding::~RecordForwarding()
{
    m_worker.reset();
}

void RecordForwarding::wake()
{
    // One forward queued at a time: it sends everything the log holds when it runs.
    if (m_pending.exchange(true))
        return;
    m_worker->post([this] { forwardNow(); });
}

void RecordForwarding::flush()
{
    m_worker->drain();
    m_worker->post([this] { forwardNow(); });
    m_worker->drain();
}

void RecordForwarding::forwardNow()
{
    // Cleared before the forward, not after: a record logged while it runs can then queue another
    // one instead of waiting unseen.
    m_pending = false;
    const std::optional<Failure> failure = m_forwarder->forward();
    m_waiting = m_forwarder->waiting();
    Q_EMIT forwarded(m_waiting.load(), failure ? failure->description : QString());
}

std::shared_ptr<RecordForwarding> startRecordForwarding(const RecordForwarderFactory& maker, const QString& logPath,
                                                        const QString& url)
{
    if (url.isEmpty() || logPath.isEmpty() || !maker)
        return nullptr;
    std::unique_ptr<RecordForwarder> forwarder = maker(QFileInfo(logPath).absoluteFilePath(), url);
    if (!forwarder)
        return nullptr;
    return std::make_shared<RecordForwarding>(std::move(forwarder));
}

QString recordsWaitingText(qint64 waiting)
{
    if (waiting <= 0)
        return {};
    return waiting == 1 ? QStringLiteral("1 record waiting for the line database")
                        : QStringLiteral("%1 records waiting for the line database").arg(waiting);
}

} // namespace bl4410
