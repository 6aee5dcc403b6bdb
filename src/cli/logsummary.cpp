#include "logsummary.h"

#include "cli/portjob.h"
#include "core/linereader.h"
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

class Summarizer {
public:
    void line(QByteArray line, int number);
    void malformed(int number) { m_summary.malformedLines << number; }
    LogSummary finish();

private:
    LogSummary m_summary;
    QMap<std::pair<QString, QString>, Group> m_groups;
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

void Summarizer::line(QByteArray line, int number)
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
        m_summary.malformedLines << number;
        return;
    }
    const QString sha256 = record.value(QLatin1String("sha256")).toString();
    if (sha256.isEmpty()) {
        if (record.value(QLatin1String("sha256")).isNull() && !record.value(QLatin1String("file")).isString())
            ++m_summary.entryOnlyRuns;
        else
            m_summary.malformedLines << number;
        return;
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
    return m_summary;
}


LogSummary summarizeProductionLog(const QByteArray& content)
{
    Summarizer summarizer;
    const QList<QByteArray> lines = content.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i)
        summarizer.line(lines.at(i), int(i + 1));
    return summarizer.finish();
}

LogSummary summarizeProductionLog(QIODevice& log)
{
    Summarizer summarizer;
    LineReader reader(MaxRecordBytes);
    const LineReader::Take take = [&](qint64 number, QByteArrayView line, bool overlong) {
        if (overlong)
            summarizer.malformed(int(number));
        else
            summarizer.line(line.toByteArray(), int(number));
    };
    reader.read(log, take);
    reader.finish(take);
    return summarizer.finish();
}

QString logSummaryTable(const LogSummary& summary)
{
    if (summary.rows.isEmpty())
        return QStringLiteral("no runs recorded\n");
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
    return text;
}

QString malformedLinesText(const LogSummary& summary)
{
    if (summary.malformedLines.isEmpty())
        return {};
    QStringList numbers;
    for (int number : summary.malformedLines)
        numbers << QString::number(number);
    return QStringLiteral("malformed lines: %1 (%2 %3)")
        .arg(summary.malformedLines.size())
        .arg(numbers.size() == 1 ? QStringLiteral("line") : QStringLiteral("lines"),
             numbers.join(QStringLiteral(", ")));
}

} // namespace bl4410
