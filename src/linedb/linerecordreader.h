#pragma once

#include "linedb/lineconnection.h"

#include <QByteArray>
#include <QByteArrayView>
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

// Reads the records the stations sent to the line database, each handed over as the server sends
// it (never the whole table gathered in one answer, neither here nor on the server), with the job
// and the period asked for in the query's bound parameters. After a first read, each read brings
// the records received since the one before, and a margin before that for senders whose
// transaction was still open then: a record may come twice, never not at all, and its id tells it
// apart.
class LineRecordReader {
public:
    // How far back each later read looks before the one before began.
    static constexpr int OverlapSeconds = 600;

    LineRecordReader(StoreUrl url, LineRecordQuery query);

    // The record's id in the database and its line as the station's log holds it.
    using Take = std::function<void(QByteArrayView id, QByteArrayView body)>;
    // Every record again when `fromStart`. Refused unless the tables are of this program's version.
    [[nodiscard]] std::optional<Failure> read(bool fromStart, const Take& take);

    [[nodiscard]] const StoreUrl& url() const { return m_connection.url(); }

private:
    LineConnection m_connection;
    LineRecordQuery m_query;
    QByteArray m_receivedFrom; // the server's time: records received from then on; null: all
};

} // namespace bl4410
