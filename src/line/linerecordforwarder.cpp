/*
 * Copies new lines of a log file into the database and remembers on disk how far it got. A call to
 * forward takes the mutex, then the cursor file's lock, reads whole lines past the saved offset
 * and sends them in batches; after a batch commits, the offset is written and synced before the
 * next one starts. Failures start a short rest during which the server is not tried. The last
 * function registers factories that build these objects from a job or an address.
 */
#include "linerecordforwarder.h"

#include "line/lineserialstore.h"
#include "production/journalfile.h"
#include "production/recordreader.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bl4410 {

namespace {

// Records sent in one transaction.
constexpr int RecordsPerCommit = 200;
constexpr auto RestAfterFailure = std::chrono::seconds(5);
// 19 characters for the number, enough for the largest qint64, and a newline.
constexpr qint64 CursorBytes = 20;

using journal::readAt;
using journal::systemFailure;

struct RecordRow {
    QByteArray id;
    QByteArray station;
    QByteArray job;
    QByteArray time;
};

// The columns the database keeps a line under, by the one record reader; a line that is not a
// record goes with its id (its hash) alone.
RecordRow rowOf(RecordReader& reader, const QByteArray& line)
{
    RecordRow row;
    reader.parse(line, 1, [&](const RecordLine& record) {
        // Makes copies, so the row does not depend on the reader's or the line's memory.
        const auto bytes = [](std::string_view text) { return QByteArray(text.data(), qsizetype(text.size())); };
        row.id = bytes(record.id);
        row.station = bytes(record.station);
        row.job = bytes(record.job);
        // An event's time, a record's start: only a valid one goes in the time column.
        if (record.startMs)
            row.time = bytes(record.start);
    });
    // A record from before records carried ids: the hash of its line stands for one.
    if (row.id.isEmpty())
        row.id = "sha256:" + QCryptographicHash::hash(line, QCryptographicHash::Sha256).toHex();
    return row;
}

} // namespace

LineRecordForwarder::LineRecordForwarder(QString logPath, StoreUrl url, QString urlText)
    : m_logPath(std::move(logPath))
    , m_urlText(std::move(urlText))
    , m_connection(std::move(url))
{
}

QString LineRecordForwarder::cursorPath(const QString& logPath)
{
    return logPath + QStringLiteral(".forwarded");
}

qint64 LineRecordForwarder::waiting() const
{
    // Waits while a forward is running. The count is the one the latest forward left, not a fresh
    // look at the log.
    QMutexLocker guard(&m_mutex);
    return m_waiting;
}

std::optional<Failure> LineRecordForwarder::forward()
{
    // The mutex orders threads using this object; the file lock below orders separate programs.
    QMutexLocker guard(&m_mutex);
    const QString path = cursorPath(m_logPath);
    // Opened without O_TRUNC, since the old offset is still needed, and O_NOFOLLOW makes a
    // symbolic link here an error.
    const int cursor = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (cursor < 0)
        return systemFailure(errno, QDir::toNativeSeparators(path));
    std::optional<Failure> failure;
    // A signal can interrupt the wait, which is no failure, so it is tried again.
    while (::flock(cursor, LOCK_EX) != 0) {
        if (errno != EINTR) {
            failure = systemFailure(errno, QDir::toNativeSeparators(path));
            break;
        }
    }
    if (!failure) {
        failure = forwardLocked(cursor);
        ::flock(cursor, LOCK_UN);
    }
    ::close(cursor);
    return failure;
}

