#include "recordstore.h"

#include <QFileInfo>
#include <QMutex>

#include <map>

namespace bl4410 {

namespace {

struct Forwarding {
    QMutex mutex;
    RecordForwarderMaker maker;
    std::map<QString, std::shared_ptr<RecordForwarder>> byLog; // absolute log path
};

Forwarding& forwarding()
{
    static Forwarding state;
    return state;
}

QString key(const QString& logPath)
{
    return QFileInfo(logPath).absoluteFilePath();
}

std::shared_ptr<RecordForwarder> forwarderOf(const QString& logPath)
{
    Forwarding& state = forwarding();
    QMutexLocker guard(&state.mutex);
    const auto found = state.byLog.find(key(logPath));
    return found == state.byLog.end() ? nullptr : found->second;
}

} // namespace

void installRecordForwarder(RecordForwarderMaker maker)
{
    Forwarding& state = forwarding();
    QMutexLocker guard(&state.mutex);
    state.maker = std::move(maker);
}

std::shared_ptr<RecordForwarder> startRecordForwarding(const QString& logPath, const QString& url)
{
    if (url.isEmpty() || logPath.isEmpty())
        return nullptr;
    std::shared_ptr<RecordForwarder> forwarder;
    {
        Forwarding& state = forwarding();
        QMutexLocker guard(&state.mutex);
        if (!state.maker)
            return nullptr;
        auto& slot = state.byLog[key(logPath)];
        if (!slot || slot->location() != url)
            slot = state.maker(key(logPath), url);
        forwarder = slot;
    }
    if (forwarder)
        (void)forwarder->forward();
    return forwarder;
}

void forwardRecords(const QString& logPath)
{
    if (const std::shared_ptr<RecordForwarder> forwarder = forwarderOf(logPath))
        (void)forwarder->forward();
}

qint64 recordsWaiting(const QString& logPath)
{
    const std::shared_ptr<RecordForwarder> forwarder = forwarderOf(logPath);
    return forwarder ? forwarder->waiting() : 0;
}

QString recordsWaitingText(qint64 waiting)
{
    if (waiting <= 0)
        return {};
    return waiting == 1 ? QStringLiteral("1 record waiting for the line database")
                        : QStringLiteral("%1 records waiting for the line database").arg(waiting);
}

} // namespace bl4410
