/*
 * Builds a plain text report of the line database for people to read. It connects, checks the
 * table version, runs three queries for jobs, numbers per station and stations, and then formats
 * the rows. The first failure ends the work, leaving the text empty. The queries share no
 * transaction, so on a busy line their figures may be from slightly different moments.
 */
#include "linestatus.h"

namespace bl4410 {

namespace {

QString column(const QByteArray& text, int width)
{
    // Pads but does not cut, so a longer name pushes the rest of its row to the right.
    return QString::fromUtf8(text).leftJustified(width);
}

} // namespace

LineStatus lineStatus(LineConnection& connection)
{
    LineStatus status;
    if ((status.failure = connection.connect()) || (status.failure = checkLineSchema(connection)))
        return status;
    // Burnt: failed or unknown (numbers a station hands out again under `reuse` stay in its lease).
    const LineResult jobs = connection.exec(
        "SELECT j.name, j.first::text, j.last::text, j.step::text, "
        "((j.last - j.first) / j.step + 1 - j.next_index + "
        " (SELECT count(*) FROM bl4410_numbers f WHERE f.job = j.name AND f.state = 'free'))::text "
        "FROM bl4410_jobs j ORDER BY j.name");
    if ((status.failure = jobs.failure))
        return status;
    // A failed number counts in two columns: 3 failed and 2 unknown show as failed 3, burnt 5.
    // Free rows are excluded here because the job's "left" figure includes them.
    const LineResult perStation = connection.exec(
        "SELECT job, COALESCE(station, '-'), count(*) FILTER (WHERE state = 'leased'), "
        "count(*) FILTER (WHERE state = 'programmed'), count(*) FILTER (WHERE state = 'failed'), "
        "count(*) FILTER (WHERE state IN ('failed', 'unknown')) FROM bl4410_numbers WHERE state <> 'free' "
        "GROUP BY job, station ORDER BY job, station");
    if ((status.failure = perStation.failure))
        return status;
    // Formatted in UTC by the server, so the session's time zone does not change the output.
    const LineResult stations = connection.exec(
        "SELECT s.name, to_char(s.last_contact AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI:SS') || ' UTC', "
        "(SELECT count(*) FROM bl4410_records r WHERE r.station = s.name) FROM bl4410_stations s ORDER BY s.name");
    if ((status.failure = stations.failure))
        return status;
    QString& text = status.text;
    // The program's own version can be printed as the tables' version because checkLineSchema
    // accepted nothing but an equal one.
    text += QStringLiteral("Line database %1, tables of version %2\n").arg(connection.url().text()).arg(lineSchemaVersion());
    text += jobs.rows.isEmpty() ? QStringLiteral("No jobs yet.\n") : QStringLiteral("Jobs:\n");
    for (const auto& job : jobs.rows) {
        // One call with all the texts fills the places in a single pass, so a "%2" inside a job's
        // name is left as it is.
        text += QStringLiteral("  %1: numbers %2 to %3 step %4, %5 left\n")
                    .arg(QString::fromUtf8(job.value(0)), QString::fromLatin1(job.value(1)),
                         QString::fromLatin1(job.value(2)), QString::fromLatin1(job.value(3)),
                         QString::fromLatin1(job.value(4)));
        // These widths, 20, 8, 11 and 8, must match the rows below.
        text += QStringLiteral("    %1 %2 %3 %4 %5\n")
                    .arg(column("station", 20), column("taken", 8), column("programmed", 11), column("failed", 8),
                         QStringLiteral("burnt"));
        // Goes through the rows of all jobs and picks this one's by name; a job with no such rows
        // shows its headings alone.
        for (const auto& row : perStation.rows) {
            if (row.value(0) != job.value(0))
                continue;
            text += QStringLiteral("    %1 %2 %3 %4 %5\n")
                        .arg(column(row.value(1), 20), column(row.value(2), 8), column(row.value(3), 11),
                             column(row.value(4), 8), QString::fromLatin1(row.value(5)));
        }
    }
    text += stations.rows.isEmpty() ? QStringLiteral("No stations yet.\n") : QStringLiteral("Stations:\n");
    for (const auto& row : stations.rows) {
        text += QStringLiteral("  %1 last contact %2, %3 records\n")
                    .arg(column(row.value(0), 20), QString::fromLatin1(row.value(1)), QString::fromLatin1(row.value(2)));
    }
    return status;
}

} // namespace bl4410
