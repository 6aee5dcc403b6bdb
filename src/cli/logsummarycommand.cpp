/*
 * Sums up a production log and prints it as a table or as CSV. The log is opened first and a named
 * job's store second, so a refusal of either ends the command before a line is summed up. The
 * summary is built from the stream, then the job's rows are completed from its store, and output
 * starts only after the stream has proved free of read errors.
 */
#include "cli/command.h"

#include "cli/logsummary.h"
#include "core/regularfile.h"
#include "production/productionjob.h"
#include "production/serialnumber.h"

#include <QFile>

namespace bl4410 {

namespace {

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
        // Jobs are grouped by name and SHA-256, so one file recorded under two names has two rows,
        // and both get the same number left. Rows of other jobs keep `left` empty.
        for (JobSummaryRow& row : summary.jobs) {
            if (row.sha256 == QLatin1String(load.job->sha256))
                row.left = serialText(store->counts().left);
        }
    }
    // A read error shows only after the stream has been consumed; checking before the first output
    // keeps a summary of half a log from being printed.
    if (log.error() != QFileDevice::NoError) {
        console.error(QStringLiteral("%1: cannot be read (%2)").arg(request.argument, log.errorString()));
        return exitCode(ExitStatus::FileRefused);
    }
    const QString malformed = malformedLinesText(summary);
    if (request.csv) {
        console.out << logSummaryCsv(summary);
        // Kept out of `console.out`, so the CSV stays parseable.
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

} // namespace

int runLogSummaryCommand(const CommandContext& context)
{
    return runLogSummary(context.request, context.services.serverSerialStores, context.console);
}

} // namespace bl4410
