#pragma once

#include "core/failure.h"

#include <QString>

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

// Makes the forwarder of a production log to the store a `record_store` URL names. The layer
// that reaches the store installs it once at program start.
using RecordForwarderMaker = std::function<std::unique_ptr<RecordForwarder>(const QString& logPath, const QString& url)>;
void installRecordForwarder(RecordForwarderMaker maker);

// The forwarder of `logPath` to `url`, shared by every run that appends to that log in this
// program; forwards once at once (records a killed program left waiting go now). None for an
// empty URL or when no maker is installed.
std::shared_ptr<RecordForwarder> startRecordForwarding(const QString& logPath, const QString& url);
// What appendProductionRecord() calls after each record is on the disk: forwards the log's
// records when a forwarder was started for it; the failure (records wait) is not the run's.
void forwardRecords(const QString& logPath);
// Records waiting in `logPath` for the line database, as last counted; 0 without forwarding.
[[nodiscard]] qint64 recordsWaiting(const QString& logPath);

// "12 records waiting for the line database"; empty for none.
[[nodiscard]] QString recordsWaitingText(qint64 waiting);

} // namespace bl4410
