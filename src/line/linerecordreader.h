#pragma once

#include "line/lineconnection.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace bl4410 {

// Which records of the line database to read. Times are UTC milliseconds; `until` is not included.
struct LineRecordQuery {
    QString job; // empty: every job's and none's
    std::optional<qint64> sinceMs;
    std::optional<qint64> untilMs;
};

// Reads the records the stations sent to the line database, in pieces through a server-side
// cursor (never the whole table in one answer), with the job and the period asked for in the
// query's bound parameters. After a first read, each read brings the records received since the
// one before, and a margin before that for senders whose transaction was still open then: a
// record may come twice, never not at all, and its id tells it apart.
class LineRecordReader {
public:
    // Rows a FETCH brings: a piece of about four megabytes of records, so a month of records takes
    // a few hundred round trips, not thousands (each one waits on a busy server's scheduling).
    static constexpr int RowsPerFetch = 5000;
    // How far back each later read looks before the one before began.
    static constexpr int OverlapSeconds = 600;

    LineRecordReader(StoreUrl url, LineRecordQuery query);

    // The record's id in the database and its line as the station's log holds it.
    using Take = std::function<void(const QByteArray& id, const QByteArray& body)>;
    // Every record again when `fromStart`. Refused unless the tables are of this program's version.
    [[nodiscard]] std::optional<Failure> read(bool fromStart, const Take& take);

    [[nodiscard]] const StoreUrl& url() const { return m_connection.url(); }

private:
    LineConnection m_connection;
    LineRecordQuery m_query;
    QByteArray m_receivedFrom; // the server's time: records received from then on; null: all
};

} // namespace bl4410
