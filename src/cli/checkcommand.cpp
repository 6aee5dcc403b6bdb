/*
 * Reads the file named in the request, checks its lines, prints the report and turns the result
 * into the exit status.
 */
#include "cli/command.h"

#include "cli/portoutput.h"
#include "programming/hexcheck.h"

namespace bl4410 {

namespace {

int runCheck(const CliRequest& request, Console& console)
{
    const std::optional<QList<QByteArray>> lines = readForCheck(request.argument, console);
    // readForCheck has already printed the reason.
    if (!lines)
        return exitCode(ExitStatus::FileRefused);
    const HexCheckResult check = checkHexLines(*lines);
    console.out << checkReport(request.argument, check);
    return exitCode(exitStatusOf(check));
}

} // namespace

int runCheckCommand(const CommandContext& context)
{
    return runCheck(context.request, context.console);
}

} // namespace bl4410
