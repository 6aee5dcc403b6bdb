#pragma once

#include "core/appendlog.h"
#include "core/dialogresult.h"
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

#include <atomic>
#include <memory>
#include <optional>

namespace bl4410 {

// Everything one slot's run needs; copied into its thread and never shared while it runs.
struct SlotJob {
    int slot = 0; // 1-based, as the window names it
    QString port;
    PortMap map;
    QByteArray entryGuard;
    DialogResult file;
    QList<QByteArray> lines; // the lines the file check saw; a file changed since is refused
    WriteRun run = WriteRun::WithEntry;
    std::shared_ptr<const AppendLog> productionLog; // shared by every slot; none: nothing recorded
    std::shared_ptr<RecordForwarding> forwarding;   // of that log
    std::shared_ptr<Outbox> outbox;                 // told of each record of that log
    std::optional<FileFingerprint> fingerprint;
    QString station; // the record's station: bl4410.conf's, else the host name
    // Under a production job: the write its runner made for this board; none: the file alone.
    std::optional<CheckedWrite> jobWrite;
    bool stopOnError = false; // the transfer ends at the first rejected line (the job says so)
};

// What one slot's run left behind.
struct SlotResult {
    std::optional<RunEnd> runEnd; // none: the port did not open
    bool portFailed = false;      // the port failed to open or failed under the run
    QString why;                  // the first alert of the run, if any
    QString device;
    RunStatistics statistics;
    QStringList errorList; // newest first
    QList<RejectedLine> rejectedLines;
    std::optional<QString> recordFailure; // the production log did not take the run's record
    QString recordCause;                  // why, as the system said it
    bool entrySkipped = false;            // the board was in its bootloader already
    std::optional<QString> serial;        // the board's number, with a job
    std::optional<QString> serialState;
    std::optional<QString> refusal; // the job refused the board before any frame, in its words

    [[nodiscard]] bool succeeded() const { return verdict() == Verdict::Passed; }
    [[nodiscard]] Verdict verdict() const;
    // The port opened and failed under the run: the board was lost part way.
    [[nodiscard]] bool lostMidRun() const;
    // The verdict line ("Passed", "Failed: no erase answer"), saying when the run's record was not
    // written ("Passed — record NOT written: No space left on device").
    [[nodiscard]] QString stateText() const;
    // For a run that did not pass, why, naming the slot's port and its device; else empty.
    [[nodiscard]] QString reason(const QString& port) const;
};

// The programming run of one slot on a station thread of its own: the port opened, the same write
// run as the windows and the command line, and its production record appended.
class SlotWorker : public StationThread {
    Q_OBJECT
public:
    explicit SlotWorker(SlotJob job, QObject* parent = nullptr);

    // Any thread: the run ends like Stop at its next wait.
    void requestStop() { m_stopRequested = true; }
    [[nodiscard]] int slot() const { return m_job.slot; }
    // Valid once the thread has finished.
    [[nodiscard]] const SlotResult& result() const { return m_result; }

Q_SIGNALS:
    void progress(int slot, int linesDone, int lineCount, const bl4410::RunStatistics& statistics);

protected:
    void work() override;

private:
    const SlotJob m_job;
    std::atomic<bool> m_stopRequested{false};
    SlotResult m_result;
};

} // namespace bl4410
