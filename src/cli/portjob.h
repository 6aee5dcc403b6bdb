#pragma once

#include "cli/cliarguments.h"
#include "core/appendlog.h"
#include "production/adapterinfo.h"
#include "production/boardprobe.h"
#include "production/checkedwrite.h"
#include "programming/filefingerprint.h"
#include "programming/runstatistics.h"
#include "serial/operatorstation.h"
#include "serial/portmap.h"
#include "serial/stationthread.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace bl4410 {

class TerminalView;

// Everything one port's station needs; copied into its thread and never shared while it runs.
struct PortJob {
    CliRequest request;
    QString port; // "" for the port scan; with ports --probe, the port to probe
    PortMap map;
    QByteArray entryGuard;
    QString station;                // the records' station: --station, bl4410.conf's, or the host name
    DialogResult file;              // write: the file, as the file dialog would name it
    QList<QByteArray> checkedLines; // write: the lines the production check saw
    // write: the production log, shared by every port, and what its records name.
    std::shared_ptr<const AppendLog> productionLog;
    std::shared_ptr<RecordForwarding> forwarding; // of that log
    std::optional<FileFingerprint> fingerprint;
    QStringList commandLine;
    std::optional<CheckedWrite> jobWrite; // write --job: the write the job's runner made for this port
};

// What one port's run left behind.
struct PortResult {
    CliCommand command = CliCommand::Ports;
    QString port;
    QString device;                     // the device that was opened
    std::optional<Failure> portFailure; // the failure that refused or closed the port
    bool interrupted = false;           // Ctrl-C or SIGTERM came while the job ran
    QStringList alerts;
    ResponseDisplay display;      // the response boxes when the job ended
    QByteArray lastresponse;      // the last answer's payload
    bool answered = false;        // ping, reset-cause, send: an answer came in time
    bool sent = false;            // reset: the frame went out
    std::optional<RunEnd> runEnd; // write and entry
    RunStatistics statistics;
    QStringList errorList;               // newest first
    QList<RejectedLine> rejectedLines;   // in file order
    int unsentLines = 0;                 // after an early "Bc"
    std::optional<QString> entrySkipped; // the board was in its bootloader already
    std::optional<double> medianRoundTripMs;
    QList<PortEntry> ports;               // ports
    QList<UnopenedPort> unopened;         // ports --all
    std::optional<BoardProbe> probe;      // ports --probe, one port
    AdapterInfo adapter;                  // ports --probe
    std::optional<QString> recordFailure; // write: the production log did not take the record
    std::optional<QString> jobRefusal;    // write --job: the job refused the run before any frame
    std::optional<QString> serial;        // write --job: the board's number
    std::optional<QString> serialState;
};

// Runs one job on the calling thread with its own station and port; the waits handle this
// thread's events only.
[[nodiscard]] PortResult runPortJob(const PortJob& job, TerminalView& view);

[[nodiscard]] std::optional<double> medianMilliseconds(QList<double> seconds);

// One port's job on a station thread; progress and alerts leave it only through the signals.
class PortWorker : public StationThread {
    Q_OBJECT
public:
    PortWorker(int index, PortJob job, QObject* parent = nullptr);

    // Valid once the thread has finished.
    [[nodiscard]] const PortResult& result() const { return m_result; }

Q_SIGNALS:
    void progress(int index, int linesDone, int lineCount);
    void alerted(int index, const QString& message);

protected:
    void work() override;

private:
    const int m_index;
    const PortJob m_job;
    PortResult m_result;
};

} // namespace bl4410
