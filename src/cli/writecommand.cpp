#include "cli/command.h"

#include "cli/outboxcommand.h"
#include "cli/portjob.h"
#include "cli/portoutput.h"
#include "cli/terminalview.h"
#include "core/appendlog.h"
#include "core/interrupt.h"
#include "production/jobrunner.h"
#include "production/productionrecord.h"
#include "production/recordstore.h"
#include "programming/hexcheck.h"

#include <QFileInfo>

#include <memory>

namespace bl4410 {

namespace {

// Opens the job a write names, refusing it (and arguments that contradict it) before any port is
// touched; fills in the request as the job says. The job's runner judges the label; this says it
// in the command line's words.
std::optional<int> openWriteJob(CliRequest& request, const JobServices& services, const QStringList& args,
                                std::shared_ptr<JobRunner>& runner, Console& console)
{
    JobRunner::Opened opened = JobRunner::open(request.job, services);
    if (!opened.runner) {
        for (const QString& problem : opened.problems)
            console.error(problem);
        console.error(QStringLiteral("%1 is refused; no port was touched").arg(request.job));
        // Ctrl-C or SIGTERM while its line database was asked.
        return exitCode(interrupted() ? ExitStatus::Interrupted : ExitStatus::FileRefused);
    }
    runner = std::move(opened.runner);
    const ProductionJob& job = runner->job();
    QStringList contradictions;
    if (request.entry && !job.entry)
        contradictions << QStringLiteral("--entry contradicts the job (entry = no)");
    if (request.noErase && job.erase)
        contradictions << QStringLiteral("--no-erase contradicts the job (erase = yes)");
    if (!request.argument.isEmpty() &&
        QFileInfo(request.argument).canonicalFilePath() != QFileInfo(job.firmware).canonicalFilePath())
        contradictions << QStringLiteral("%1 is not the job's firmware %2").arg(request.argument, job.firmware);
    const std::optional<JobRefusal> label = runner->judgeLabel(request.label, request.again);
    const BoardRequest where{QString(), request.ports.join(QLatin1Char(',')), request.label, request.again, args};
    if (label && label->kind == RefusalKind::LabelPattern) {
        contradictions << QStringLiteral("label %1 does not match the job's label_pattern %2")
                              .arg(request.label, job.labelPattern);
        runner->recordRefusal(where, *label);
    }
    if (label && label->kind == RefusalKind::LabelMissing)
        contradictions << QStringLiteral("the job needs the board's label: --label TEXT");
    if (!contradictions.isEmpty()) {
        for (const QString& text : contradictions)
            console.error(text);
        return exitCode(ExitStatus::Usage);
    }
    if (const QString cut = runner->cutNotice(); !cut.isEmpty())
        console.error(QStringLiteral("%1: %2").arg(runner->storeLocation(), cut));
    if (label && label->kind == RefusalKind::LabelPassed) {
        console.error(QStringLiteral("label %1 already passed for job %2; --again programs it again")
                          .arg(request.label, job.name));
        runner->recordRefusal(where, *label);
        return exitCode(ExitStatus::Usage);
    }
    request.argument = job.firmware;
    request.entry = job.entry;
    request.noErase = !job.erase;
    request.stopOnError = request.stopOnError || job.stopOnError;
    if (job.entryGuard)
        request.guard = job.entryGuard;
    return std::nullopt;
}

int runWrite(CliRequest request, const JobServices& services, const QStringList& args, Console& console)
{
    const AppConfig& config = services.config;
    std::shared_ptr<JobRunner> runner;
    if (!request.job.isEmpty()) {
        // --log stands in for bl4410.conf's log and --no-log keeps none; a job's own log wins over both
        // but --no-log.
        JobServices jobServices = services;
        if (!request.log.isEmpty())
            jobServices.config.productionLog = request.log;
        jobServices.recordRuns = !request.noLog;
        if (const std::optional<int> refused = openWriteJob(request, jobServices, args, runner, console))
            return *refused;
    }
    const std::optional<QList<QByteArray>> lines =
        runner ? std::optional(runner->firmware().lines) : readForCheck(request.argument, console);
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

    // A production run without its record is refused before any port is touched.
    // bl4410.conf is there but was not read: whether runs were meant to be recorded is unknown.
    const bool jobNamesLog = runner && !runner->job().productionLog.isEmpty();
    if (config.notRead && request.log.isEmpty() && !jobNamesLog && !request.noLog) {
        console.error(QStringLiteral("bl4410.conf was not read, so it is unknown whether runs are to be recorded; "
                                     "no port was touched (--log PATH records them, --no-log keeps no record)"));
        return exitCode(ExitStatus::FileRefused);
    }
    std::shared_ptr<AppendLog> productionLog;
    std::unique_ptr<Outbox> outbox;
    std::shared_ptr<RecordForwarding> forwarding;
    std::optional<FileFingerprint> fingerprint;
    const QString logPath = runner                  ? runner->productionLogPath()
                            : request.noLog         ? QString()
                            : request.log.isEmpty() ? config.productionLog
                                                    : request.log;
    if (runner) {
        if (const std::optional<JobRefusal> refused = runner->checkLog()) {
            console.error(refused->text);
            return exitCode(ExitStatus::FileRefused);
        }
        forwarding = runner->forwarding();
    } else if (!logPath.isEmpty()) {
        productionLog = std::make_shared<AppendLog>();
        if (const std::optional<Failure> failure = productionLog->open(logPath)) {
            console.error(productionLogFailureText(logPath, *failure));
            return exitCode(ExitStatus::FileRefused);
        }
        // Records go on to the line database when bl4410.conf names one; those a killed program
        // left waiting go first.
        forwarding = startRecordForwarding(services.recordForwarders, logPath, config.recordStore);
        fingerprint = fingerprintFile(request.argument, *lines);
        if (!fingerprint) {
            console.error(QStringLiteral("%1 changed while it was read; no port was touched").arg(request.argument));
            return exitCode(ExitStatus::FileRefused);
        }
    }
    // The factory's destinations (the job's and bl4410.conf's) take the records from the log.
    if (!logPath.isEmpty())
        outbox = startWriteOutbox(config, runner ? &runner->job() : nullptr, logPath);

    QList<PortJob> jobs;
    for (const QString& port : request.ports) {
        PortJob job = baseJob(request, config);
        job.port = port;
        job.file = dialogResultFor(request.argument);
        job.checkedLines = *lines;
        job.productionLog = productionLog;
        job.forwarding = forwarding;
        job.fingerprint = fingerprint;
        job.commandLine = args;
        if (runner) {
            const JobAnswer answer = runner->request(BoardRequest{QString(), port, request.label, request.again, args});
            if (!answer.write) {
                console.error(QStringLiteral("%1: %2").arg(port, answer.refusal->text));
                return exitCode(ExitStatus::Usage);
            }
            job.jobWrite = answer.write;
        }
        jobs << job;
    }
    const QList<PortResult> results = runPorts(jobs, console, true);
    QList<ExitStatus> statuses;
    for (const PortResult& result : results) {
        console.out << (request.json ? QString::fromUtf8(summaryJson(result)) : summaryLine(result));
        statuses << exitStatusOf(result);
    }
    if (!request.json)
        console.out << tallyLine(results);
    console.out.flush();
    // Said, not counted: the records are safe in the log and the runs' status stands.
    if (runner)
        runner->waitForStatus(); // the last count, and an outage it found, are in the log before the exit
    if (forwarding) {
        forwarding->flush();
        if (const QString waiting = recordsWaitingText(forwarding->waiting()); !waiting.isEmpty())
            console.error(waiting);
    }
    sayOutboxWaiting(outbox.get(), console.err);
    return exitCode(highest(statuses));
}

} // namespace

int runWriteCommand(const CommandContext& context)
{
    return runWrite(context.request, context.services, context.args, context.console);
}

} // namespace bl4410
