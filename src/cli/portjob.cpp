/*
 * Carries one command through one port's station and gathers what it leaves behind in a
 * PortResult. `runPortJob` sets up the station and the interrupt poll, opens the port, runs the
 * command's branch and then copies the station's state out, since the station ends with the call.
 * A port scan, an early interrupt or a port that does not open returns before the branches.
 * PortWorker runs the same function on a station thread, with a view whose sinks turn progress and
 * alerts into signals.
 */
#include "portjob.h"

#include "cli/exitstatus.h"
#include "cli/terminalview.h"
#include "core/interrupt.h"
#include "production/checkedwrite.h"
#include "production/productionrecord.h"
#include "protocol/frames.h"
#include "serial/anyportcontroller.h"

#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace bl4410 {

namespace {
constexpr int InterruptPollInterval = 50; // milliseconds
} // namespace

namespace {

struct SingleFrame {
    CliCommand command;
    const char* payload; // nullptr: the command line's PAYLOAD
};

// A row with a null payload takes its bytes from the command line, so a new fixed-frame command
// needs a row here as well as a case in `runPortJob`.
constexpr SingleFrame SingleFrames[] = {
    {CliCommand::Ping, PingCommand},
    {CliCommand::ResetCause, ResetCauseCommand},
    {CliCommand::Reset, AppResetCommand},
    {CliCommand::Send, nullptr},
};

// A command without a row gives an empty array; `runPortJob` calls this only for the four commands
// in the table.
QByteArray singleFrame(const PortJob& job)
{
    for (const SingleFrame& row : SingleFrames) {
        if (row.command == job.request.command)
            return frame(row.payload ? QByteArray(row.payload) : job.request.argument.toLatin1());
    }
    return {};
}

// The two flags are independent and give four runs: entry with `noErase` is EntryNoErase, for
// example, and neither flag is WithoutEntry.
WriteRun writeRunFor(const CliRequest& request)
{
    if (request.entry)
        return request.noErase ? WriteRun::EntryNoErase : WriteRun::WithEntry;
    return request.noErase ? WriteRun::FileOnly : WriteRun::WithoutEntry;
}

} // namespace

// Takes the list by value because it sorts it. Three times of 0.03, 0.01 and 0.02 s have their
// middle at index 1 and give 20 ms; four of 0.01 to 0.04 s average indexes 1 and 2 and give 25 ms.
// An empty list has no median, and leaving early also keeps the indexes valid.
std::optional<double> medianMilliseconds(QList<double> seconds)
{
    if (seconds.isEmpty())
        return std::nullopt;
    std::sort(seconds.begin(), seconds.end());
    const qsizetype middle = seconds.size() / 2;
    const double median = seconds.size() % 2 ? seconds.at(middle) : (seconds.at(middle - 1) + seconds.at(middle)) / 2;
    return median * 1000.0;
}

