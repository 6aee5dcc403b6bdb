#include "clirunner.h"

#include "cli/cliarguments.h"
#include "cli/exitstatus.h"
#include "cli/jobrecover.h"
#include "cli/logsummary.h"
#include "cli/outboxcommand.h"
#include "cli/portjob.h"
#include "cli/progressdisplay.h"
#include "cli/report.h"
#include "cli/reportserver.h"
#include "cli/terminalview.h"
#include "core/appconfig.h"
#include "core/appendlog.h"
#include "core/interrupt.h"
#include "core/regularfile.h"
#include "line/linerecordreader.h"
#include "line/linestatus.h"
#include "production/jobrunner.h"
#include "production/jobsession.h"
#include "production/localserialstore.h"
#include "production/productionrecord.h"
#include "production/recordstore.h"
#include "production/serialburn.h"
#include "programming/hexcheck.h"
#include "programming/hexfile.h"
#include "report/jobrange.h"
#include "report/linelogs.h"
#include "report/reportdata.h"
#include "report/reportpage.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTextStream>
#include <QTimeZone>
#include <QTimer>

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

int runCheck(const CliRequest& request, Console& console)
{
    const std::optional<QList<QByteArray>> lines = readForCheck(request.argument, console);
    if (!lines)
        return exitCode(ExitStatus::FileRefused);
    const HexCheckResult check = checkHexLines(*lines);
    console.out << checkReport(request.argument, check);
    return exitCode(exitStatusOf(check));
}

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

// What the probe found on a port; a port that opened and then failed lost its board under the probe.
QString probeAnswer(const PortResult& result)
{
    if (!result.portFailure)
        return result.probe.value_or(BoardProbe{}).text();
    return result.device.isEmpty() ? QStringLiteral("does not open") : QStringLiteral("disconnected during the probe");
}

