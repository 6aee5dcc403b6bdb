/*
 * Sums up a production log by day and firmware hash, and by job, and writes the result as a text
 * table or as CSV. A second thread reads and parses the log and hands over copies of its lines;
 * the calling thread passes them to Summarizer::line, which counts, and finish turns the groups
 * into rows. The formatting functions need nothing but the finished LogSummary. How many numbers a
 * job has left is not worked out here, so that field is printed as unknown until a caller fills it
 * in.
 */
#include "logsummary.h"

#include "cli/portjob.h"
#include "production/entrypipe.h"
#include "production/recordreader.h"
#include "production/serialburn.h"
#include "production/serialjournal.h"
#include "programming/runend.h"
#include "report/hashedtable.h"
#include "report/timehistogram.h"

#include <QBuffer>
#include <QDateTime>
#include <QMap>
#include <QStringList>

#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <utility>

namespace bl4410 {

namespace {

// The records of the two ends that programmed the whole file.
const std::string CompletedText = runRecordText(RunEnd::Completed).toStdString();
// Kept as std::string so a record's result is compared as bytes, with no QString made for each
// line.
const std::string CompletedWithErrorsText = runRecordText(RunEnd::CompletedWithRejectedLines).toStdString();

struct Group {
    LogSummaryRow row;
    TimeHistogram programTimes;
};

struct JobGroup {
    JobSummaryRow row;
    // Each number's newest standing by the number's hash, in a few bytes: a month of a line holds a
    // million numbers.
    HashedTable<NumberStanding> lastState;
};

// Takes the lines in the order of the log, then one call of finish. The order matters because a
// number's later record replaces its earlier one; a second finish would append the rows again.
class Summarizer {
public:
    explicit Summarizer(std::optional<SummaryJob> given)
        : m_given(std::move(given))
    {
    }
    void line(const RecordLine& line);
    void malformed(qint64 number)
    {
        // Every malformed line is counted, but only the first ShownMalformedLines numbers are
        // stored, so a file that is no log at all does not fill the memory.
        ++m_summary.malformedCount;
        if (m_summary.malformedLines.size() < LogSummary::ShownMalformedLines)
            m_summary.malformedLines << number;
    }
    LogSummary finish();

private:
    // The text of bytes that most records share with the one before (a day, a file, a job).
    struct Kept {
        std::string bytes;
        QString text;
        // The reference returned is good until the next call on the same Kept with other bytes,
        // which is why each field has a Kept of its own.
        const QString& of(std::string_view now)
        {
            if (now != bytes) {
                bytes.assign(now);
                text = QString::fromUtf8(now.data(), qsizetype(now.size()));
            }
            return text;
        }
    };

    std::optional<SummaryJob> m_given;
    LogSummary m_summary;
    // The map sorts by day and then by hash; as ISO days sort like text, the rows come out in
    // order of time.
    QMap<std::pair<QString, QString>, Group> m_groups;
    QMap<std::pair<QString, QString>, JobGroup> m_jobs;
    Kept m_sha256, m_file, m_job, m_jobSha256;
    // A value no record's day can have, so the first record sets m_day.
    qint64 m_dayNumber = std::numeric_limits<qint64>::min();
    QString m_day;
};

// The record line's fields a summary reads, with their texts kept: it goes from the reading thread
// to the summing one. The texts' memory is used again line after line.
struct KeptLine {
    RecordLine line;
    std::string texts[7];

