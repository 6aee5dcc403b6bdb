/*
 * Turns the reader's lines into the records, refusals and events the report counts, and names a
 * station after its log. Each line's bytes are decoded to QString, with repeated texts going
 * through small per-field stores so that many records point at one buffer. Making a record, a
 * refusal or an event may change those stores, so one maker must not be used by two threads at
 * once.
 */
#include "reportrecord.h"

#include <QFileInfo>

namespace bl4410 {

namespace {

QString text(std::string_view bytes)
{
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

// A rejected line's entry of the error list: number, answer code, its explanation, then the frame
// ("01  s  ':nn' Checksum mismatch, frame rejected   $:10..."). Other entries give nothing.
std::optional<QString> rejectedAnswer(const QString& entry)
{
    // Splitting at two spaces keeps single spaces inside the explanation. "01  s  ':nn' Checksum
    // mismatch, frame rejected   $:10..." gives "01", "s", the explanation and " $:10...", and the
    // result is "Bs ':nn' Checksum mismatch, frame rejected". An odd run of spaces leaves one at
    // the front of a part, hence the trimming.
    const QStringList parts = entry.split(QStringLiteral("  "), Qt::SkipEmptyParts);
    if (parts.size() < 3 || parts.at(0).size() != 2 || !parts.at(0).at(0).isDigit() || !parts.at(0).at(1).isDigit())
        return std::nullopt;
    const QString code = parts.at(1).trimmed();
    if (code.isEmpty() || code == QLatin1String("-") || code.size() > 2)
        return std::nullopt;
    // Both texts are filled in by one arg() call, so a "%2" within the code or explanation is not
    // taken for a place to fill.
    return QStringLiteral("B%1 %2").arg(code, parts.at(2).trimmed());
}

// The record the maker fills again takes a text it holds already without a change of counts.
void share(QString& to, const QString& from)
{
    // This compares buffers, not letters: an equal text in another buffer is still taken over, and
    // the record then shares the kept one.
    if (!to.isSharedWith(from))
        to = from;
}

} // namespace

QString stationOfLog(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    // The name is cut at its first dot, so "line7-a.old.jsonl" also gives "line7-a", while
    // ".jsonl" leaves nothing and gives UnknownStation.
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    const QString station = dot < 0 ? name : name.left(dot);
    return station.isEmpty() ? QLatin1String(UnknownStation) : station;
}

// Looks first at the text found last, then through the rest, and decodes only bytes it does not
// hold. The returned reference points into the store, so it is good only until the next call with
// the same store, which may move or replace its texts.
const QString& ReportRecordMaker::shared(Kept& kept, std::string_view bytes)
{
    if (kept.latest < kept.texts.size() && kept.texts[kept.latest].first == bytes)
        return kept.texts[kept.latest].second;
    for (size_t i = 0; i < kept.texts.size(); ++i) {
        if (kept.texts[i].first == bytes) {
            kept.latest = i;
            return kept.texts[i].second;
        }
    }
    if (kept.texts.size() < Kept::Most) {
        kept.latest = kept.texts.size();
        kept.texts.emplace_back(std::string(bytes), text(bytes));
    } else {
        // Once full, places are reused in turn: the 65th distinct text takes place 0, the next new
        // one place 1, and after 63 it starts at 0 again. Records that hold a replaced text keep
        // their own share of it.
        kept.latest = kept.replace;
        kept.replace = (kept.replace + 1) % Kept::Most;
        kept.texts[kept.latest] = {std::string(bytes), text(bytes)};
    }
    return kept.texts[kept.latest].second;
}

// Fills a record the caller may use again, so every field is set, even when the line lacks it. A
// field added to ReportRecord must be set here too, or it keeps the previous run's value.
void ReportRecordMaker::make(const RecordLine& line, const QString& logStation, ReportRecord& record)
{
    record.startMs = line.startMs.value_or(0);
    record.endMs = line.endMs;
    const QString& result = shared(m_result, line.result);
    // The end is worked out again only when the result's words change. At the start both the
    // remembered words and the end are empty, so an empty result then has no end.
    if (line.result != m_endOf) {
        m_endOf.assign(line.result);
        m_end = runEndOfRecord(result);
    }
    share(record.result, result);
    record.id = text(line.id);
    share(record.station, line.station.empty() ? logStation : shared(m_station, line.station));
    share(record.port, shared(m_port, line.port));
    share(record.window, shared(m_window, line.window));
    share(record.job, shared(m_job, line.job));
    share(record.file, shared(m_file, line.file));
    share(record.sha256, shared(m_sha256, line.sha256));
    record.end = m_end;
    record.programTime = line.programTime;
    record.rejectedAnswers.clear();
    // The error list is read for these three ends alone; for others the list of answers stays
    // empty, having been cleared above.
    if (record.end == RunEnd::CompletedWithRejectedLines || record.end == RunEnd::RejectedLinesFailed ||
        record.end == RunEnd::DataErrorStop) {
        for (const std::string_view entry : line.errorList) {
            if (const std::optional<QString> answer = rejectedAnswer(text(entry)))
                record.rejectedAnswers << *answer;
        }
    }
    record.serialNumber = text(line.serialNumber);
    share(record.serialState, shared(m_serialState, line.serialState));
    record.serialMayHold = line.serialMayHold.value_or(true); // a record without it: may hold
    record.label = text(line.label);
}

ReportRefusal ReportRecordMaker::refusal(const RecordLine& line, const QString& logStation)
{
    return ReportRefusal{text(line.id), line.startMs.value_or(0),
                         line.station.empty() ? logStation : shared(m_station, line.station), shared(m_job, line.job),
                         // A refused run's line that names no kind counts as "other".
                         line.refusal.empty() ? QStringLiteral("other") : text(line.refusal), text(line.refusalText)};
}

// The event's time is the line's start, or 0 when it has none.
ReportEvent ReportRecordMaker::event(const RecordLine& line, const QString& logStation)
{
    return ReportEvent{text(line.id), line.startMs.value_or(0),
                       line.station.empty() ? logStation : shared(m_station, line.station), shared(m_job, line.job),
                       text(line.event)};
}

} // namespace bl4410
