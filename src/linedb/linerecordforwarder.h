#pragma once

#include "linedb/lineconnection.h"
#include "production/logcursor.h"
#include "production/recordreader.h"
#include "production/recordstore.h"

#include <QMutex>

#include <chrono>

namespace bl4410 {

// Sends a production log's records to the line database, oldest first, each by its "id" (a
// record already there is not added twice). How far the log went is a LogCursor beside it
// (LOG.forwarded), moved only after the records up to it are committed: a kill between the commit
// and the cursor sends those records again, and the id keeps them once.
class LineRecordForwarder final : public RecordForwarder {
public:
    LineRecordForwarder(QString logPath, StoreUrl url, QString urlText);

    std::optional<Failure> forward() override;
    [[nodiscard]] qint64 waiting() const override;
    [[nodiscard]] QString location() const override { return m_urlText; }

    [[nodiscard]] static QString cursorPath(const QString& logPath);

private:
    [[nodiscard]] std::optional<Failure> forwardLocked(LogCursor& cursor);

    QString m_logPath;
    QString m_urlText;
    LineConnection m_connection;
    RecordReader m_reader; // under m_mutex
    mutable QMutex m_mutex;
    qint64 m_waiting = 0;
    bool m_schemaChecked = false;
    std::chrono::steady_clock::time_point m_restUntil{};
};

// The line database's stores behind the production layer's interfaces, for a program's services:
// the maker of a job's `serial_store` and of a log's forwarder to a `record_store`.
[[nodiscard]] SerialStoreFactory lineSerialStores();
[[nodiscard]] RecordForwarderFactory lineRecordForwarders();

} // namespace bl4410