QByteArray probeJson(const PortEntry& entry, const PortResult& result)
{
    const BoardProbe probe = result.probe.value_or(BoardProbe{});
    QJsonObject object{
        {QStringLiteral("port"), entry.name},
        {QStringLiteral("device"), entry.devicePath},
        {QStringLiteral("adapter"), entry.description},
        {QStringLiteral("serialNumber"), result.adapter.serialNumber},
        {QStringLiteral("answer"), probeAnswer(result)},
        {QStringLiteral("identity"),
         probe.state == BoardState::Application ? QJsonValue(QString::fromLatin1(probe.identity)) : QJsonValue()},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

// ports --probe: the scan, then every port that opened asked at once, each on its own thread.
int runProbe(const CliRequest& request, const AppConfig& config, Console& console)
{
    const PortResult scan = runPorts({baseJob(request, config)}, console, false).value(0);
    QList<PortJob> jobs;
    for (const PortEntry& entry : scan.ports) {
        PortJob job = baseJob(request, config);
        job.port = entry.name;
        jobs << job;
    }
    const QList<PortResult> results = runPorts(jobs, console, false);
    for (qsizetype i = 0; i < scan.ports.size(); ++i) {
        const PortEntry& entry = scan.ports.at(i);
        const PortResult& result = results.at(i);
        if (request.json) {
            console.out << QString::fromUtf8(probeJson(entry, result));
            continue;
        }
        const QString answer = probeAnswer(result);
        QString line = QStringLiteral("%1  %2  %3").arg(entry.name, -6).arg(entry.devicePath).arg(answer);
        if (!entry.description.isEmpty())
            line += QStringLiteral("  %1").arg(entry.description);
        if (!result.adapter.serialNumber.isEmpty())
            line += QStringLiteral("  serial %1").arg(result.adapter.serialNumber);
        console.out << line << '\n';
    }
    if (scan.ports.isEmpty() && !request.json)
        console.out << "no port opens\n";
    if (request.all && !request.json) {
        for (const UnopenedPort& unopened : scan.unopened)
            console.out << QStringLiteral("%1  %2  does not open: %3\n")
                               .arg(unopened.port.name, -6)
                               .arg(unopened.port.devicePath, unopened.failure.description);
    }
    console.out.flush();
    return exitCode(ExitStatus::Success);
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

int runLogSummary(const CliRequest& request, const SerialStoreFactory& server, Console& console)
{
    // Read as a stream, never whole; a FIFO, folder or device is refused with what it is.
    QFile log;
    if (const std::optional<RegularFileContent> refusal = openRegularFile(request.argument, log)) {
        console.error(QStringLiteral("%1: not read, %2").arg(request.argument, refusal->reason));
        return exitCode(ExitStatus::FileRefused);
    }
    // The numbers left come from the job's store; the log cannot know them.
    JobLoad load;
    std::unique_ptr<SerialStore> store;
    std::optional<SummaryJob> summaryJob;
    if (!request.job.isEmpty()) {
        store = openJobStore(request.job, server, load, console);
        if (!store)
            return exitCode(ExitStatus::FileRefused);
        summaryJob =
            SummaryJob{QString::fromLatin1(load.job->sha256), load.job->serial && load.job->serial->reuseFailed};
    }
    LogSummary summary = summarizeProductionLog(log, summaryJob);
    if (store) {
        for (JobSummaryRow& row : summary.jobs) {
            if (row.sha256 == QLatin1String(load.job->sha256))
                row.left = serialText(store->counts().left);
        }
    }
    if (log.error() != QFileDevice::NoError) {
        console.error(QStringLiteral("%1: cannot be read (%2)").arg(request.argument, log.errorString()));
        return exitCode(ExitStatus::FileRefused);
    }
    const QString malformed = malformedLinesText(summary);
    if (request.csv) {
        console.out << logSummaryCsv(summary);
        if (!malformed.isEmpty())
            console.error(malformed);
    } else {
        console.out << logSummaryTable(summary);
        if (!malformed.isEmpty())
            console.out << malformed << '\n';
    }
    console.out.flush();
    return exitCode(ExitStatus::Success);
}

// The bytes of a number as the board gets them, in upper-case hexadecimal pairs.
QString bytesText(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

int runJobNew(const CliRequest& request, Console& console)
{
    const std::optional<QList<QByteArray>> lines = readForCheck(request.argument, console);
    if (!lines)
        return exitCode(ExitStatus::FileRefused);
    const std::optional<FileFingerprint> fingerprint = fingerprintFile(request.argument, *lines);
    if (!fingerprint) {
        console.error(QStringLiteral("%1 changed while it was read").arg(request.argument));
        return exitCode(ExitStatus::FileRefused);
    }
    QString output = request.output;
    if (!output.endsWith(QLatin1String(JobSuffix)))
        output += QLatin1String(JobSuffix);
    if (QFileInfo::exists(output)) {
        console.error(QStringLiteral("%1 exists; a job is never overwritten").arg(output));
        return exitCode(ExitStatus::FileRefused);
    }
    const QString folder = QFileInfo(output).absolutePath();
    QString firmware = QDir(folder).relativeFilePath(fingerprint->path);
    if (firmware.startsWith(QLatin1String("..")))
        firmware = fingerprint->path;
    QByteArray text = "# bl4410 production job. Operators open it and cannot change it; a firmware whose\n"
                      "# SHA-256 differs from firmware_sha256 is refused.\n";
    text += "firmware = " + firmware.toUtf8() + "\nfirmware_sha256 = " + fingerprint->sha256 + "\n";
    for (const auto& [key, value] : request.jobKeys)
        text += key + " = " + value + '\n';
    // The text is read back as any job is, so what is written is a job that opens.
    const JobLoad load = parseJob(text, output);
    if (!load.job) {
        for (QString problem : load.problems)
            console.error(problem.replace(QRegularExpression(QStringLiteral("^.* line \\d+: ")), QString()));
        return exitCode(ExitStatus::Usage);
    }
    const JobFirmware checked = loadJobFirmware(*load.job);
    if (!checked.refusal.isEmpty()) {
        console.error(checked.refusal);
        return exitCode(ExitStatus::FileRefused);
    }
    QFile file(output);
    if (!file.open(QIODevice::NewOnly | QIODevice::WriteOnly) || file.write(text) != text.size() || !file.flush()) {
        console.error(QStringLiteral("%1 cannot be written (%2)").arg(output, file.errorString()));
        return exitCode(ExitStatus::FileRefused);
    }
    file.close();
    console.out << QStringLiteral("wrote %1\n").arg(output);
    console.out.flush();
    return exitCode(ExitStatus::Success);
}

// bl4410.conf's production log, for commands that do not otherwise read the configuration.
QString configuredLog(const CliRequest& request)
{
    return AppConfig::loadChosen(request.config.isEmpty() ? AppConfig::defaultPath() : request.config).productionLog;
}

int runJobShow(const CliRequest& request, const SerialStoreFactory& server, Console& console)
{
    const JobSessionOpen opened = openJobSession(request.argument, server, configuredLog(request));
    if (!opened.session) {
        for (const QString& problem : opened.problems)
            console.error(problem);
        return exitCode(ExitStatus::FileRefused);
    }
    JobSession& session = *opened.session;
    const ProductionJob& job = session.job;
    QTextStream& out = console.out;
    const auto yes = [](bool value) { return value ? QStringLiteral("yes") : QStringLiteral("no"); };
    out << QStringLiteral("job            %1 (%2)\n").arg(job.name, job.path);
    out << QStringLiteral("job sha256     %1\n").arg(QString::fromLatin1(job.sha256));
    out << QStringLiteral("firmware       %1\n").arg(job.firmware);
    out << QStringLiteral("sha256         %1 (as pinned)\n").arg(QString::fromLatin1(job.firmwareSha256));
    out << QStringLiteral("check          clean, %1 lines, %2 data records\n")
               .arg(session.firmware.check.lines)
               .arg(session.firmware.check.dataRecords);
    out << QStringLiteral("run            entry %1, erase %2, stop on error %3\n")
               .arg(yes(job.entry), yes(job.erase), yes(job.stopOnError));
    out << QStringLiteral("station        %1\n").arg(job.station);
    out << QStringLiteral("production log %1\n")
               .arg(job.productionLog.isEmpty() ? QStringLiteral("as bl4410.conf says") : job.productionLog);
    out << QStringLiteral("label          %1%2\n")
               .arg(job.labelRequired ? QStringLiteral("required") : QStringLiteral("optional"),
                    job.labelPattern.isEmpty() ? QString() : QStringLiteral(", matching %1").arg(job.labelPattern));
    if (const auto& serial = job.serial) {
        const SerialCounts counts = session.store->counts();
        const std::optional<SerialNumber> next = session.store->nextNumber();
        const SerialNumber example = next.value_or(serial->first);
        out << QStringLiteral("serial         %1, %2 bytes at %3\n")
                   .arg(QLatin1String(serialFormatRow(serial->format).name))
                   .arg(serial->size)
                   .arg(addressText(serial->address));
        out << QStringLiteral("numbers        %1 to %2, step %3 (%4)\n")
                   .arg(serialText(serial->first), serialText(serial->last), serialText(serial->step),
                        serialText(serial->count()));
        out << QStringLiteral("example        %1 -> %2\n")
                   .arg(serialText(example), bytesText(*encodeSerial(serial->format, serial->size, example)));
        out << QStringLiteral("next           %1\n").arg(next ? serialText(*next) : QStringLiteral("none"));
        out << QStringLiteral("left           %1\n").arg(serialText(counts.left));
        out << QStringLiteral("failed numbers %1\n")
                   .arg(serial->reuseFailed ? QStringLiteral("reuse (when the board never got one)")
                                            : QStringLiteral("burn"));
        out << QStringLiteral("overwrite      %1\n").arg(yes(serial->overwrite));
        out << QStringLiteral("store          %1: programmed %2, failed %3, unknown %4, taken %5, burnt %6\n")
                   .arg(session.store->location(), serialText(counts.programmed), serialText(counts.failed),
                        serialText(counts.unknown), serialText(counts.taken), serialText(counts.burnt));
        if (const QString cut = cutNumbersText(session.store->cutAtOpen()); !cut.isEmpty())
            out << QStringLiteral("               %1\n").arg(cut);
    } else {
        out << QStringLiteral("serial         none: every board gets the firmware unchanged\n");
    }
    out.flush();
    return exitCode(ExitStatus::Success);
}

int runJobSerials(const CliRequest& request, const SerialStoreFactory& server, Console& console)
{
    JobLoad load;
    const std::unique_ptr<SerialStore> store = openJobStore(request.argument, server, load, console);
    if (!store)
        return exitCode(ExitStatus::FileRefused);
    const auto& serial = load.job->serial;
    for (const SerialEntry& entry : store->entries()) {
        QString state = serialStateText(entry.state);
        if (entry.cut)
            state += QStringLiteral(" (cut: its program is gone)");
        else if (numberFate({entry.state, entry.boardMayHold, false}, serial && serial->reuseFailed) ==
                 NumberFate::Left)
            state += QStringLiteral(" (handed out again)");
        QString line = QStringLiteral("%1  %2  %3  %4")
                           .arg(serialText(entry.number), -10)
                           .arg(state, -12)
                           .arg(entry.time.toString(Qt::ISODate))
                           .arg(entry.holder);
        if (!entry.label.isEmpty())
            line += QStringLiteral("  label %1").arg(entry.label);
        console.out << line << '\n';
    }
    const SerialCounts counts = store->counts();
    console.out << QStringLiteral("programmed %1, failed %2, unknown %3, taken %4, burnt %5, left %6\n")
                       .arg(serialText(counts.programmed), serialText(counts.failed), serialText(counts.unknown),
                            serialText(counts.taken), serialText(counts.burnt), serialText(counts.left));
    console.out.flush();
    return exitCode(ExitStatus::Success);
}

int runJob(const CliRequest& request, const SerialStoreFactory& server, Console& console)
{
    switch (request.jobAction) {
    case JobAction::New:
        return runJobNew(request, console);
    case JobAction::Show:
        return runJobShow(request, server, console);
    case JobAction::Serials:
        return runJobSerials(request, server, console);
    case JobAction::Recover:
        break; // run with the configuration, by runCli
    }
    return exitCode(ExitStatus::Usage);
}

// Logs that could not be read are named on the page; here they are named again and make the exit
// status 4, so a script sees it.
bool reportUnreadLogs(const LineReport& report, Console& console)
{
    bool any = false;
    for (const LogFigures& log : report.logs) {
        if (!log.failure.isEmpty()) {
            console.error(QStringLiteral("%1: not read, %2").arg(log.path, log.failure));
            any = true;
        }
    }
    return any;
}

QString reportTally(const LineReport& report)
{
    qint64 runs = 0;
    for (const GroupFigures& group : report.groups)
        runs += group.counts.runs();
    return QStringLiteral("%1 group(s), %2 run(s), %3 line(s) not records, %4 record(s) seen twice")
        .arg(report.groups.size())
        .arg(runs)
        .arg(report.unreadTotal)
        .arg(report.duplicates);
}

// The line database as a report's feed of records.
class StoreFeed final : public RecordFeed {
public:
    StoreFeed(const StoreUrl& url, const ReportFilter& filter)
        : m_reader(url, LineRecordQuery{filter.job, filter.since, filter.until})
    {
    }
    QString name() const override { return QStringLiteral("postgresql://") + m_reader.url().text(); }
    std::optional<QString> read(bool fromStart, const Take& take) override
    {
        if (const std::optional<Failure> failure = m_reader.read(fromStart, take))
            return failure->description;
        return std::nullopt;
    }

private:
    LineRecordReader m_reader;
};

// A line database that failed a command: interrupted (Ctrl-C, SIGTERM) or not reached.
ExitStatus lineFailureStatus()
{
    return interrupted() ? ExitStatus::Interrupted : ExitStatus::PortFailure;
}

int runReport(const CliRequest& request, Console& console)
{
    ReportFilter filter{request.job, request.since, request.until};
    std::optional<JobRange> range;
    // A job given by its file brings its range; a bare name only picks the records.
    if (request.job.endsWith(QLatin1String(JobSuffix)) || QFileInfo(request.job).isFile()) {
        const std::variant<JobRange, QString> read = readJobRange(request.job);
        if (const QString* problems = std::get_if<QString>(&read)) {
            console.error(*problems);
            return exitCode(ExitStatus::FileRefused);
        }
        range = std::get<JobRange>(read);
        filter.job = range->name;
    }
    // The page is written over whatever stands at its path: never over a log it reads.
    const QString output = QFileInfo(request.output).canonicalFilePath();
    for (const QString& log : request.logs) {
        if (!output.isEmpty() && QFileInfo(log).canonicalFilePath() == output) {
            console.error(
                QStringLiteral("-o %1 is one of the logs; the page goes to a file of its own").arg(request.output));
            return exitCode(ExitStatus::Usage);
        }
    }
    std::unique_ptr<RecordFeed> feed;
    if (!request.store.isEmpty())
        feed = std::make_unique<StoreFeed>(*parseStoreUrl(request.store).url, filter);
    LineLogs logs(request.logs, filter, range, QTimeZone::systemTimeZone(), std::move(feed));
    // A line database that cannot be read is as the line command names it, with its exit status.
    const auto storeRefused = [&] {
        const std::optional<QString> failure = logs.feedFailure();
        if (failure)
            console.error(*failure);
        return failure.has_value();
    };
    if (!request.output.isEmpty()) {
        logs.update(true);
        if (storeRefused())
            return exitCode(lineFailureStatus());
        const LineReport report = logs.report();
        const bool unreadLogs = reportUnreadLogs(report, console);
        if (const std::optional<Failure> failure = replaceRegularFile(request.output, reportPage(report))) {
            console.error(QStringLiteral("%1: not written, %2").arg(request.output, failure->description));
            return exitCode(ExitStatus::FileRefused);
        }
        console.out << request.output << ": " << reportTally(report) << '\n';
        console.out.flush();
        return exitCode(unreadLogs ? ExitStatus::FileRefused : ExitStatus::Success);
    }

    // Live: the logs are read as they grow, and the line database for what it received, between
    // requests; each request draws the figures of now. The database away later is named on the page.
    constexpr int RefreshSeconds = 5;
    logs.update();
    if (storeRefused())
        return exitCode(lineFailureStatus());
    reportUnreadLogs(logs.report(), console);
    ReportServer server(
        [&logs] {
            PageOptions options;
            options.refreshSeconds = RefreshSeconds;
            return reportPage(logs.report(), options);
        },
        [&logs] { return reportData(logs.report()); });
    const QHostAddress address(*request.serveAddress);
    if (const std::optional<QString> failure = server.listen(address, request.servePort)) {
        console.error(QStringLiteral("cannot serve on %1 port %2: %3")
                          .arg(*request.serveAddress)
                          .arg(request.servePort)
                          .arg(*failure));
        return exitCode(ExitStatus::PortFailure);
    }
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QStringLiteral("[%1]").arg(*request.serveAddress)
                             : *request.serveAddress;
    console.out << QStringLiteral("serving http://%1:%2/ (Ctrl-C ends)").arg(host).arg(server.port()) << '\n';
    console.out.flush();
    QEventLoop loop;
    QTimer poll;
    int ticks = 0;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (interrupted()) {
            loop.quit();
            return;
        }
        if (++ticks % 10 == 0)
            logs.update();
    });
    poll.start(200);
    loop.exec();
    return exitCode(ExitStatus::Interrupted);
}

int runLine(const CliRequest& request, Console& console)
{
    LineConnection connection(*parseStoreUrl(request.argument).url);
    if (request.lineAction == LineAction::Init) {
        const LineInit init = initLineSchema(connection);
        if (init.failure) {
            console.error(init.failure->description);
            return exitCode(lineFailureStatus());
        }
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

int runCli(const QStringList& args, const JobServices& services)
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
    if (request.command == CliCommand::LogSummary)
        return runLogSummary(request, services.serverSerialStores, console);
    if (request.command == CliCommand::Job && request.jobAction == JobAction::Recover)
        return runJobRecover(request.argument, configuredLog(request), console.out, console.err);
    if (request.command == CliCommand::Job)
        return runJob(request, services.serverSerialStores, console);
    if (request.command == CliCommand::Report)
        return runReport(request, console);
    if (request.command == CliCommand::Line)
        return runLine(request, console);
    if (request.command == CliCommand::Outbox)
        return runOutbox(request, console.out, console.err);

    const QString configPath = request.config.isEmpty() ? AppConfig::defaultPath() : request.config;
    const AppConfig config = AppConfig::loadChosen(configPath);
    for (const QString& problem : config.problems)
        console.error(problem);
    if (request.command == CliCommand::Write) {
        JobServices station = services;
        station.config = config;
        return runWrite(request, station, args, console);
    }
    if (request.command == CliCommand::Ports && request.probe)
        return runProbe(request, config, console);
    return runSinglePort(request, config, configPath, console);
}

} // namespace bl4410
