/*
 * Runs one command line from arguments to exit status. The parsed request selects a row of the
 * command table, and that row says which function runs and whether the configuration is loaded for
 * it first. Help goes to the output stream and usage errors to the error stream, each with its own
 * exit status.
 */
#include "clirunner.h"

#include "cli/command.h"

#include <algorithm>
#include <iterator>

namespace bl4410 {

namespace {

// Which function runs each command, and whether it reads bl4410.conf first (the others read only
// what they need of it, or nothing).
struct CommandRow {
    CliCommand command;
    int (*run)(const CommandContext& context);
    bool readsConfig;
};

// Each CliCommand value needs a row: runCli asserts that it finds one and then uses it, and
// release builds usually drop the assertion.
constexpr CommandRow CommandRows[] = {
    {CliCommand::Ports, &runPortCommand, true},
    {CliCommand::Ping, &runPortCommand, true},
    {CliCommand::ResetCause, &runPortCommand, true},
    {CliCommand::Reset, &runPortCommand, true},
    {CliCommand::Entry, &runPortCommand, true},
    {CliCommand::Send, &runPortCommand, true},
    {CliCommand::Check, &runCheckCommand, false},
    {CliCommand::Write, &runWriteCommand, true},
    {CliCommand::LogSummary, &runLogSummaryCommand, false},
    {CliCommand::Report, &runReportCommand, false},
    {CliCommand::Job, &runJobCommand, false},
    {CliCommand::Line, &runLineCommand, false},
    {CliCommand::Outbox, &runOutboxCommand, false},
};

} // namespace

int runCli(const QStringList& args, const JobServices& services)
{
    Console console;
    const CliParse parsed = parseCommandLine(args);
    // Help is tested first because a help result has no request either and would otherwise be
    // reported as a usage error.
    if (!parsed.help.isEmpty()) {
        console.out << parsed.help;
        return exitCode(ExitStatus::Success);
    }
    if (!parsed.request) {
        console.err << "bl4410-cli: " << parsed.error;
        return exitCode(ExitStatus::Usage);
    }
    const CliRequest& request = *parsed.request;
    const auto row = std::find_if(std::begin(CommandRows), std::end(CommandRows),
                                  [&](const CommandRow& r) { return r.command == request.command; });
    Q_ASSERT(row != std::end(CommandRows));
    // These commands get the caller's services unchanged and an empty configuration path.
    if (!row->readsConfig)
        return row->run(CommandContext{request, args, services, console, {}});

    const QString configPath = request.config.isEmpty() ? AppConfig::defaultPath() : request.config;
    // A copy, since the loaded configuration replaces the one in it and the caller's services are
    // const.
    JobServices station = services;
    station.config = AppConfig::loadChosen(configPath);
    // Problems in the configuration are printed but do not stop the command here; it still runs
    // with what was loaded.
    for (const QString& problem : station.config.problems)
        console.error(problem);
    return row->run(CommandContext{request, args, station, console, configPath});
}

} // namespace bl4410
