#pragma once

#include "core/failure.h"
#include "production/backgroundworker.h"
#include "production/jobservices.h"

#include <QObject>

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace bl4410 {

// Records also kept somewhere else than the local production log: the log stays the record of
// truth (every record is on its disk first) and a forwarder sends what it holds on, oldest first,
// keeping on the disk how far it got, so a record waits in the log, never in memory only.
class RecordForwarder {
public:
    virtual ~RecordForwarder() = default;

    // Sends the records that wait, oldest first; a failure says why they still wait. Several
    // programs forwarding one log take turns.
    virtual std::optional<Failure> forward() = 0;
    // Records in the log not yet forwarded, as counted at the last forward().
    [[nodiscard]] virtual qint64 waiting() const = 0;
    [[nodiscard]] virtual QString location() const = 0;
};

// A log's forwarder on a worker thread of its own: woken after each record is on the disk (and
// once at its start, so records a killed program left waiting go now), it sends them while the
// front end goes on; nothing that appends or reads the count ever waits for the store.
class RecordForwarding : public QObject {
    Q_OBJECT
public:
    explicit RecordForwarding(std::unique_ptr<RecordForwarder> forwarder, QObject* parent = nullptr);
    ~RecordForwarding() override; // waits for a forward under way (each is bounded by the store's limits)

    // Any thread: forward what waits, soon.
    void wake();
    // Forwards what waits now and returns when done (the command line, before it says what waits).
    void flush();
    // Records waiting, as last counted; never blocks.
    [[nodiscard]] qint64 waiting() const { return m_waiting.load(); }
    [[nodiscard]] QString location() const { return m_location; }

Q_SIGNALS:
    // From the worker thread, after each forward: records still waiting and why (empty: none).
    void forwarded(qint64 waiting, const QString& failure);

private:
    void forwardNow();

    std::unique_ptr<RecordForwarder> m_forwarder;
    QString m_location;
    std::atomic<qint64> m_waiting{0};
    std::atomic<bool> m_pending{false};
    std::unique_ptr<BackgroundWorker> m_worker; // last: stopped before the forwarder goes
};

// The forwarding of `logPath` to `url` through the station's maker; none for an empty log or URL,
// without a maker, or for a URL the maker refuses.
[[nodiscard]] std::shared_ptr<RecordForwarding> startRecordForwarding(const RecordForwarderFactory& maker,
                                                                      const QString& logPath, const QString& url);

// "12 records waiting for the line database"; empty for none.
[[nodiscard]] QString recordsWaitingText(qint64 waiting);

} // namespace bl4410
