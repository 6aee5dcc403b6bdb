#include "exitstatus.h"

#include "cli/portjob.h"
#include "programming/hexcheck.h"
#include "serial/runendtext.h"

#include <algorithm>

namespace bl4410 {

namespace {

struct RunEndRow {
    RunEnd end;
    ExitStatus status;
};

// A completed transfer with data errors is decided apart, by its counter.
constexpr RunEndRow RunEndTable[] = {
    {RunEnd::NotStarted, ExitStatus::PortFailure},    {RunEnd::Cancelled, ExitStatus::FileRefused},
    {RunEnd::FileRefused, ExitStatus::FileRefused},   {RunEnd::EntryFailed, ExitStatus::NoAnswer},
    {RunEnd::EraseFailed, ExitStatus::NoAnswer},      {RunEnd::EraseRefused, ExitStatus::BoardErrors},
    {RunEnd::Completed, ExitStatus::Success},         {RunEnd::TransferStopped, ExitStatus::BoardErrors},
    {RunEnd::TransferTimedOut, ExitStatus::NoAnswer}, {RunEnd::DataErrorStop, ExitStatus::BoardErrors},
    {RunEnd::EntryDone, ExitStatus::Success},         {RunEnd::PortFailed, ExitStatus::PortFailure},
};

// A failure the station reported: a file it refused, or else its port.
ExitStatus failureStatus(FailureKind kind)
{
    return isFileFailure(kind) ? ExitStatus::FileRefused : ExitStatus::PortFailure;
}

const RunEndRow& rowOf(RunEnd end)
{
    return *std::find_if(std::begin(RunEndTable), std::end(RunEndTable),
                         [end](const RunEndRow& row) { return row.end == end; });
}

ExitStatus runStatusOf(const PortResult& result)
{
    if (result.interrupted)
        return ExitStatus::Interrupted;
    if (result.portFailure)
        return failureStatus(result.portFailure->kind);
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
    case CliCommand::LogSummary:
    case CliCommand::Entry:
    case CliCommand::Write:
        break;
    }
    return ExitStatus::Success;
}

} // namespace

// A run the production log did not take is refused like a file that cannot be written.
ExitStatus exitStatusOf(const PortResult& result)
{
    const ExitStatus status = runStatusOf(result);
    return result.recordFailure ? highest({status, ExitStatus::FileRefused}) : status;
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
        return QLatin1String(PortFailureText);
    if (result.runEnd)
        return runEndText(*result.runEnd, result.statistics.dataerrors);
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
