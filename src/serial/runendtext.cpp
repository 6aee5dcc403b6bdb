/*
 * Looks up the text for how a run ended in a fixed table, after first sorting out completed runs
 * in which lines were rejected.
 */
#include "runendtext.h"

#include <algorithm>
#include <iterator>

namespace bl4410 {

namespace {

struct RunEndRow {
    RunEnd end;
    const char* text;
};

constexpr RunEndRow RunEndTexts[] = {
    {RunEnd::NotStarted, "port not open"},
    {RunEnd::Cancelled, "no file"},
    {RunEnd::FileRefused, "file refused"},
    {RunEnd::EntryFailed, "no bootloader entry answer"},
    {RunEnd::EraseFailed, "no erase answer"},
    {RunEnd::EraseRefused, "erase refused"},
    {RunEnd::Completed, "completed"},
    {RunEnd::TransferStopped, "stopped"},
    {RunEnd::TransferTimedOut, "no answer to a line"},
    {RunEnd::DataErrorStop, "stopped at a rejected line"},
    {RunEnd::EntryDone, "in the bootloader"},
    {RunEnd::PortFailed, PortFailureText},
};

} // namespace

QString runEndText(RunEnd end, int dataerrors)
{
    // Tested before the lookup because the table holds one text per end: Completed with 3 data
    // errors gives "completed with errors", with 0 the table's "completed".
    if (end == RunEnd::Completed && dataerrors > 0)
        return QStringLiteral("completed with errors");
    const auto row = std::find_if(std::begin(RunEndTexts), std::end(RunEndTexts),
                                  [end](const RunEndRow& r) { return r.end == end; });
    // An end without a row gives a null string, so a new RunEnd value needs a row above to show a
    // text.
    return row == std::end(RunEndTexts) ? QString() : QLatin1String(row->text);
}

} // namespace bl4410