    // The views in `from` point into memory that is not this object's, so their bytes are copied.
    // Afterwards `line` points into `texts` of this same object: a copied KeptLine would still
    // look into the one it came from.
    void keep(const RecordLine& from)
    {
        line.kind = from.kind;
        line.number = from.number;
        line.startMs = from.startMs;
        line.fileIsText = from.fileIsText;
        line.sha256IsNull = from.sha256IsNull;
        line.programTime = from.programTime;
        line.serialMayHold = from.serialMayHold;
        // One entry for each text of the record, as many as `texts` has places; a further field
        // needs a place there as well.
        std::string_view RecordLine::*const fields[] = {
            &RecordLine::sha256,       &RecordLine::file,        &RecordLine::job,   &RecordLine::jobSha256,
            &RecordLine::serialNumber, &RecordLine::serialState, &RecordLine::result};
        for (size_t i = 0; i < std::size(fields); ++i) {
            // The text is assigned before the view is set, since assigning may move its memory.
            texts[i].assign(from.*fields[i]);
            line.*fields[i] = texts[i];
        }
    }
};

// The summary's row takes a text it holds already without a change of counts.
void share(QString& to, const QString& from)
{
    if (!to.isSharedWith(from))
        to = from;
}

QString csvField(const QString& text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')))
        return text;
    // The text a,"b" becomes "a,""b""": quotes are doubled and the whole is put in quotes. The
    // copy is there because replace changes the string it is called on.
    return QLatin1Char('"') + QString(text).replace(QLatin1String("\""), QLatin1String("\"\"")) + QLatin1Char('"');
}

QString secondsText(const std::optional<double>& seconds)
{
    // QString::number writes a decimal point in every locale, so no comma can split a CSV field:
    // 1.5 gives 1.500. No time gives an empty field.
    return seconds ? QString::number(*seconds, 'f', 3) : QString();
}

} // namespace

void Summarizer::line(const RecordLine& line)
{
    switch (line.kind) {
    case RecordKind::Blank:
        return;
    case RecordKind::NotRecord:
        malformed(line.number);
        return;
    case RecordKind::Refused:
        ++m_summary.refusedRuns;
        return;
    case RecordKind::Event:
        ++m_summary.stationEvents;
        return;
    case RecordKind::Run:
        break;
    }
    // Without a firmware hash a record belongs to no row. It is a run that only did the entry if
    // the hash is null and no file is named; otherwise it is malformed.
    if (line.sha256.empty()) {
        if (line.sha256IsNull && !line.fileIsText)
            ++m_summary.entryOnlyRuns;
        else
            malformed(line.number);
        return;
    }
    if (!line.job.empty() || !line.jobSha256.empty()) {
        const QString& name = m_job.of(line.job);
        const QString& jobSha = m_jobSha256.of(line.jobSha256);
        // The key holds the hash as well as the name, so a job file changed under the same name
        // gets a row of its own.
        JobGroup& jobGroup = m_jobs[{name, jobSha}];
        share(jobGroup.row.name, name);
        share(jobGroup.row.sha256, jobSha);
        ++jobGroup.row.runs;
        if (!line.serialNumber.empty()) {
            // A record without a state is of a run cut off: its number was never settled.
            NumberStanding standing;
            standing.state = serialStateNamed(QByteArray(line.serialState.data(), qsizetype(line.serialState.size())))
                                 .value_or(SerialState::Unknown);
            // A number still taken in a record was not settled either, so it counts as unknown
            // too.
            if (standing.state == SerialState::Taken)
                standing.state = SerialState::Unknown;
            // When the record does not say, the board is assumed to hold the number, the
            // assumption that does not give a number away twice.
            standing.boardMayHold = line.serialMayHold.value_or(true);
            // Overwrites the number's earlier standing: one that failed and was then programmed
            // makes two runs but one programmed number.
            jobGroup.lastState.at(
                qHash(QByteArrayView(line.serialNumber.data(), qsizetype(line.serialNumber.size())))) = standing;
        }
    }
    // The day (UTC) of the start: records come in order, so mostly the day of the one before.
    constexpr qint64 DayMs = 24 * 3600 * 1000;
    const qint64 startMs = *line.startMs;
    // Division rounds towards zero, so times before 1970 are shifted to round down: -1 ms gives
    // day -1, where plain division would give 0 and merge two days.
    const qint64 dayNumber = startMs >= 0 ? startMs / DayMs : (startMs - DayMs + 1) / DayMs;
    if (dayNumber != m_dayNumber) {
        m_dayNumber = dayNumber;
        m_day = QDateTime::fromMSecsSinceEpoch(startMs, Qt::UTC).date().toString(Qt::ISODate);
    }
    const QString& sha256 = m_sha256.of(line.sha256);
    Group& group = m_groups[{m_day, sha256}];
    share(group.row.day, m_day);
    share(group.row.sha256, sha256);
    // Set for each record, so a row shows the file name of its newest run even if the same
    // firmware was used under several names.
    share(group.row.file, m_file.of(line.file));
    ++group.row.programmed;
    // A run with rejected lines still went through the whole file, so its time counts for the
    // median; a failed run's time would distort it. Clean, with errors and failed add up to the
    // row's runs.
    if (line.result == CompletedText || line.result == CompletedWithErrorsText) {
        ++(line.result == CompletedText ? group.row.clean : group.row.withErrors);
        if (line.programTime)
            group.programTimes.add(*line.programTime);
    } else {
        ++group.row.failed;
    }
}

LogSummary Summarizer::finish()
{
    for (Group& group : m_groups) {
        group.row.medianProgramTime = group.programTimes.medianSeconds();
        m_summary.rows << group.row;
    }
    for (JobGroup& job : m_jobs) {
        // The policy of the job given by its file; a job the log alone names is counted as `burn`.
        const bool reuse = m_given && m_given->sha256 == job.row.sha256 && m_given->reuseFailed;
        job.lastState.forEach([&](const NumberStanding& standing) {
            if (standing.state == SerialState::Programmed)
                ++job.row.programmed;
            else if (standing.state == SerialState::Failed)
                ++job.row.failed;
            // Asked apart from the state, so a number can count as failed and as burnt. One of
            // unknown standing is in neither of the two counts above, but may be burnt.
            if (numberBurnt(standing, reuse))
                ++job.row.burnt;
        });
        m_summary.jobs << job.row;
    }
    return m_summary;
}

LogSummary summarizeProductionLog(const QByteArray& content, const std::optional<SummaryJob>& job)
{
    QBuffer buffer;
    // The data must be set before the buffer is opened; an open QBuffer does not take it.
    buffer.setData(content);
    buffer.open(QIODevice::ReadOnly);
    return summarizeProductionLog(buffer, job);
}

LogSummary summarizeProductionLog(QIODevice& log, const std::optional<SummaryJob>& job)
{
    Summarizer summarizer(job);
    // The log is read and parsed on a thread of its own while this one sums the lines up.
    const auto produce = [&](const std::function<KeptLine&()>& next) {
        RecordReader reader;
        const RecordReader::Take take = [&](const RecordLine& line) {
            if (line.kind != RecordKind::Blank)
                next().keep(line);
        };
        reader.read(log, take);
        // The same `take` is given again, so a line the reader delivers only at the end is treated
        // like the others.
        reader.finish(take);
    };
    // The summarizer is used by this thread alone, the reading one only fills KeptLines, so it
    // needs no lock.
    produceBeside<KeptLine>(produce, [&](const KeptLine& kept) { summarizer.line(kept.line); });
    return summarizer.finish();
}

QString logSummaryTable(const LogSummary& summary)
{
    // A log with only refused, malformed or entry-only lines has no rows either and is reported
    // this way.
    if (summary.rows.isEmpty())
        return QStringLiteral("no runs recorded\n") + jobSummaryTable(summary);
    // The unpadded headings set the widths of their columns, which the rows repeat as numbers:
    // "clean" is 5 wide, "with errors" 11, "failed" 6, "median s" 8. A changed heading needs its
    // width changed below. The file comes last, so its length moves no other column and a "%1" in
    // its name is not taken for a marker.
    QString text = QStringLiteral("%1  %2  %3  %4  %5  %6  %7  %8\n")
                       .arg(QStringLiteral("day"), -10)
                       .arg(QStringLiteral("sha256"), -64)
                       .arg(QStringLiteral("runs"), 10)
                       .arg(QStringLiteral("clean"))
                       .arg(QStringLiteral("with errors"))
                       .arg(QStringLiteral("failed"))
                       .arg(QStringLiteral("median s"))
                       .arg(QStringLiteral("file"));
    for (const LogSummaryRow& row : summary.rows) {
        const QString median = row.medianProgramTime ? secondsText(row.medianProgramTime) : QStringLiteral("---");
        text += QStringLiteral("%1  %2  %3  %4  %5  %6  %7  %8\n")
                    .arg(row.day, -10)
                    .arg(row.sha256, -64)
                    .arg(row.programmed, 10)
                    .arg(row.clean, 5)
                    .arg(row.withErrors, 11)
                    .arg(row.failed, 6)
                    .arg(median, 8)
                    .arg(row.file);
    }
    return text + jobSummaryTable(summary);
}

QString jobSummaryTable(const LogSummary& summary)
{
    if (summary.jobs.isEmpty())
        return {};
    // The same rule for widths holds here: "programmed" is 10 wide, "burnt" 5, "left" 4. The
    // newline in front sets the table off from the one above it.
    QString text = QStringLiteral("\n%1  %2  %3  %4  %5  %6  %7\n")
                       .arg(QStringLiteral("job"), -20)
                       .arg(QStringLiteral("job sha256"), -64)
                       .arg(QStringLiteral("runs"), 6)
                       .arg(QStringLiteral("programmed"))
                       .arg(QStringLiteral("failed"))
                       .arg(QStringLiteral("burnt"))
                       .arg(QStringLiteral("left"));
    for (const JobSummaryRow& row : summary.jobs)
        text += QStringLiteral("%1  %2  %3  %4  %5  %6  %7\n")
                    .arg(row.name, -20)
                    .arg(row.sha256, -64)
                    .arg(row.runs, 6)
                    .arg(row.programmed, 10)
                    .arg(row.failed, 6)
                    .arg(row.burnt, 5)
                    .arg(row.left.value_or(QStringLiteral("?")), 4);
    return text;
}

QString logSummaryCsv(const LogSummary& summary)
{
    QString text = QStringLiteral("day,sha256,file,runs,clean,with_errors,failed,median_program_time_s\n");
    for (const LogSummaryRow& row : summary.rows) {
        // A row without a median keeps its empty field, so each line has the eight fields of the
        // heading.
        text += QStringList{row.day,
                            row.sha256,
                            csvField(row.file),
                            QString::number(row.programmed),
                            QString::number(row.clean),
                            QString::number(row.withErrors),
                            QString::number(row.failed),
                            secondsText(row.medianProgramTime)}
                    .join(QLatin1Char(',')) +
                QLatin1Char('\n');
    }
    // The jobs as a second table after a blank line, only when the log has job records.
    if (!summary.jobs.isEmpty()) {
        text += QStringLiteral("\njob,job_sha256,runs,programmed,failed,burnt,left\n");
        for (const JobSummaryRow& row : summary.jobs)
            text += QStringList{csvField(row.name),          row.sha256,
                                QString::number(row.runs),   QString::number(row.programmed),
                                QString::number(row.failed), QString::number(row.burnt),
                                row.left.value_or(QString())}
                        .join(QLatin1Char(',')) +
                    QLatin1Char('\n');
    }
    return text;
}

QString malformedLinesText(const LogSummary& summary)
{
    if (summary.malformedCount == 0)
        return {};
    QStringList numbers;
    for (const qint64 number : summary.malformedLines)
        numbers << QString::number(number);
    const qint64 more = summary.malformedCount - summary.malformedLines.size();
    return QStringLiteral("malformed lines: %1 (%2 %3%4)")
        .arg(summary.malformedCount)
        .arg(numbers.size() == 1 ? QStringLiteral("line") : QStringLiteral("lines"), numbers.join(QStringLiteral(", ")))
        .arg(more > 0 ? QStringLiteral(" and %1 more").arg(more) : QString());
}

} // namespace bl4410
