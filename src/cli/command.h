#pragma once

#include "cli/cliarguments.h"
#include "cli/exitstatus.h"
#include "cli/portjob.h"
#include "core/appconfig.h"
#include "production/jobservices.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <memory>
#include <optional>

namespace bl4410 {

class SerialStore;
struct JobLoad;

// Where a command speaks: its results on standard output, its complaints on standard error.
struct Console {
    QTextStream out{stdout};
    QTextStream err{stderr};

    // "bl4410-cli: TEXT" on standard error, at once.
    void error(const QString& text);
};

// What a command runs with: the checked request, the arguments as written (the records keep
// them) and the program's services. For the commands that read bl4410.conf, `services.config` is
// the one read from `configPath`, its problems already said.
struct CommandContext {
    const CliRequest& request;
    const QStringList& args;
    const JobServices& services;
    Console& console;
    QString configPath;
};

// One command a file; the runner picks the command from its table. Each returns the exit status.
[[nodiscard]] int runCheckCommand(const CommandContext& context);
[[nodiscard]] int runWriteCommand(const CommandContext& context);
// ports, ping, reset-cause, reset, entry and send: one port, one exchange; ports --probe probes.
[[nodiscard]] int runPortCommand(const CommandContext& context);
[[nodiscard]] int runProbeCommand(const CommandContext& context);
[[nodiscard]] int runJobCommand(const CommandContext& context);
[[nodiscard]] int runReportCommand(const CommandContext& context);
[[nodiscard]] int runLineCommand(const CommandContext& context);
[[nodiscard]] int runLogSummaryCommand(const CommandContext& context);
[[nodiscard]] int runOutboxCommand(const CommandContext& context);

// What several commands share.

// Runs one job per port, each on its own thread, all at once; results come back in port order.
[[nodiscard]] QList<PortResult> runPorts(const QList<PortJob>& jobs, Console& console, bool showProgress);
// A port's job as the request and bl4410.conf set it up, before the port is named.
[[nodiscard]] PortJob baseJob(const CliRequest& request, const AppConfig& config);
// Reads the file as the transfer will; nullopt (after saying why) when it is refused.
[[nodiscard]] std::optional<QList<QByteArray>> readForCheck(const QString& path, Console& console);
// The job at `path` (into `load`) and its serial store, open; none after saying why not.
[[nodiscard]] std::unique_ptr<SerialStore> openJobStore(const QString& path, const SerialStoreFactory& server,
                                                        JobLoad& load, Console& console);
// A line database that failed a command: interrupted (Ctrl-C, SIGTERM) or not reached.
[[nodiscard]] ExitStatus lineFailureStatus();
// bl4410.conf's production log, for commands that do not otherwise read the configuration.
[[nodiscard]] QString configuredLog(const CliRequest& request);

} // namespace bl4410
