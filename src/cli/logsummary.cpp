#include "logsummary.h"

#include "cli/portjob.h"
#include "core/linereader.h"
#include "production/serialburn.h"
#include "production/serialjournal.h"
#include "programming/runend.h"
#include "report/timehistogram.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QStringList>

#include <optional>
#include <utility>

namespace bl4410 {

namespace {

// The records of the two ends that programmed the whole file.
const QString CompletedText = runRecordText(RunEnd::Completed);
const QString CompletedWithErrorsText = runRecordText(RunEnd::CompletedWithRejectedLines);

struct Group {
    LogSummaryRow row;
    TimeHistogram programTimes;
};

// No record comes near this; a longer line is counted as not a record without being held.
constexpr qsizetype MaxRecordBytes = 16 << 20;

struct JobGroup {
    JobSummaryRow row;
    std::map<QString, NumberStanding> lastState; // number -> its newest record's
};

class Summarizer {
public:
    explicit Summarizer(std::optional<SummaryJob> job)
        : m_job(std::move(job))
    {
    }
    void line(QByteArray line, qint64 number);
    void malformed(qint64 number)
    {
        ++m_summary.malformedCount;
        if (m_summary.malformedLines.size() < LogSummary::ShownMalformedLines)
            m_summary.malformedLines << number;
    }
    LogSummary finish();

private:
    std::optional<SummaryJob> m_job;
    LogSummary m_summary;
    QMap<std::pair<QString, QString>, Group> m_groups;
    QMap<std::pair<QString, QString>, JobGroup> m_jobs;
};

QString csvField(const QString& text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')))
        return text;
    return QLatin1Char('"') + QString(text).replace(QLatin1String("\""), QLatin1String("\"\"")) + QLatin1Char('"');
}

QString secondsText(const std::optional<double>& seconds)
{
    return seconds ? QString::number(*seconds, 'f', 3) : QString();
}

} // namespace

void Summarizer::line(QByteArray line, qint64 number)
{
    line = line.trimmed();
    if (line.isEmpty())
        return;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    const QJsonObject record = document.object();
    const QDateTime start = QDateTime::fromString(record.value(QLatin1String("start")).toString(), Qt::ISODateWithMs);
    const QString result = record.value(QLatin1String("result")).toString();
    if (error.error != QJsonParseError::NoError || !document.isObject() || !start.isValid() || result.isEmpty()) {
        malformed(number);
        return;
    }
    const QString sha256 = record.value(QLatin1String("sha256")).toString();
    if (sha256.isEmpty()) {
        if (record.value(QLatin1String("sha256")).isNull() && !record.value(QLatin1String("file")).isString())
            ++m_summary.entryOnlyRuns;
        else
            malformed(number);
        return;
    }
    const QJsonObject job = record.value(QLatin1String("job")).toObject();
    if (!job.isEmpty()) {
        const QString name = job.value(QLatin1String("name")).toString();
        const QString jobSha = job.value(QLatin1String("sha256")).toString();
        JobGroup& jobGroup = m_jobs[{name, jobSha}];
        jobGroup.row.name = name;
        jobGroup.row.sha256 = jobSha;
        ++jobGroup.row.runs;
        const QString number =
            record.value(QLatin1String("serial")).toObject().value(QLatin1String("number")).toString();
        const QString state = record.value(QLatin1String("serial_state")).toString();
        if (!number.isEmpty()) {
            // A record without a state is of a run cut off: its number was never settled.
            NumberStanding standing;
            standing.state = serialStateNamed(state.toLatin1()).value_or(SerialState::Unknown);
            if (standing.state == SerialState::Taken)
                standing.state = SerialState::Unknown;
            standing.boardMayHold =
                record.value(QLatin1String("serial_may_hold")).toBool(true); // field: serial_may_hold
            jobGroup.lastState[number] = standing;
        }
    }
    const QString day = start.toUTC().date().toString(Qt::ISODate);
    Group& group = m_groups[{day, sha256}];
    group.row.day = day;
    group.row.sha256 = sha256;
    group.row.file = record.value(QLatin1String("file")).toString();
    ++group.row.programmed;
    if (result == CompletedText || result == CompletedWithErrorsText) {
        ++(result == CompletedText ? group.row.clean : group.row.withErrors);
        const QJsonValue time = record.value(QLatin1String("programtime"));
        if (time.isDouble())
            group.programTimes.add(time.toDouble());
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
        const bool reuse = m_job && m_job->sha256 == job.row.sha256 && m_job->reuseFailed;
        for (const auto& [number, standing] : job.lastState) {
            if (standing.state == SerialState::Programmed)
                ++job.row.programmed;
            else if (standing.state == SerialState::Failed)
                ++job.row.failed;
            if (numberBurnt(standing, reuse))
                ++job.row.burnt;
        }
        m_summary.jobs << job.row;
    }
    return m_summary;
}

LogSummary summarizeProductionLog(const QByteArray& content, const std::optional<SummaryJob>& job)
{
    Summarizer summarizer(job);
    const QList<QByteArray> lines = content.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i)
        summarizer.line(lines.at(i), int(i + 1));
    return summarizer.finish();
}

LogSummary summarizeProductionLog(QIODevice& log, const std::optional<SummaryJob>& job)
{
    Summarizer summarizer(job);
    LineReader reader(MaxRecordBytes);
    const LineReader::Take take = [&](qint64 number, QByteArrayView line, bool overlong) {
        if (overlong)
            summarizer.malformed(number);
        else
            summarizer.line(line.toByteArray(), number);
    };
    reader.read(log, take);
    reader.finish(take);
    return summarizer.finish();
}

QString logSummaryTable(const LogSummary& summary)
{
    if (summary.rows.isEmpty())
        return QStringLiteral("no runs recorded\n") + jobSummaryTable(summary);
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
