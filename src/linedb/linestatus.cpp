/*
 * Builds a plain-text report of the line database: how many numbers each job has left, what each
 * station holds or has used, and when each station last made contact. One call runs three queries
 * in turn over the caller's connection, after connecting and checking the tables. The per-station
 * rows are summed in a map keyed by job and station, then printed beneath their job. The first
 * failure ends the call and is returned in the status in place of a report.
 */
#include "linestatus.h"

#include "production/serialburn.h"
#include "production/serialjournal.h"

#include <map>

namespace bl4410 {

namespace {

// Padded after decoding, so a name with multi-byte characters still lines up. A text longer than
// the width is kept whole and pushes the later columns right.
QString column(const QByteArray& text, int width)
{
    return QString::fromUtf8(text).leftJustified(width);
}

} // namespace

LineStatus lineStatus(LineConnection& connection)
{
    LineStatus status;
    if ((status.failure = connection.connect()) || (status.failure = checkLineSchema(connection)))
        return status;
    // Whole numbers: div() keeps the count of a range of numeric(39) bounds free of a fraction.
    const LineResult jobs = connection.exec(
        "SELECT j.name, j.first::text, j.last::text, j.step::text, "
        "(div(j.last - j.first, j.step) + 1 - j.next_index + "
        " (SELECT count(*) FROM bl4410_numbers f WHERE f.job = j.name AND f.state = 'free'))::numeric(39)::text, "
        "COALESCE(j.reuse_failed, false) FROM bl4410_jobs j ORDER BY j.name");
    if ((status.failure = jobs.failure))
        return status;
    // Free rows are left out here because the first query already counts them as left. Rows
    // without a station are shown under '-'.
    const LineResult perStation =
        connection.exec("SELECT job, COALESCE(station, '-'), state, board_may_hold, count(*)::text FROM bl4410_numbers "
                        "WHERE state <> 'free' GROUP BY job, station, state, board_may_hold ORDER BY job, station");
    if ((status.failure = perStation.failure))
        return status;
    // Burnt as every store counts it (numberFate), under the job's own `serial_failed` policy: a
    // number a station hands out again stays in its lease, so the server's failed rows are burnt
    // unless no line carried them.
    struct StationNumbers {
        SerialNumber held = 0; // leased and not settled: in the station's lease, or on a board being programmed
        SerialNumber programmed = 0;
        SerialNumber failed = 0;
        // Overlaps the other counts: a burnt number is also counted under its own state, so the
        // columns do not add up to a total.
        SerialNumber burnt = 0;
    };
    std::map<std::pair<QByteArray, QByteArray>, StationNumbers> stationNumbers;
    std::map<QByteArray, bool> reuse;
    for (const auto& job : jobs.rows)
        reuse[job.value(0)] = job.value(5) == "t";
    // One station can have two rows for the same state, one for each value of board_may_hold, so
    // counts are added and not assigned: failed rows of 3 and 2 give 5.
    for (const auto& row : perStation.rows) {
        StationNumbers& numbers = stationNumbers[{row.value(0), row.value(1)}];
        const SerialNumber n = parseSerial(row.value(4)).value_or(0);
        const QByteArray& state = row.value(2);
        if (state == "leased")
            numbers.held += n;
        else if (state == "programmed")
            numbers.programmed += n;
        else if (state == "failed")
            numbers.failed += n;
        if (const std::optional<SerialState> settled = serialStateNamed(state)) {
            if (numberBurnt({*settled, row.value(3) == "t", false}, reuse[row.value(0)]))
                numbers.burnt += n;
        }
    }
    const LineResult stations = connection.exec(
        "SELECT s.name, to_char(s.last_contact AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI:SS') || ' UTC', "
        "(SELECT count(*) FROM bl4410_records r WHERE r.station = s.name) FROM bl4410_stations s ORDER BY s.name");
    if ((status.failure = stations.failure))
        return status;
    // The text is begun only once the last query has succeeded, so a failed status carries no
    // partial report.
    QString& text = status.text;
    text += QStringLiteral("Line database %1, tables of version %2\n")
                .arg(connection.url().text())
                .arg(lineSchemaVersion());
    text += jobs.rows.isEmpty() ? QStringLiteral("No jobs yet.\n") : QStringLiteral("Jobs:\n");
    for (const auto& job : jobs.rows) {
        // For example, 100 to 109 step 3 holds div(9, 3) + 1 = 4 numbers; with next_index 2 and
        // one row free, 4 - 2 + 1 = 3 are left.
        text += QStringLiteral("  %1: numbers %2 to %3 step %4, %5 left\n")
                    .arg(QString::fromUtf8(job.value(0)), QString::fromLatin1(job.value(1)),
                         QString::fromLatin1(job.value(2)), QString::fromLatin1(job.value(3)),
                         QString::fromLatin1(job.value(4)));
        text += QStringLiteral("    %1 %2 %3 %4 %5\n")
                    .arg(column("station", 20), column("held", 8), column("programmed", 11), column("failed", 8),
                         QStringLiteral("burnt"));
        // A job with no numbers handed out matches nothing here and shows only its column heads.
        for (const auto& [key, numbers] : stationNumbers) {
            if (key.first != job.value(0))
                continue;
            text += QStringLiteral("    %1 %2 %3 %4 %5\n")
                        .arg(column(key.second, 20), column(serialText(numbers.held).toLatin1(), 8),
                             column(serialText(numbers.programmed).toLatin1(), 11),
                             column(serialText(numbers.failed).toLatin1(), 8), serialText(numbers.burnt));
        }
    }
    text += stations.rows.isEmpty() ? QStringLiteral("No stations yet.\n") : QStringLiteral("Stations:\n");
    for (const auto& row : stations.rows) {
        text +=
            QStringLiteral("  %1 last contact %2, %3 records\n")
                .arg(column(row.value(0), 20), QString::fromLatin1(row.value(1)), QString::fromLatin1(row.value(2)));
    }
    return status;
}

} // namespace bl4410
