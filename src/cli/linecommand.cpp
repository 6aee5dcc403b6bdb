/*
 * Prepares the tables of a line database or prints its status, over one connection made from the
 * store URL in the request. A failure of either is printed and ends with the same exit status.
 */
#include "cli/command.h"

#include "core/storeurl.h"
#include "linedb/lineconnection.h"
#include "linedb/linestatus.h"

namespace bl4410 {

namespace {

int runLine(const CliRequest& request, Console& console)
{
    // The URL is used without a check, so the argument must already be one that parseStoreUrl
    // accepts.
    LineConnection connection(*parseStoreUrl(request.argument).url);
    if (request.lineAction == LineAction::Init) {
        const LineInit init = initLineSchema(connection);
        if (init.failure) {
            console.error(init.failure->description);
            return exitCode(lineFailureStatus());
        }
        // Equal versions are asked first, then a start from 0: 3 and 3 is nothing to do, 0 to 3 is
        // made, 2 to 3 is upgraded.
        if (init.before == init.after)
            console.out
                << QStringLiteral("%1: tables of version %2, nothing to do\n").arg(request.argument).arg(init.after);
        else if (init.before == 0)
            console.out << QStringLiteral("%1: tables made, version %2\n").arg(request.argument).arg(init.after);
        else
            console.out << QStringLiteral("%1: tables upgraded from version %2 to %3\n")
                               .arg(request.argument)
                               .arg(init.before)
                               .arg(init.after);
        console.out.flush();
        return exitCode(ExitStatus::Success);
    }
    const LineStatus status = lineStatus(connection);
    if (status.failure) {
        console.error(status.failure->description);
        return exitCode(lineFailureStatus());
    }
    console.out << status.text;
    console.out.flush();
    return exitCode(ExitStatus::Success);
}

} // namespace

int runLineCommand(const CommandContext& context)
{
    return runLine(context.request, context.console);
}

} // namespace bl4410
