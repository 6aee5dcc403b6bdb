#include "cli/command.h"

#include "cli/progressdisplay.h"
#include "core/interrupt.h"
#include "production/localserialstore.h"
#include "production/productionjob.h"
#include "programming/hexfile.h"

#include <QEventLoop>

#include <cstdio>
#include <memory>
#include <vector>

namespace bl4410 {

void Console::error(const QString& text)
{
    err << "bl4410-cli: " << text << '\n';
    err.flush();
}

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
    job.map = PortMap(config);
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

// The job at `path` (into `load`) and its serial store, open; none after saying why not.
std::unique_ptr<SerialStore> openJobStore(const QString& path, const SerialStoreFactory& server, JobLoad& load,
                                          Console& console)
{
    load = loadJob(path);
    if (!load.job) {
        for (const QString& problem : load.problems)
            console.error(problem);
        return {};
    }
    std::unique_ptr<SerialStore> store = openSerialStore(*load.job, server);
    if (const std::optional<Failure> failure = store->open()) {
        console.error(failure->description);
        return {};
    }
    return store;
}

// A line database that failed a command: interrupted (Ctrl-C, SIGTERM) or not reached.
ExitStatus lineFailureStatus()
{
    return interrupted() ? ExitStatus::Interrupted : ExitStatus::PortFailure;
}

// bl4410.conf's production log, for commands that do not otherwise read the configuration.
QString configuredLog(const CliRequest& request)
{
    return AppConfig::loadChosen(request.config.isEmpty() ? AppConfig::defaultPath() : request.config).productionLog;
}

} // namespace bl4410
