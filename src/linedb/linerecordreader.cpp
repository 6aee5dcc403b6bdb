#include "linerecordreader.h"

#include <QDateTime>

namespace bl4410 {

namespace {

QByteArray utcText(const std::optional<qint64>& ms)
{
    if (!ms)
        return {};
    return QDateTime::fromMSecsSinceEpoch(*ms, Qt::UTC).toString(Qt::ISODateWithMs).toUtf8();
}

} // namespace

LineRecordReader::LineRecordReader(StoreUrl url, LineRecordQuery query)
    : m_connection(std::move(url))
    , m_query(std::move(query))
{
}

std::optional<Failure> LineRecordReader::read(bool fromStart, const Take& take)
{
    if (fromStart)
        m_receivedFrom.clear();
    if (auto failure = m_connection.connect())
        return failure;
    if (auto failure = checkLineSchema(m_connection))
        return failure;
    QByteArray next;
    auto failure = m_connection.transaction([&]() -> std::optional<Failure> {
        // The rows come as the server reads them, in one statement: its limit is on each row's
        // wait (kept by the connection), not on the gigabyte of a month.
        if (auto set = m_connection.exec("SET LOCAL statement_timeout = 0").failure)
            return set;
        // The snapshot sees what was committed before it; a sender's rows carry the time its
        // transaction began, so the next read looks back past this one's start by the margin.
        const LineResult now =
            m_connection.exec("SELECT now() - make_interval(secs => $1)", {QByteArray::number(OverlapSeconds)});
        if (now.failure)
            return now.failure;
        next = now.rows.value(0).value(0);
        const QByteArray job = m_query.job.isEmpty() ? QByteArray() : m_query.job.toUtf8();
        return m_connection.eachRow("SELECT id, body FROM bl4410_records "
                                    "WHERE ($1::text IS NULL OR job = $1::text) "
                                    "AND ($2::timestamptz IS NULL OR time >= $2::timestamptz) "
                                    "AND ($3::timestamptz IS NULL OR time < $3::timestamptz) "
                                    "AND ($4::timestamptz IS NULL OR received >= $4::timestamptz)",
                                    {job, utcText(m_query.sinceMs), utcText(m_query.untilMs), m_receivedFrom},
                                    [&](const QByteArrayView* row) { take(row[0], row[1]); });
    });
    if (failure)
        return failure;
    m_receivedFrom = next;
    return std::nullopt;
}

} // namespace bl4410
