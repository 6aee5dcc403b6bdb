#include "cli/command.h"

#include "cli/reportserver.h"
#include "core/interrupt.h"
#include "core/regularfile.h"
#include "linedb/linerecordreader.h"
#include "production/productionjob.h"
#include "report/jobrange.h"
#include "report/linelogs.h"
#include "report/reportdata.h"
#include "report/reportpage.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QHostAddress>
#include <QTimeZone>
#include <QTimer>

namespace bl4410 {

namespace {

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

} // namespace

int runReportCommand(const CommandContext& context)
{
    return runReport(context.request, context.console);
}

} // namespace bl4410
