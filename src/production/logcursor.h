#pragma once

#include "core/failure.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace bl4410 {

// How far one destination has taken a production log: a cursor file beside the log holding the
// byte offset of the first line not yet delivered, followed by when the last record went and the
// last failure. The offset is written with fsync only after the records before it are delivered:
// a kill between a delivery and the cursor delivers those records once more, never none. Programs
// delivering one log to one destination take turns under the cursor file's lock, held from open()
// until the cursor is closed.
class LogCursor {
public:
    LogCursor() = default;
    ~LogCursor();
    LogCursor(const LogCursor&) = delete;
    LogCursor& operator=(const LogCursor&) = delete;

    // Opens (creating) and locks the cursor file, and reads what it holds.
    [[nodiscard]] std::optional<Failure> open(const QString& cursorPath);
    void close();

    // The whole lines of `logPath` past the offset, with their line ends cut off; a line being
    // appended right now is left for later. A log shorter than the offset was made anew: its lines
    // are read from its start. A log that is not there has none.
    [[nodiscard]] std::optional<Failure> readLines(const QString& logPath, QList<QByteArray>& lines);
    // Moves the offset past `bytes` more bytes (lines and their ends), on the disk when this returns;
    // with `delivered` the time of the last delivery becomes now and the last failure is cleared.
    [[nodiscard]] std::optional<Failure> advance(qint64 bytes, bool delivered = true);
    // Keeps why the records still wait (and when), on the disk.
    [[nodiscard]] std::optional<Failure> noteFailure(const QString& reason);

    [[nodiscard]] qint64 offset() const { return m_offset; }
    [[nodiscard]] const QDateTime& lastDelivery() const { return m_lastDelivery; }
    [[nodiscard]] const QDateTime& lastFailureTime() const { return m_lastFailureTime; }
    [[nodiscard]] const QString& lastFailure() const { return m_lastFailure; }

    // Lines that hold a record (not blank).
    [[nodiscard]] static qint64 recordCount(const QList<QByteArray>& lines);

private:
    [[nodiscard]] std::optional<Failure> write();

    QString m_path;
    int m_fd = -1;
    qint64 m_offset = 0;
    QDateTime m_lastDelivery;
    QDateTime m_lastFailureTime;
    QString m_lastFailure;
};

} // namespace bl4410
