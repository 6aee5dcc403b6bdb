/*
 * Moves the unsent part of a station's record log into PostgreSQL tables, batch by batch.
 * forward() takes the mutex, opens the cursor and passes it to forwardLocked, which reads the
 * lines still to go, turns them into rows with rowOf, inserts a batch in one transaction and only
 * then advances the cursor by that batch's bytes. A failure starts a short rest and makes the next
 * attempt connect and check the schema afresh. The two factories at the end hand out this class
 * and LineSerialStore behind the production layer's interfaces.
 */
#include "linerecordforwarder.h"

#include "linedb/lineserialstore.h"
#include "production/logcursor.h"
#include "production/recordreader.h"

#include <QCryptographicHash>

namespace bl4410 {

namespace {

// Records sent in one transaction.
constexpr int RecordsPerCommit = 200;
// Until this has passed, forwardLocked answers with LineUnreachable without touching the server.
constexpr auto RestAfterFailure = std::chrono::seconds(5);

// Station, job and time may stay empty and then become SQL NULL through NULLIF; id is filled in
// any case, since the insert's conflict rule rests on it.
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
        // The record's fields are views, so they are copied into bytes the row owns and keeps
        // after parse returns.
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
    // forward() holds this mutex for its whole run, so a call here can wait while batches are on
    // their way.
    QMutexLocker guard(&m_mutex);
    return m_waiting;
}

std::optional<Failure> LineRecordForwarder::forward()
{
    QMutexLocker guard(&m_mutex);
    LogCursor cursor;
    if (std::optional<Failure> failure = cursor.open(cursorPath(m_logPath)))
        return failure;
    return forwardLocked(cursor);
}

std::optional<Failure> LineRecordForwarder::forwardLocked(LogCursor& cursor)
{
    QList<QByteArray> lines;
    if (std::optional<Failure> failure = cursor.readLines(m_logPath, lines)) {
        m_waiting = 0;
        return failure;
    }
    // Counted before the rest is looked at, so waiting() stays current while the server is left
    // alone.
    m_waiting = LogCursor::recordCount(lines);
    if (m_waiting == 0)
        return std::nullopt;
    if (std::chrono::steady_clock::now() < m_restUntil)
        return Failure{LineUnreachable,
                       QStringLiteral("the line database %1 did not answer a moment ago").arg(m_urlText)};
    std::optional<Failure> failure;
    if (!m_schemaChecked) {
        failure = m_connection.connect();
        if (!failure)
            failure = checkLineSchema(m_connection);
        m_schemaChecked = !failure;
    }
    qsizetype next = 0;
    while (!failure && next < lines.size()) {
        // 450 lines go as 0 to 199, 200 to 399 and 400 to 449; a failure in the third leaves the
        // first two sent.
        const qsizetype end = std::min<qsizetype>(lines.size(), next + RecordsPerCommit);
        qint64 sentBytes = 0;
        failure = m_connection.transaction([&]() -> std::optional<Failure> {
            for (qsizetype i = next; i < end; ++i) {
                const QByteArray& line = lines.at(i);
                // The cursor moves by bytes, so the line feed counts, and so does a blank line
                // that is not inserted: lines of 120 and 0 bytes make 121 + 1 = 122.
                sentBytes += line.size() + 1;
                if (line.trimmed().isEmpty())
                    continue;
                const RecordRow row = rowOf(m_reader, line);
                if (auto failed = m_connection
                                      .exec("INSERT INTO bl4410_records (id, station, job, time, body) VALUES ($1, "
                                            "NULLIF($2, ''), NULLIF($3, ''), NULLIF($4, '')::timestamptz, $5) ON "
                                            "CONFLICT (id) DO NOTHING",
                                            {row.id, row.station, row.job, row.time, line})
                                      .failure)
                    return failed;
            }
            // The batch's last line names the station whose contact time is renewed; without a
            // station there, the table is left alone.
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
        if ((failure = cursor.advance(sentBytes)))
            break;
        for (qsizetype i = next; i < end; ++i) {
            if (!lines.at(i).trimmed().isEmpty())
                --m_waiting;
        }
        next = end;
    }
    // Success sets the clock's zero point, which is long past and so means no rest.
    m_restUntil =
        failure ? std::chrono::steady_clock::now() + RestAfterFailure : std::chrono::steady_clock::time_point{};
    // The connection may be to blame, so the next attempt connects and checks the tables again.
    if (failure)
        m_schemaChecked = false;
    return failure;
}

SerialStoreFactory lineSerialStores()
{
    return [](const ProductionJob& job) -> std::unique_ptr<SerialStore> {
        const StoreUrlParse parsed = parseStoreUrl(job.serialStore);
        return std::make_unique<LineSerialStore>(job, *parsed.url,
                                                 LineSerialStore::defaultJournalPath(job, job.serialStore));
    };
}

RecordForwarderFactory lineRecordForwarders()
{
    return [](const QString& logPath, const QString& url) -> std::unique_ptr<RecordForwarder> {
        const StoreUrlParse parsed = parseStoreUrl(url);
        // A URL that does not parse gives a null pointer, which the caller has to test for.
        if (!parsed.url)
            return nullptr;
        return std::make_unique<LineRecordForwarder>(logPath, *parsed.url, url);
    };
}

} // namespace bl4410
