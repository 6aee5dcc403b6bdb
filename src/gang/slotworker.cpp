#include "slotworker.h"

#include "production/checkedwrite.h"
#include "production/productionrecord.h"
#include "programming/percentthrottle.h"
#include "serial/anyportcontroller.h"
#include "serial/quietstationview.h"

#include <QTimer>

#include <functional>

namespace bl4410 {

namespace {

constexpr int StopPollInterval = 50; // milliseconds

// The slot's side of the station: it shows nothing itself, passes progress on (once per percent:
// thousands of cross-thread events a second would cost more than the drawing) and keeps the
// first alert as the reason a run failed. A rejected line ends the transfer only when the job
// says so.
class SlotView final : public QuietStationView {
public:
    SlotView(DialogResult file, bool stopOnError)
        : m_file(std::move(file))
        , m_stopOnError(stopOnError)
    {
    }

    std::function<void(int, int, const RunStatistics&)> progressSink;
    QString firstAlert;

    bool runWithErrorsChecked() const override { return !m_stopOnError; }
    void showStatistics(const RunStatistics& statistics) override { m_statistics = statistics; }
    void showTransferProgress(int linesDone, int lineCount, std::optional<double>) override
    {
        if (m_progress.due(linesDone, lineCount) && progressSink)
            progressSink(linesDone, lineCount, m_statistics);
    }
    bool alert(const QString& title, const QString& text, int, const Failure& failure) override
    {
        if (firstAlert.isEmpty()) {
            QStringList parts{title};
            if (!failure.description.isEmpty())
                parts << failure.description;
            if (!text.isEmpty())
                parts << QString(text).replace(QStringLiteral("\r\n"), QStringLiteral(" ")).simplified();
            firstAlert = parts.join(QStringLiteral(": "));
        }
        return true;
    }
    DialogResult chooseHexFile(const QString&) override { return m_file; }

private:
    DialogResult m_file;
    bool m_stopOnError;
    RunStatistics m_statistics;
    PercentThrottle m_progress;
};

} // namespace

Verdict SlotResult::verdict() const
{
    // A board programmed without its record is not a pass on a production line: it shows red.
    return portFailed || !runEnd || recordFailure || refusal ? Verdict::Failed : verdictOf(*runEnd);
}

bool SlotResult::lostMidRun() const
{
    return portFailed && runEnd.has_value();
}

QString SlotResult::stateText() const
{
    // Said as the job said it: the tally counts it as a failure, and the slot shows which one.
    if (refusal)
        return *refusal;
    QString line;
    if (!portFailed) {
        line = verdictLine(runEnd.value_or(RunEnd::NotStarted), rejectedLines.size());
    } else if (!runEnd) {
        line = QStringLiteral("Failed: port did not open");
    } else {
        // A port that opened and failed under the run was lost; a board that had taken lines of
        // the file is left with part of them.
        const bool linesTaken = statistics.blockswritten + statistics.highrompointers + statistics.highromblocks +
                                    statistics.commentlines + statistics.eofrecords >
                                0;
        line = verdictLine(RunEnd::PortFailed) +
               (linesTaken ? QStringLiteral(" \u2014 the board is half programmed") : QString());
    }
    if (serial)
        line = QStringLiteral("%1, serial %2").arg(line, *serial);
    if (!recordFailure)
        return line;
    return QStringLiteral("%1 \u2014 record NOT written: %2")
        .arg(line, recordCause.isEmpty() ? *recordFailure : recordCause);
}

QString SlotResult::reason(const QString& port) const
{
    if (refusal)
        return {}; // the verdict line is the refusal itself
    if (why.isEmpty() || verdict() == Verdict::Passed)
        return entrySkipped ? QStringLiteral("already in its bootloader: entry skipped") : QString();
    const QString where = device.isEmpty() || device == port ? port : QStringLiteral("%1 = %2").arg(port, device);
    return QStringLiteral("%1: %2").arg(where, why);
}

SlotWorker::SlotWorker(SlotJob job, QObject* parent)
    : StationThread(parent)
    , m_job(std::move(job))
{
}

void SlotWorker::work()
{
    SlotView view(m_job.file, m_job.stopOnError);
    view.progressSink = [this](int done, int count, const RunStatistics& statistics) {
        Q_EMIT progress(m_job.slot, done, count, statistics);
    };
    OperatorStation station(std::make_unique<AnyPortController>(m_job.map), m_job.map, m_job.entryGuard, &view);
    // A Stop click reaches the station's waits through this timer. It fires again and again, so a
    // stop that the run's own reset clears is given anew.
    QTimer stopPoll;
    QObject::connect(&stopPoll, &QTimer::timeout, &station, [this, &station] {
        if (m_stopRequested)
            station.stop();
    });
    stopPoll.start(StopPollInterval);

    const auto finish = [&] {
        m_result.why = view.firstAlert;
        m_result.statistics = station.statistics();
        m_result.errorList = errorListEntries(station.errorList().text());
        m_result.rejectedLines = station.programmingRun().rejectedLines();
        m_result.entrySkipped = station.programmingRun().entrySkipped().has_value();
    };
    if (m_stopRequested || !station.openPort(m_job.port)) {
        m_result.portFailed = !m_stopRequested;
        if (m_stopRequested)
            m_result.runEnd = RunEnd::TransferStopped;
        finish();
        return;
    }
    m_result.device = station.port().devicePath();
    CheckedWrite write;
    if (m_job.jobWrite) {
        write = *m_job.jobWrite;
    } else {
        write.program = QStringLiteral("bl4410-gang");
        write.port = m_job.port;
        write.run = m_job.run;
        write.checkedLines = m_job.lines;
        write.productionLog = m_job.productionLog;
        write.forwarding = m_job.forwarding;
        write.outbox = m_job.outbox;
        write.fingerprint = m_job.fingerprint;
        write.window = QStringLiteral("Slot %1").arg(m_job.slot);
        write.station = m_job.station;
    }
    const CheckedWriteResult written = runCheckedWrite(station, write);
    m_result.runEnd = written.end;
    m_result.portFailed = written.end == RunEnd::PortFailed;
    m_result.recordFailure = written.recordFailure;
    if (written.serial)
        m_result.serial = serialText(*written.serial);
    if (written.serialState)
        m_result.serialState = serialStateText(*written.serialState);
    m_result.recordCause = written.recordCause;
    finish();
    if (m_result.recordFailure)
        m_result.errorList.prepend(*m_result.recordFailure); // newest first
    if (written.refusal) {
        m_result.why = *written.refusal;
        m_result.refusal = written.refusal;
    } else if (written.settleFailure)
        m_result.why = *written.settleFailure;
    if (written.fileChanged && m_result.why.isEmpty())
        m_result.why = QStringLiteral("%1 changed after it was checked").arg(m_job.file.path);
}

} // namespace bl4410
