/*
 * Rebuilds from the production logs which serial numbers a job has used, and compares them with
 * the job's serial journal. The list of logs feeds a streaming read that gathers one entry per
 * number, and the check then looks for gathered numbers the journal lacks. Its result is a text
 * for the operator, where empty means no objection. The texts say nothing was sent, so the check
 * has to run before anything goes to a board.
 */
#include "recordednumbers.h"

#include "production/recordreader.h"
#include "production/serialjournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <set>

namespace bl4410 {

namespace {

constexpr int NumbersNamed = 5;

} // namespace

QStringList jobRecordLogs(const ProductionJob& job, const QString& configLog)
{
    QStringList logs;
    for (const QString& path : {job.productionLog, configLog}) {
        if (path.isEmpty() || !QFileInfo::exists(path))
            continue;
        // Absolute paths let a relative and a full spelling of one log count as the same, so it is
        // not read twice.
        const QString absolute = QFileInfo(path).absoluteFilePath();
        if (!logs.contains(absolute))
            logs << absolute;
    }
    return logs;
}

RecordedNumbers recordedNumbers(const QString& jobName, const QStringList& logPaths)
{
    RecordedNumbers found;
    const QByteArray name = jobName.toUtf8();
    for (const QString& path : logPaths) {
        QFile log(path);
        if (!QFileInfo(path).isFile() || !log.open(QIODevice::ReadOnly)) {
            found.unread << QStringLiteral("%1: not read, %2")
                                .arg(QDir::toNativeSeparators(path),
                                     QFileInfo(path).isFile() ? log.errorString() : QStringLiteral("not a file"));
            continue;
        }
        // Runs once per line, inside the read. The line's texts are views into the reader's
        // buffer, so whatever is kept must be copied here.
        const auto take = [&](const RecordLine& line) {
            if (line.kind != RecordKind::Run || line.serialNumber.empty() ||
                line.job != std::string_view(name.constData(), size_t(name.size())))
                return;
            const std::optional<SerialNumber> parsed =
                parseSerial(QByteArray(line.serialNumber.data(), qsizetype(line.serialNumber.size())));
            if (!parsed)
                return;
            // A later line replaces an earlier one for the same number, and a later log in the
            // list replaces what an earlier log gave.
            RecordedNumber& entry = found.numbers[*parsed];
            entry.state = serialStateNamed(QByteArray(line.serialState.data(), qsizetype(line.serialState.size())))
                              .value_or(SerialState::Unknown);
            entry.label = QString::fromUtf8(line.label.data(), qsizetype(line.label.size()));
            entry.log = path;
            entry.line = line.number;
        };
        RecordReader reader;
        if (!reader.read(log, take))
            found.unread
                << QStringLiteral("%1: not read to its end, %2").arg(QDir::toNativeSeparators(path), log.errorString());
        // Hands over a last line that has no line end, which read() alone holds back.
        reader.finish(take);
    }
    return found;
}

QString recoverCommandText(const ProductionJob& job)
{
    return QStringLiteral("bl4410-cli job recover %1").arg(QDir::toNativeSeparators(job.path));
}

QString journalBehindRecords(const ProductionJob& job, SerialStore& store, const QStringList& logPaths)
{
    if (!job.serial || !job.serialStore.isEmpty() || logPaths.isEmpty())
        return {};
    const RecordedNumbers recorded = recordedNumbers(job.name, logPaths);
    // A log read only in part could hide a number, so an unread log stops the check even if the
    // journal looks complete.
    if (!recorded.unread.isEmpty())
        return QStringLiteral("Whether the job's serial journal %1 knows every number handed out cannot be told: "
                              "%2. Nothing was sent.")
            .arg(QDir::toNativeSeparators(store.location()), recorded.unread.join(QStringLiteral("; ")));
    std::set<SerialNumber> known;
    for (const SerialEntry& entry : store.entries())
        known.insert(entry.number);
    QStringList missing;
    const RecordedNumber* first = nullptr;
    qint64 count = 0;
    // The map is sorted, so the numbers come in their own order and `first` is the lowest missing
    // one, not the earliest recorded.
    for (const auto& [number, entry] : recorded.numbers) {
        if (known.count(number))
            continue;
        // Counts every missing number but names five at most: with seven missing, the text says "7
        // numbers", lists five and ends in "...".
        if (++count <= NumbersNamed)
            missing << serialText(number);
        if (first == nullptr)
            first = &entry;
    }
    if (count == 0)
        return {};
    if (count > NumbersNamed)
        missing << QStringLiteral("...");
    const bool fresh = known.empty();
    return QStringLiteral("The job's serial journal %1 %2 %3 %4 of job %5 that %6 records (the first on line %7): "
                          "it would hand them out again. Nothing was sent. Run `%8` to rebuild it from the "
                          "production logs.")
        .arg(QDir::toNativeSeparators(store.location()),
             fresh ? QStringLiteral("is new or empty (deleted, or cut back to its header), yet misses")
                   : QStringLiteral("is behind the records (cut, or restored from an old copy): it misses"),
             count == 1 ? QStringLiteral("number") : QStringLiteral("%1 numbers").arg(count),
             missing.join(QStringLiteral(", ")), job.name, QDir::toNativeSeparators(first->log))
        .arg(first->line)
        .arg(recoverCommandText(job));
}

} // namespace bl4410