std::optional<Failure> LineRecordForwarder::forwardLocked(int cursor)
{
    const QString path = cursorPath(m_logPath);
    QByteArray offsetText(CursorBytes, '\0');
    struct stat cursorInfo {};
    qint64 offset = 0;
    // A new or short cursor file leaves the offset at 0 and the log is sent from its start; the
    // ids keep repeated records from being added twice.
    if (::fstat(cursor, &cursorInfo) == 0 && cursorInfo.st_size >= CursorBytes && readAt(cursor, offsetText, 0))
        offset = offsetText.trimmed().toLongLong();
    const int log = ::open(QFile::encodeName(m_logPath).constData(), O_RDONLY | O_CLOEXEC);
    if (log < 0) {
        m_waiting = 0;
        // No log yet means nothing to send, which is success.
        return errno == ENOENT ? std::nullopt : std::optional(systemFailure(errno, QDir::toNativeSeparators(m_logPath)));
    }
    struct stat info {};
    QByteArray rest;
    if (::fstat(log, &info) == 0) {
        // A log made anew (shorter than what was sent): its records are sent from its start; the ids
        // keep the ones already there once.
        if (info.st_size < offset)
            offset = 0;
        rest.resize(qsizetype(info.st_size - offset));
        if (!readAt(log, rest, offset))
            rest.clear();
    }
    ::close(log);
    // Whole lines only: one being appended right now goes at the next forward.
    rest.truncate(rest.lastIndexOf('\n') + 1);
    // The text ends in a newline, so the split leaves an empty last piece: "a\nb\n" gives "a", "b"
    // and "". An empty text gives one empty piece, so there is one to remove in that case too.
    QList<QByteArray> lines = rest.split('\n');
    lines.removeLast();
    m_waiting = 0;
    for (const QByteArray& line : lines) {
        if (!line.trimmed().isEmpty())
            ++m_waiting;
    }
    if (m_waiting == 0)
        return std::nullopt;
    // Comes after the count, so waiting() stays current during the rest. 7001 repeats
    // LineUnreachable, which is private to lineconnection.cpp; the two must stay equal.
    if (std::chrono::steady_clock::now() < m_restUntil)
        return Failure{7001, QStringLiteral("the line database %1 did not answer a moment ago").arg(m_urlText)};
    std::optional<Failure> failure;
    // Checked once and then remembered until a failure, so ordinary calls skip these queries.
    if (!m_schemaChecked) {
        failure = m_connection.connect();
        if (!failure)
            failure = checkLineSchema(m_connection);
        m_schemaChecked = !failure;
    }
    // With 450 lines the batches are 200, 200 and 50, and the cursor is saved after each, so a
    // failure in the third keeps the first two.
    qsizetype next = 0;
    while (!failure && next < lines.size()) {
        const qsizetype end = std::min<qsizetype>(lines.size(), next + RecordsPerCommit);
        qint64 sentBytes = 0;
        failure = m_connection.transaction([&]() -> std::optional<Failure> {
            for (qsizetype i = next; i < end; ++i) {
                const QByteArray& line = lines.at(i);
                // One more for the newline the split removed. Blank lines count as well, or the
                // offset would drift away from the line starts.
                sentBytes += line.size() + 1;
                if (line.trimmed().isEmpty())
                    continue;
                const RecordRow row = rowOf(m_reader, line);
                // NULLIF turns an empty text into NULL before the cast, because an empty text is
                // not a valid timestamptz and would fail the whole batch.
                if (auto failed = m_connection
                                      .exec("INSERT INTO bl4410_records (id, station, job, time, body) VALUES ($1, "
                                            "NULLIF($2, ''), NULLIF($3, ''), NULLIF($4, '')::timestamptz, $5) ON "
                                            "CONFLICT (id) DO NOTHING",
                                            {row.id, row.station, row.job, row.time, line})
                                      .failure)
                    return failed;
            }
            // The batch's last line names the station whose contact time is renewed. Without a
            // station there, the records are still committed.
            const QByteArray station = rowOf(m_reader, lines.at(end - 1)).station;
            if (station.isEmpty())
                return std::nullopt;
            return m_connection
                .exec("INSERT INTO bl4410_stations (name, last_contact) VALUES ($1, now()) ON CONFLICT (name) DO "
                      "UPDATE SET last_contact = now()",
                      {station})
                .failure;
        });
        if (failure)
            break;
        // Committed: now the cursor moves past them, on the disk.
        offset += sentBytes;
        // The fixed width lets one write replace the old text completely: 1234 becomes 15 spaces,
        // the four digits and a newline, 20 bytes.
        const QByteArray text = QByteArray::number(offset).rightJustified(CursorBytes - 1, ' ') + '\n';
        if (::pwrite(cursor, text.constData(), size_t(text.size()), 0) != text.size() || ::fsync(cursor) != 0) {
            failure = systemFailure(errno, QDir::toNativeSeparators(path));
            break;
        }
        // Lowered after the cursor is on disk, so a failed batch remains in the count.
        for (qsizetype i = next; i < end; ++i) {
            if (!lines.at(i).trimmed().isEmpty())
                --m_waiting;
        }
        next = end;
    }
    // Success ends the rest and a failure starts 5 seconds of it. Calls refused during the rest
    // returned earlier and do not lengthen it.
    m_restUntil = failure ? std::chrono::steady_clock::now() + RestAfterFailure : std::chrono::steady_clock::time_point{};
    // The next attempt may meet a server whose tables have changed, so they are checked again.
    if (failure)
        m_schemaChecked = false;
    return failure;
}

void installLineStores()
{
    installServerSerialStore([](const ProductionJob& job) -> std::unique_ptr<SerialStore> {
        const StoreUrlParse parsed = parseStoreUrl(job.serialStore);
        return std::make_unique<LineSerialStore>(job, *parsed.url,
                                                 LineSerialStore::defaultJournalPath(job, job.serialStore));
    });
    installRecordForwarder([](const QString& logPath, const QString& url) -> std::unique_ptr<RecordForwarder> {
        const StoreUrlParse parsed = parseStoreUrl(url);
        // An address that does not parse gives no forwarder, which the caller sees as a null
        // pointer.
        if (!parsed.url)
            return nullptr;
        return std::make_unique<LineRecordForwarder>(logPath, *parsed.url, url);
    });
}

} // namespace bl4410
