#include "clirunner.h"

#include "cli/cliarguments.h"
#include "cli/exitstatus.h"
#include "cli/portjob.h"
#include "cli/progressdisplay.h"
#include "cli/report.h"
#include "cli/terminalview.h"
#include "core/appconfig.h"
#include "programming/hexcheck.h"
#include "programming/hexfile.h"

#include <QEventLoop>
#include <QTextStream>

#include <cstdio>
#include <memory>
#include <vector>

namespace bl4410 {

namespace {

struct Console {
    QTextStream out{stdout};
    QTextStream err{stderr};

    void error(const QString& text)
    {
        err << "bl4410-cli: " << text << '\n';
        err.flush();
    }
};

// Runs one job per port, each on its own thread, all at once; results come back in port order.
QList<PortResult> runPorts(const QList<PortJob>& jobs, Console& console, bool showProgress)
{
    QStringList labels;
    for (const PortJob& job : jobs)
        labels << (job.port.isEmpty() ? QStringLiteral("scan") : job.port);
    std::unique_ptr<ProgressDisplay> progress;
    const bool terminal = ProgressDisplay::isTerminal(fileno(stderr));
    if (showProgress)
        progress = std::make_unique<ProgressDisplay>(labels, terminal, console.err);

    QEventLoop loop;
    std::vector<std::unique_ptr<PortWorker>> workers;
    int running = static_cast<int>(jobs.size());
    for (int i = 0; i < jobs.size(); ++i) {
        auto worker = std::make_unique<PortWorker>(i, jobs.at(i));
        QObject::connect(worker.get(), &PortWorker::progress, &loop, [&](int index, int done, int count) {
            if (progress)
                progress->update(index, done, count);
        });
        QObject::connect(worker.get(), &PortWorker::alerted, &loop, [&](int index, const QString& message) {
            const QString line = QStringLiteral("bl4410-cli: %1: %2").arg(labels.at(index), message);
            if (progress) {
                progress->message(line);
            } else {
                console.err << line << '\n';
                console.err.flush();
            }
        });
        QObject::connect(worker.get(), &QThread::finished, &loop, [&] {
            if (--running == 0)
                loop.quit();
        });
        workers.push_back(std::move(worker));
    }
    for (const auto& worker : workers)
        worker->start();
    if (running > 0)
        loop.exec();

    QList<PortResult> results;
    for (const auto& worker : workers) {
        worker->wait();
        results << worker->result();
    }
    return results;
}

PortJob baseJob(const CliRequest& request, const AppConfig& config)
{
    PortJob job;
    job.request = request;
    job.map = PortMap(config.portMap);
    job.entryGuard = request.guard.value_or(config.entryGuard);
    return job;
}

// Reads the file as the transfer will; nullopt (after saying why) when it is refused.
std::optional<QList<QByteArray>> readForCheck(const QString& path, Console& console)
{
    HexFileContent file = readHexFile(path);
    if (file.failure) {
        console.error(QStringLiteral("%1: %2").arg(path, file.failure->description));
        return std::nullopt;
    }
    return std::move(file.lines);
}

int runCheck(const CliRequest& request, Console& console)
{
    const std::optional<QList<QByteArray>> lines = readForCheck(request.argument, console);
    if (!lines)
        return exitCode(ExitStatus::FileRefused);
    const HexCheckResult check = checkHexLines(*lines);
    console.out << checkReport(request.argument, check);
    return exitCode(exitStatusOf(check));
}

int runWrite(const CliRequest& request, const AppConfig& config, Console& console)
{
    const std::optional<QList<QByteArray>> lines = readForCheck(request.argument, console);
    if (!lines)
        return exitCode(ExitStatus::FileRefused);
    const HexCheckResult check = checkHexLines(*lines);
    if (!check.clean()) {
        console.err << checkReport(request.argument, check);
        if (!request.force) {
            console.error(QStringLiteral("%1 fails the check; no port was touched (--force programs it anyway)")
                              .arg(request.argument));
            return exitCode(ExitStatus::FileRefused);
        }
        console.error(QStringLiteral("programming %1 anyway (--force)").arg(request.argument));
    }
    console.err.flush();

    QList<PortJob> jobs;
    for (const QString& port : request.ports) {
        PortJob job = baseJob(request, config);
        job.port = port;
        job.file = dialogResultFor(request.argument);
        job.checkedLines = *lines;
        jobs << job;
    }
    const QList<PortResult> results = runPorts(jobs, console, true);
    QList<ExitStatus> statuses;
    for (const PortResult& result : results) {
        console.out << (request.json ? QString::fromUtf8(summaryJson(result)) : summaryLine(result));
        statuses << exitStatusOf(result);
    }
    console.out.flush();
    return exitCode(highest(statuses));
}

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
        console.out << answerReport(result);
        if (status == ExitStatus::NoAnswer)
            console.error(QStringLiteral("%1: no answer in time").arg(job.port));
    }
    console.out.flush();
    return exitCode(status);
}

} // namespace

int runCli(const QStringList& args)
{
    Console console;
    const CliParse parsed = parseCommandLine(args);
    if (!parsed.help.isEmpty()) {
        console.out << parsed.help;
        return exitCode(ExitStatus::Success);
    }
    if (!parsed.request) {
        console.err << "bl4410-cli: " << parsed.error;
        return exitCode(ExitStatus::Usage);
    }
    const CliRequest& request = *parsed.request;
    if (request.command == CliCommand::Check)
        return runCheck(request, console);

    const QString configPath = AppConfig::defaultPath();
    const AppConfig config = AppConfig::load(configPath);
    for (const QString& problem : config.problems)
        console.error(problem);
    if (request.command == CliCommand::Write)
        return runWrite(request, config, console);
    return runSinglePort(request, config, configPath, console);
}

} // namespace bl4410
