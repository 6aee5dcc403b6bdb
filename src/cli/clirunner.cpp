#include "clirunner.h"

#include "cli/cliarguments.h"
#include "cli/exitstatus.h"
#include "cli/logsummary.h"
#include "cli/portjob.h"
#include "cli/progressdisplay.h"
#include "cli/report.h"
#include "cli/reportserver.h"
#include "cli/terminalview.h"
#include "core/appconfig.h"
#include "core/appendlog.h"
#include "core/interrupt.h"
#include "core/regularfile.h"
#include "programming/hexcheck.h"
#include "programming/hexfile.h"
#include "production/productionrecord.h"
#include "report/jobrange.h"
#include "report/linelogs.h"
#include "report/reportdata.h"
#include "report/reportpage.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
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

int runWrite(const CliRequest& request, const AppConfig& config, const QStringList& args, Console& console)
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

    // A production run without its record is refused before any port is touched.
    // bl4410.conf is there but was not read: whether runs were meant to be recorded is unknown.
    if (config.notRead && request.log.isEmpty() && !request.noLog) {
        console.error(QStringLiteral("bl4410.conf was not read, so it is unknown whether runs are to be recorded; "
                                     "no port was touched (--log PATH records them, --no-log keeps no record)"));
        return exitCode(ExitStatus::FileRefused);
    }
    std::shared_ptr<AppendLog> productionLog;
    std::optional<FileFingerprint> fingerprint;
    const QString logPath = request.noLog ? QString() : request.log.isEmpty() ? config.productionLog : request.log;
    if (!logPath.isEmpty()) {
        productionLog = std::make_shared<AppendLog>();
        if (const std::optional<Failure> failure = productionLog->open(logPath)) {
            console.error(productionLogFailureText(logPath, *failure));
            return exitCode(ExitStatus::FileRefused);
        }
        fingerprint = fingerprintFile(request.argument, *lines);
        if (!fingerprint) {
            console.error(QStringLiteral("%1 changed while it was read; no port was touched").arg(request.argument));
            return exitCode(ExitStatus::FileRefused);
        }
    }

    QList<PortJob> jobs;
    for (const QString& port : request.ports) {
        PortJob job = baseJob(request, config);
        job.port = port;
        job.file = dialogResultFor(request.argument);
        job.checkedLines = *lines;
        job.productionLog = productionLog;
        job.fingerprint = fingerprint;
        job.commandLine = args;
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

int runLogSummary(const CliRequest& request, Console& console)
{
    // Read as a stream, never whole; a FIFO, folder or device is refused with what it is.
    QFile log;
    if (const std::optional<RegularFileContent> refusal = openRegularFile(request.argument, log)) {
        console.error(QStringLiteral("%1: not read, %2").arg(request.argument, refusal->reason));
        return exitCode(ExitStatus::FileRefused);
    }
    const LogSummary summary = summarizeProductionLog(log);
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

int runReport(const CliRequest& request, Console& console)
{
    ReportFilter filter{request.job, request.since, request.until};
    std::optional<JobRange> range;
    // A job given by its file brings its range; a bare name only picks the records.
    if (request.job.endsWith(QLatin1String(JobFileSuffix)) || QFileInfo(request.job).isFile()) {
        const std::variant<JobRange, QString> read = readJobRange(request.job);
        if (const QString* problem = std::get_if<QString>(&read)) {
            console.error(QStringLiteral("%1: not read, %2").arg(request.job, *problem));
            return exitCode(ExitStatus::FileRefused);
        }
        range = std::get<JobRange>(read);
        filter.job = range->name;
    }
    // The page is written over whatever stands at its path: never over a log it reads.
    const QString output = QFileInfo(request.output).canonicalFilePath();
    for (const QString& log : request.logs) {
        if (!output.isEmpty() && QFileInfo(log).canonicalFilePath() == output) {
            console.error(QStringLiteral("-o %1 is one of the logs; the page goes to a file of its own").arg(request.output));
            return exitCode(ExitStatus::Usage);
        }
    }
    LineLogs logs(request.logs, filter, range);
    if (!request.output.isEmpty()) {
        logs.update(true);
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

    // Live: the logs are read as they grow, between requests; each request draws the figures of now.
    constexpr int RefreshSeconds = 5;
    logs.update();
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
        console.error(QStringLiteral("cannot serve on %1 port %2: %3").arg(*request.serveAddress).arg(request.servePort).arg(*failure));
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
    if (request.command == CliCommand::LogSummary)
        return runLogSummary(request, console);
    if (request.command == CliCommand::Report)
        return runReport(request, console);

    const QString configPath = request.config.isEmpty() ? AppConfig::defaultPath() : request.config;
    const AppConfig config = AppConfig::loadChosen(configPath);
    for (const QString& problem : config.problems)
        console.error(problem);
    if (request.command == CliCommand::Write)
        return runWrite(request, config, args, console);
    if (request.command == CliCommand::Ports && request.probe)
        return runProbe(request, config, console);
    return runSinglePort(request, config, configPath, console);
}

} // namespace bl4410
