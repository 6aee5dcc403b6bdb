/*
 * Delivers production records to their destinations around a write, and reports or empties what
 * still waits as a command of its own. A write calls `startWriteOutbox` before its boards run and
 * `sayOutboxWaiting` after them; `runOutbox` builds a separate outbox over the same kind of log
 * and destinations. In each case the destinations come from the configuration and the optional job
 * together, and `watch` ties them to the log before anything is refreshed or delivered.
 */
#include "outboxcommand.h"

#include "cli/command.h"

#include "factory/destinationfactory.h"
#include "production/productionjob.h"
#include "programming/runend.h"

#include <QDir>
#include <QSysInfo>

namespace bl4410 {

namespace {

// How long the end of a write waits for the destinations to take its last records: a
// destination that is away is tried once and left; its records wait in the log.
constexpr std::chrono::seconds SettleLimit{10};

// An invalid time stands for an event that has not happened and reads "none"; others are turned to
// UTC, so they compare across stations.
QString timeText(const QDateTime& time)
{
    return time.isValid() ? time.toUTC().toString(Qt::ISODateWithMs) : QStringLiteral("none");
}

} // namespace

std::unique_ptr<Outbox> startWriteOutbox(const AppConfig& config, const ProductionJob* job, const QString& logPath)
{
    const QList<DestinationSpec> specs = Outbox::destinationsOf(config, job);
    // The null pointer is a normal result: `sayOutboxWaiting` accepts it and says nothing.
    if (specs.isEmpty() || logPath.isEmpty())
        return nullptr;
    const QString station = job && !job->station.isEmpty() ? job->station : QSysInfo::machineHostName();
    auto outbox = std::make_unique<Outbox>(makeFactoryDestination, station);
    outbox->watch(logPath, specs);
    outbox->start();
    return outbox;
}

void sayOutboxWaiting(Outbox* outbox, QTextStream& err)
{
    if (!outbox)
        return;
    // Settling comes before the texts are read, so records delivered within the limit are not
    // reported as waiting.
    outbox->settle(SettleLimit);
    for (const QString& text : outbox->waitingTexts())
        err << "bl4410-cli: " << text << '\n';
    err.flush();
}

int runOutbox(const CliRequest& request, QTextStream& out, QTextStream& err)
{
    const QString configPath = request.config.isEmpty() ? AppConfig::defaultPath() : request.config;
    const AppConfig config = AppConfig::loadChosen(configPath);
    // Problems in the configuration are told but do not end the command; a job that cannot be read
    // does, since its log and destinations would be unknown.
    for (const QString& problem : config.problems)
        err << "bl4410-cli: " << problem << '\n';
    std::optional<ProductionJob> job;
    if (!request.job.isEmpty()) {
        JobLoad load = loadJob(request.job);
        if (!load.job) {
            for (const QString& problem : load.problems)
                err << "bl4410-cli: " << problem << '\n';
            err.flush();
            return int(ExitStatus::FileRefused);
        }
        job = std::move(load.job);
    }
    // The job's log takes precedence, and the configuration's serves when there is no job or the
    // job names none.
    const QString logPath = job && !job->productionLog.isEmpty() ? job->productionLog : config.productionLog;
    const QList<DestinationSpec> specs = Outbox::destinationsOf(config, job ? &*job : nullptr);
    if (specs.isEmpty()) {
        out << "no destinations: " << (job ? "the job and " : "")
            << "bl4410.conf name no record_folder, record_command, record_mqtt or record_cfx\n";
        out.flush();
        err.flush();
        return int(ExitStatus::Success);
    }
    if (logPath.isEmpty()) {
        out << "no production log is kept (production_log), so no record waits\n";
        out.flush();
        err.flush();
        return int(ExitStatus::Success);
    }
    const QString station = job && !job->station.isEmpty() ? job->station : QSysInfo::machineHostName();
    Outbox outbox(makeFactoryDestination, station);
    outbox.watch(logPath, specs);
    // Without `--send` the outbox only refreshes its view, and the comma expression makes `clear`
    // true. Records that wait then still give Success; only a delivery that leaves some behind
    // gives BoardErrors.
    const bool clear = request.send ? outbox.deliverNow() : (outbox.refresh(), true);
    out << "production log " << QDir::toNativeSeparators(logPath) << '\n';
    for (const OutboxState& state : outbox.states()) {
        out << state.spec.name() << " (" << state.spec.key() << ")\n"
            << "  waiting: " << state.waiting << '\n'
            << "  last delivery: " << timeText(state.lastDelivery) << '\n'
            << "  last error: "
            << (state.lastFailure.isEmpty()
                    ? QStringLiteral("none")
                    : QStringLiteral("%1 %2").arg(timeText(state.lastFailureTime), state.lastFailure))
            << '\n';
    }
    out.flush();
    err.flush();
    return int(clear ? ExitStatus::Success : ExitStatus::BoardErrors);
}

int runOutboxCommand(const CommandContext& context)
{
    return runOutbox(context.request, context.console.out, context.console.err);
}

} // namespace bl4410
