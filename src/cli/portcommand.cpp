/*
 * Runs a command that needs a single port by making one PortJob, handing it to `runPorts` and
 * printing the report that fits the command. `ports` with a probe is passed on to
 * `runProbeCommand` instead.
 */
#include "cli/command.h"

#include "cli/portoutput.h"

namespace bl4410 {

namespace {

int runSinglePort(const CliRequest& request, const AppConfig& config, const QString& configPath, Console& console)
{
    PortJob job = baseJob(request, config);
    if (request.command != CliCommand::Ports)
        job.port = request.ports.value(0);
    const PortResult result = runPorts({job}, console, false).value(0);
    const ExitStatus status = exitStatusOf(result);
    if (request.command == CliCommand::Ports) {
        console.out << portsReport(result, request.all) << configurationLine(configPath);
    } else if (!result.portFailure) {
        // After a port failure no answer report is printed here, and the exit status from
        // `exitStatusOf` is still returned.
        console.out << answerReport(result);
        if (status == ExitStatus::NoAnswer)
            console.error(QStringLiteral("%1: no answer in time").arg(job.port));
    }
    console.out.flush();
    return exitCode(status);
}

} // namespace

int runPortCommand(const CommandContext& context)
{
    if (context.request.command == CliCommand::Ports && context.request.probe)
        return runProbeCommand(context);
    return runSinglePort(context.request, context.services.config, context.configPath, context.console);
}

} // namespace bl4410
