#pragma once

#include "line/lineconnection.h"
#include "production/recordreader.h"
#include "production/recordstore.h"

#include <QMutex>

#include <chrono>

namespace bl4410 {

// Sends a production log's records to the line database, oldest first, each by its "id" (a
// record already there is not added twice). How far the log went is a byte offset in a cursor
// file beside it (LOG.forwarded), written with fsync only after the records up to it are
// committed: a kill between the commit and the cursor sends those records again, and the id
// keeps them once. Programs appending to one log take turns under the cursor file's lock.
class LineRecordForwarder final : public RecordForwarder {
public:
    LineRecordForwarder(QString logPath, StoreUrl url, QString urlText);

    std::optional<Failure> forward() override;
    [[nodiscard]] qint64 waiting() const override;
    [[nodiscard]] QString location() const override { return m_urlText; }

    [[nodiscard]] static QString cursorPath(const QString& logPath);

private:
    [[nodiscard]] std::optional<Failure> forwardLocked(int cursor);

    QString m_logPath;
    QString m_urlText;
    LineConnection m_connection;
    RecordReader m_reader; // under m_mutex
    mutable QMutex m_mutex;
    qint64 m_waiting = 0;
    bool m_schemaChecked = false;
    std::chrono::steady_clock::time_point m_restUntil{};
};

// Installs the line database's stores behind the production layer's interfaces: a job's
// `serial_store` and a `record_store`. Called once by each program at its start.
void installLineStores();

} // namespace bl4410
