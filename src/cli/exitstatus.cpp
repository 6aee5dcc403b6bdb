/*
 * Turns a port's result into an exit status, a short text and a verdict for the tally.
 * runStatusOf() judges the run itself, exitStatusOf() adds a failed record, and outcomeText() and
 * verdictOf() turn to exitStatusOf() when neither a port failure nor a run end decides. The
 * functions only read the result and keep no state.
 */
#include "exitstatus.h"

#include "cli/portjob.h"
#include "programming/hexcheck.h"

#include <algorithm>

namespace bl4410 {

namespace {

ExitStatus runStatusOf(const PortResult& result)
{
    if (result.interrupted)
        return ExitStatus::Interrupted;
    // The station reports only its port's failures here: files are refused before a run.
    if (result.portFailure)
        return ExitStatus::PortFailure;
    // A run with an end is judged by that end's row; the switch below is reached only without one.
    if (result.runEnd)
        return runEndRow(*result.runEnd).exit;
    switch (result.command) {
    case CliCommand::Ping:
    case CliCommand::ResetCause:
    case CliCommand::Send:
        if (!result.answered)
            return ExitStatus::NoAnswer;
        // A red code is a rejection, whatever frame drew it.
        return result.display.colour == RejectRed ? ExitStatus::BoardErrors : ExitStatus::Success;
    // No answer is expected to a reset, so only the sending can be judged.
    case CliCommand::Reset:
        return result.sent ? ExitStatus::Success : ExitStatus::PortFailure;
    case CliCommand::Ports:
    case CliCommand::Check:
    case CliCommand::LogSummary:
    case CliCommand::Job:
    case CliCommand::Report:
    case CliCommand::Line:
    case CliCommand::Outbox:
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
    // A board's refusal (1) with a failed record becomes 4, while an interrupted run stays 130.
    return result.recordFailure ? highest({status, ExitStatus::FileRefused}) : status;
}

ExitStatus exitStatusOf(const HexCheckResult& check)
{
    return check.clean() ? ExitStatus::Success : ExitStatus::FileRefused;
}

// Relies on the enum's values rising with their rank; an empty list gives Success.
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
    if (result.portFailure) {
        // The device is known once the port opened: what failed later lost it.
        if (!result.device.isEmpty())
            return runEndText(RunEnd::PortFailed);
        return QStringLiteral("port did not open: %1").arg(result.portFailure->description);
    }
    if (result.runEnd == RunEnd::RejectedLinesFailed && !result.rejectedLines.isEmpty())
        return rejectedBoardText(result.rejectedLines.size());
    if (result.runEnd)
        return runEndText(*result.runEnd);
    // A failed record has no word of its own here, so the text still tells what the exchange did.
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

Verdict verdictOf(const PortResult& result)
{
    if (result.interrupted)
        return Verdict::Stopped;
    if (result.portFailure)
        return Verdict::Failed;
    // This is the overload for a RunEnd, so a failed record does not change the verdict here;
    // without a run end the last line counts it as a failure.
    if (result.runEnd)
        return verdictOf(*result.runEnd);
    return exitStatusOf(result) == ExitStatus::Success ? Verdict::Passed : Verdict::Failed;
}

} // namespace bl4410
