/*
 * Turns the end of a run, and the verdict on it, into the words an operator reads and a production
 * record stores. A constant table with one row for each end drives it: runEndRow looks a row up by
 * its end, and runEndOfRecord searches the same rows by their record text. verdictLine builds its
 * text from that row, verdictText and, for rejected lines, rejectedBoardText. RunTally stands
 * apart from the tables and counts verdicts, from which it works out the yield.
 */
#include "runend.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace bl4410 {

namespace {

using enum Verdict;

// One row a run end. The record keeps the words older logs hold ("completed with errors"); a run
// that sent nothing to a board has no record.
constexpr std::array<RunEndRow, 17> RunEnds{{
    {RunEnd::NotStarted, "port not open", None, ExitStatus::PortFailure, nullptr},
    {RunEnd::Cancelled, "no file", None, ExitStatus::FileRefused, nullptr},
    {RunEnd::FileRefused, "file refused", Failed, ExitStatus::FileRefused, nullptr},
    {RunEnd::EntryFailed, "no bootloader entry answer", Failed, ExitStatus::NoAnswer, "no bootloader entry answer"},
    {RunEnd::ExchangeStopped, "stopped", Stopped, ExitStatus::BoardErrors, "stopped"},
    {RunEnd::EraseFailed, "no erase answer", Failed, ExitStatus::NoAnswer, "no erase answer"},
    {RunEnd::EraseRefused, "erase refused", Failed, ExitStatus::BoardErrors, "erase refused"},
    {RunEnd::Completed, "completed", Passed, ExitStatus::Success, "completed"},
    {RunEnd::CompletedWithRejectedLines, "completed with rejected lines", CompletedWithRejectedLines,
     ExitStatus::BoardErrors, "completed with errors"},
    {RunEnd::RejectedLinesFailed, "lines rejected \u2014 reject the board", Failed, ExitStatus::BoardErrors,
     "lines rejected: board failed"},
    {RunEnd::EndedEarly, "end of file answered before the last line", Failed, ExitStatus::BoardErrors,
     "end of file answered before the last line"},
    {RunEnd::NoEndOfFile, "the file has no end-of-file record; the board was not told the image is complete", Failed,
     ExitStatus::BoardErrors, "no end-of-file record"},
    {RunEnd::TransferStopped, "stopped", Stopped, ExitStatus::BoardErrors, "stopped"},
    {RunEnd::TransferTimedOut, "no answer to a line", Failed, ExitStatus::NoAnswer, "no answer to a line"},
    {RunEnd::DataErrorStop, "stopped at a rejected line", Failed, ExitStatus::BoardErrors,
     "stopped at a rejected line"},
    {RunEnd::EntryDone, "in the bootloader", Passed, ExitStatus::Success, "in the bootloader"},
    {RunEnd::PortFailed, "port lost", Failed, ExitStatus::PortFailure, "port lost"},
}};

// The words older logs hold for an end that is named otherwise now.
struct OlderRecordWords {
    const char* words;
    RunEnd end;
};

// Searched only after the current rows have failed to match. The row for PortFailed now records
// "port lost", so a log holding "port failure" is recognised through this table alone.
constexpr std::array<OlderRecordWords, 1> OlderRecords{{
    {"port failure", RunEnd::PortFailed},
}};

struct VerdictRow {
    Verdict verdict;
    const char* text;
};

// verdictText takes its search result unchecked, so a verdict passed to it must have a row here.
constexpr std::array<VerdictRow, 5> Verdicts{{
    {None, ""},
    {Passed, "passed"},
    {CompletedWithRejectedLines, "completed with rejected lines"},
    {Failed, "failed"},
    {Stopped, "stopped"},
}};

} // namespace

// The search result is dereferenced without a check, so a new RunEnd needs a row in RunEnds as
// well. The reference points into constant static data and stays valid.
const RunEndRow& runEndRow(RunEnd end)
{
    return *std::find_if(RunEnds.begin(), RunEnds.end(), [end](const RunEndRow& row) { return row.end == end; });
}

std::optional<RunEnd> runEndOfRecord(QStringView result)
{
    for (const RunEndRow& row : RunEnds) {
        // A null record reads as an empty string, so without the first test an empty result would
        // match the NotStarted row. The first match wins: "stopped" gives ExchangeStopped, as its
        // row stands before that of TransferStopped.
        if (row.record != nullptr && result == QLatin1String(row.record))
            return row.end;
    }
    for (const OlderRecordWords& older : OlderRecords) {
        if (result == QLatin1String(older.words))
            return older.end;
    }
    return std::nullopt;
}

QString verdictText(Verdict verdict)
{
    return QLatin1String(std::find_if(Verdicts.begin(), Verdicts.end(), [verdict](const VerdictRow& row) {
                             return row.verdict == verdict;
                         })->text);
}

QString verdictLine(RunEnd end, qsizetype rejectedLines)
{
    const RunEndRow& row = runEndRow(end);
    QString line = verdictText(row.verdict);
    // The verdict None has empty text, which has no first character to raise.
    if (!line.isEmpty())
        line[0] = line[0].toUpper();
    // Two rejected lines give "Failed: 2 lines rejected — reject the board". With a count of 0,
    // the default, the row's own words follow instead, without a number.
    if (end == RunEnd::RejectedLinesFailed && rejectedLines > 0)
        return line + QStringLiteral(": ") + rejectedBoardText(rejectedLines);
    // The verdict's own words say it all for these.
    if (row.verdict == Failed)
        line += QStringLiteral(": ") + QString::fromUtf8(row.words);
    // ExchangeStopped arrives here as plain "Stopped", since only a Failed verdict has the row's
    // words added.
    return line;
}

QString rejectedBoardText(qsizetype rejectedLines)
{
    return QStringLiteral("%1 %2 rejected \u2014 reject the board")
        .arg(rejectedLines)
        .arg(rejectedLines == 1 ? QStringLiteral("line") : QStringLiteral("lines"));
}

void RunTally::add(Verdict verdict)
{
    switch (verdict) {
    case Passed:
        ++passed;
        break;
    case CompletedWithRejectedLines:
        ++withRejectedLines;
        break;
    case Failed:
        ++failed;
        break;
    case Stopped:
        ++stopped;
        break;
    // Ends such as NotStarted and Cancelled carry this verdict and leave the tally unchanged.
    case None:
        break;
    }
}

std::optional<double> RunTally::yield() const
{
    // Three passed, one with rejected lines and two stopped make ran 4 and the yield 75.0. If
    // every run was stopped, ran is 0 and the early return avoids dividing by it.
    const int ran = passed + withRejectedLines + failed;
    if (ran == 0)
        return std::nullopt;
    return 100.0 * passed / ran;
}

QString RunTally::text() const
{
    const std::optional<double> y = yield();
    return QStringLiteral("passed %1, with rejected lines %2, failed %3, stopped %4, yield %5")
        .arg(passed)
        .arg(withRejectedLines)
        .arg(failed)
        .arg(stopped)
        .arg(y ? QString::number(*y, 'f', 1) + QLatin1Char('%') : QStringLiteral("---"));
}

} // namespace bl4410
