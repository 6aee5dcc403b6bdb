#include "exitstatus.h"

#include "cli/portjob.h"
#include "programming/hexcheck.h"

#include <algorithm>

namespace bl4410 {

namespace {

struct RunEndRow {
    RunEnd end;
    ExitStatus status;
    const char* text;
};

// A completed transfer with data errors is decided apart, by its counter.
constexpr RunEndRow RunEndTable[] = {
    {RunEnd::NotStarted, ExitStatus::PortFailure, "port not open"},
    {RunEnd::Cancelled, ExitStatus::FileRefused, "no file"},
    {RunEnd::FileRefused, ExitStatus::FileRefused, "file refused"},
    {RunEnd::EntryFailed, ExitStatus::NoAnswer, "no bootloader entry answer"},
    {RunEnd::EraseFailed, ExitStatus::NoAnswer, "no erase answer"},
    {RunEnd::EraseRefused, ExitStatus::BoardErrors, "erase refused"},
    {RunEnd::Completed, ExitStatus::Success, "completed"},
    {RunEnd::TransferStopped, ExitStatus::BoardErrors, "stopped"},
    {RunEnd::TransferTimedOut, ExitStatus::NoAnswer, "no answer to a line"},
    {RunEnd::DataErrorStop, ExitStatus::BoardErrors, "stopped at a rejected line"},
    {RunEnd::EntryDone, ExitStatus::Success, "in the bootloader"},
};

const RunEndRow& rowOf(RunEnd end)
{
    return *std::find_if(std::begin(RunEndTable), std::end(RunEndTable),
                         [end](const RunEndRow& row) { return row.end == end; });
}

} // namespace

ExitStatus exitStatusOf(const PortResult& result)
{
    if (result.interrupted)
        return ExitStatus::Interrupted;
    if (result.portFailure)
        return ExitStatus::PortFailure;
    if (result.fileRefused)
        return ExitStatus::FileRefused;
    if (result.runEnd) {
        if (*result.runEnd == RunEnd::Completed && result.statistics.dataerrors > 0)
            return ExitStatus::BoardErrors;
        return rowOf(*result.runEnd).status;
    }
    switch (result.command) {
    case CliCommand::Ping:
    case CliCommand::ResetCause:
    case CliCommand::Send:
        if (!result.answered)
            return ExitStatus::NoAnswer;
        // A red code is a rejection, whatever frame drew it.
        return result.display.colour == RejectRed ? ExitStatus::BoardErrors : ExitStatus::Success;
    case CliCommand::Reset:
        return result.sent ? ExitStatus::Success : ExitStatus::PortFailure;
    case CliCommand::Ports:
    case CliCommand::Check:
    case CliCommand::Entry:
    case CliCommand::Write:
        break;
    }
    return ExitStatus::Success;
}

ExitStatus exitStatusOf(const HexCheckResult& check)
{
    return check.clean() ? ExitStatus::Success : ExitStatus::FileRefused;
}

ExitStatus highest(const QList<ExitStatus>& statuses)
{
    ExitStatus worst = ExitStatus::Success;
    for (const ExitStatus status : statuses)
        worst = std::max(worst, status);
    return worst;
}

int exitCode(ExitStatus status)
{
    return static_cast<int>(status);
}

QString outcomeText(const PortResult& result)
{
    if (result.portFailure)
        return QStringLiteral("port failure");
    if (result.fileRefused)
        return QStringLiteral("file refused");
    if (result.runEnd) {
        if (*result.runEnd == RunEnd::Completed && result.statistics.dataerrors > 0)
            return QStringLiteral("completed with errors");
        return QLatin1String(rowOf(*result.runEnd).text);
    }
    switch (exitStatusOf(result)) {
    case ExitStatus::NoAnswer:
        return QStringLiteral("no answer");
    case ExitStatus::BoardErrors:
        return QStringLiteral("refused");
    default:
        break;
    }
    if (result.command == CliCommand::Ports)
        return QStringLiteral("scanned");
    return result.answered ? QStringLiteral("answered") : QStringLiteral("sent");
}

} // namespace bl4410
