#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QString>

#include <optional>

namespace bl4410 {

// One file (by its SHA-256) on one day (UTC) of a production log.
struct LogSummaryRow {
    QString day; // "2026-12-15"
    QString sha256;
    QString file; // the file's path in the newest record of the group
    int programmed = 0;
    int clean = 0;                           // completed, no rejected line
    int withErrors = 0;                      // completed with rejected lines
    int failed = 0;                          // every other end
    std::optional<double> medianProgramTime; // seconds, over the completed runs
};

// The runs of one production job (by its name and its file's SHA-256) and its numbers.
struct JobSummaryRow {
    QString name;
    QString sha256;
    int runs = 0;
    int programmed = 0; // numbers on a board that passed
    int failed = 0;     // numbers whose last run failed
    int burnt = 0;      // numbers never handed out again and on no good board (numberFate), by their last record
    std::optional<QString> left; // from the job's store when it was named; decimal
};

struct LogSummary {
    QList<LogSummaryRow> rows; // by day, then SHA-256
    QList<JobSummaryRow> jobs; // by name, then SHA-256
    // Lines that are not records: how many, and the numbers (from 1) of the first few only, so a
    // log of nothing but such lines is summed up in flat memory.
    static constexpr int ShownMalformedLines = 10;
    qint64 malformedCount = 0;
    QList<qint64> malformedLines; // the first ShownMalformedLines of them
    int entryOnlyRuns = 0;        // runs without a file: not counted with the file runs
    qint64 refusedRuns = 0;       // boards a job refused: no runs
    qint64 stationEvents = 0;     // a station's line database away or back: no runs
};

// The job given by its file: its rows count burnt numbers under its `serial_failed` policy. Rows of
// a job the log alone names count them as under `burn`, the policy that never counts a number left
// that is not.
struct SummaryJob {
    QString sha256; // of the job file, as records name it
    bool reuseFailed = false;
};

// Sums up the records of a production log. Blank lines are skipped, refused boards and station
// events counted apart; a line that is not a record is noted by its number and the rest is still read.
[[nodiscard]] LogSummary summarizeProductionLog(const QByteArray& content,
                                                const std::optional<SummaryJob>& job = std::nullopt);
// The same, reading the log as a stream: memory stays flat in the log's size (a line longer than
// any record is not held, and counts as not a record).
[[nodiscard]] LogSummary summarizeProductionLog(QIODevice& log, const std::optional<SummaryJob>& job = std::nullopt);

// The summary as a table for a terminal, or as CSV with a header line.
[[nodiscard]] QString logSummaryTable(const LogSummary& summary);
[[nodiscard]] QString logSummaryCsv(const LogSummary& summary);
// The jobs of the log, a table of their own; empty when no record names a job.
[[nodiscard]] QString jobSummaryTable(const LogSummary& summary);
// "malformed lines: 2 (lines 3, 9)", "malformed lines: 5000 (lines 1, 2, ..., 10 and 4990 more)", or
// empty when every line was a record.
[[nodiscard]] QString malformedLinesText(const LogSummary& summary);

} // namespace bl4410