PortResult runPortJob(const PortJob& job, TerminalView& view)
{
    PortResult result;
    result.command = job.request.command;
    result.port = job.port;
    OperatorStation station(std::make_unique<AnyPortController>(job.map), job.map, job.entryGuard, &view);
    // The signal handler can only set a flag; the station's waits see it through this timer, as
    // they see a Stop click. It fires again and again, so a stop that a run's reset clears is
    // given anew.
    QTimer interruptPoll;
    // The timer is declared after the station and so destroyed before it; the captured reference
    // cannot outlive what it refers to.
    QObject::connect(&interruptPoll, &QTimer::timeout, &station, [&station] {
        if (interrupted())
            station.stop();
    });
    interruptPoll.start(InterruptPollInterval);

    // Reads the flag, the failure and the alerts at the moment of the call, so each way out
    // reports what happened up to then.
    const auto finish = [&] {
        result.interrupted = interrupted();
        result.portFailure = station.portFailure();
        result.alerts = view.alerts();
        return result;
    };

    const CliCommand command = job.request.command;
    if (command == CliCommand::Ports && job.port.isEmpty()) {
        station.portScan();
        result.ports = station.ports();
        result.unopened = station.unopenedPorts();
        return finish();
    }

    // The flag is tested first, so an interrupt that came before the start leaves the port
    // unopened.
    if (interrupted() || !station.openPort(job.port))
        return finish();
    result.device = station.port().devicePath();

    CheckedWriteResult written;
    switch (command) {
    case CliCommand::Ping:
    case CliCommand::ResetCause:
    case CliCommand::Send:
        // An empty answer from `ask` counts as no answer.
        result.answered = !station.ask(singleFrame(job)).isEmpty();
        break;
    case CliCommand::Reset:
        // As the "Reset!" button: nothing is decoded, but an answer or a failure may still come.
        station.comWrite(singleFrame(job), 10);
        // The port still being open after the write is what counts as sent.
        result.sent = station.isPortOpen();
        break;
    case CliCommand::Entry:
        // A board already in its bootloader is where the entry would bring it.
        result.runEnd = station.entryRun();
        break;
    case CliCommand::Write: {
        // The file was checked before any port was touched; a file that has changed since is not
        // the file that was checked.
        CheckedWrite write;
        // A job's write arrives complete and is taken as it is; the other fields of the PortJob
        // fill in a write only when there is no job.
        if (job.jobWrite) {
            write = *job.jobWrite;
        } else {
            write.program = QStringLiteral("bl4410-cli");
            write.port = job.port;
            write.run = writeRunFor(job.request);
            write.checkedLines = job.checkedLines;
            write.productionLog = job.productionLog;
            write.forwarding = job.forwarding;
            write.fingerprint = job.fingerprint;
            write.commandLine = job.commandLine;
            write.label = job.request.label;
            write.station = job.station;
        }
        // The refusal, settle failure and changed file below are each raised as alerts, so they
        // must come before `finish` copies the view's alerts into the result.
        written = runCheckedWrite(station, write);
        if (written.refusal)
            view.alert(QStringLiteral("Production job"), *written.refusal, 0);
        if (written.settleFailure)
            view.alert(QStringLiteral("Production job"), *written.settleFailure, 0);
        result.jobRefusal = written.refusal;
        if (written.serial)
            result.serial = serialText(*written.serial);
        if (written.serialState)
            result.serialState = serialStateText(*written.serialState);
        if (written.fileChanged)
            view.alert(QStringLiteral("Hex file error"),
                       QStringLiteral("%1 changed after it was checked").arg(job.file.path), 0);
        result.runEnd = written.end;
        break;
    }
    case CliCommand::Ports:
        result.probe = probeBoard(station);
        result.adapter = adapterInfo(result.device);
        break;
    case CliCommand::Check:
    // These commands have no work on a port. They are listed rather than caught by a default, so a
    // compiler can warn when a new command has no case.
    case CliCommand::LogSummary:
    case CliCommand::Job:
    case CliCommand::Report:
    case CliCommand::Line:
    case CliCommand::Outbox:
        break;
    }
    result.display = station.display();
    result.lastresponse = station.lastResponse();
    result.statistics = station.statistics();
    result.errorList = errorListEntries(station.errorList().text());
    result.rejectedLines = station.programmingRun().rejectedLines();
    result.unsentLines = station.programmingRun().unsentLines();
    result.entrySkipped = station.programmingRun().entrySkipped();
    result.medianRoundTripMs = medianMilliseconds(station.lineRoundTrips());
    // Called for its effect on `result`; the returned copy is not needed here.
    finish();
    // A run the log did not take is reported as such.
    result.recordFailure = written.recordFailure;
    if (result.recordFailure) {
        view.alert(QStringLiteral("Production log error"), *result.recordFailure, 0);
        // This alert was raised after `finish` had copied the list, so the list is copied again.
        result.alerts = view.alerts();
    }
    return result;
}

PortWorker::PortWorker(int index, PortJob job, QObject* parent)
    : StationThread(parent)
    , m_index(index)
    , m_job(std::move(job))
{
}

void PortWorker::work()
{
    TerminalView view(m_job.file, !m_job.request.stopOnError);
    // The view lives on this thread's stack and its sinks are set before the job starts, so no
    // progress or alert is missed.
    view.progressSink = [this](int done, int count) { Q_EMIT progress(m_index, done, count); };
    view.alertSink = [this](const QString& message) { Q_EMIT alerted(m_index, message); };
    m_result = runPortJob(m_job, view);
}

} // namespace bl4410
