#pragma once

#include "core/appendlog.h"
#include "production/backgroundworker.h"
#include "production/checkedwrite.h"
#include "production/jobservices.h"
#include "production/jobsession.h"
#include "production/recordstore.h"

#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

#include <memory>
#include <optional>

namespace bl4410 {

// Why a job does not let a board go. The record of a refused run names it in these words.
enum class RefusalKind {
    LabelMissing,     // the job needs the board's label and none was given
    LabelPattern,     // the label does not match `label_pattern`
    LabelPassed,      // the label passed before and the board is not to be programmed again
    LabelInFlight,    // the label is on another board being programmed
    NumbersUsedUp,    // the job's range is used up
    LineDatabaseAway, // the line database does not answer and this station holds no number
    FirmwareChanged,  // the firmware on the disk is not the job's
    ProductionLog,    // the production log does not take records: nothing may run unrecorded
    Other,
};
[[nodiscard]] QString refusalKindText(RefusalKind kind); // "label pattern", "numbers used up", ...

struct JobRefusal {
    RefusalKind kind = RefusalKind::Other;
    QString text; // what the operator is told
};

// A board a front end wants to program under the job.
struct BoardRequest {
    QString window;          // the record's window ("Slot 3"); empty for the command line
    QString port;            // as the operator named it
    QString label;           // the board's label; empty: none
    bool again = false;      // the operator said to program a label that passed before again
    QStringList commandLine; // the record's command line; empty for a window
};

// The job's answer: a write ready to run on the board's station, or why the board does not go.
struct JobAnswer {
    std::optional<CheckedWrite> write;
    std::optional<JobRefusal> refusal;
};

// The number a run takes, before the board sees any frame.
struct BoardNumber {
    std::optional<SerialNumber> number;
    SerialPatch patch;
    std::optional<JobRefusal> refusal; // the run must not start
    // The board is programmed again (a label that passed before, "program again"): it keeps the
    // number its label has, and the number's standing in the store stays as it is.
    bool repeat = false;
};

// A label a runner let go on a board: given up when the run has settled, or when the write is
// dropped without a run. Shared by the copies of the write.
class LabelHold {
public:
    // `land(wait)`: gives the label up; `wait`: on the disk (and the server) when it returns.
    explicit LabelHold(std::function<void(bool wait)> land)
        : m_land(std::move(land))
    {
    }
    ~LabelHold()
    {
        if (m_land)
            m_land(false);
    }
    LabelHold(const LabelHold&) = delete;
    LabelHold& operator=(const LabelHold&) = delete;
    // On the run's thread, once its number has settled.
    void land()
    {
        if (m_land)
            std::exchange(m_land, {})(true);
    }

private:
    std::function<void(bool)> m_land;
};

// What a front end shows of the job, kept up to date by the runner from the store's own answers
// on a worker: reading it never waits for a database or a lock.
struct JobStatus {
    bool counted = false;               // the store has been counted at least once
    std::optional<SerialNumber> next;   // the number a take would hand out next
    SerialNumber left = 0;              // numbers of the job still to hand out
    std::optional<SerialNumber> inHand; // numbers in this station's lease (a line database's job)
    bool lineAway = false;              // the line database does not answer: figures are its last word
    qint64 recordsWaiting = 0;          // records in the log not yet in the record store
};

// A production job as one component: opened with the station's services, it decides every rule
// of the job for every front end — the label, which production log and record store win (the
// job's over bl4410.conf's), the firmware's fingerprint, the board's number and its refusals, and
// how a run's end settles the number — and keeps the job's status. Front ends only show what it
// answers. Database waits run on its worker, never on a window's thread.
class JobRunner : public QObject, public std::enable_shared_from_this<JobRunner> {
    Q_OBJECT
public:
    struct Opened {
        std::shared_ptr<JobRunner> runner;
        QStringList problems; // why the job cannot be run; runner is then empty
    };
    // Reads the job and its firmware and opens its store, refusing at the first thing wrong.
    [[nodiscard]] static Opened open(const QString& path, const JobServices& services);
    ~JobRunner() override;

    [[nodiscard]] const ProductionJob& job() const { return m_session->job; }
    [[nodiscard]] const JobFirmware& firmware() const { return m_session->firmware; }
    [[nodiscard]] const JobServices& services() const { return m_services; }
    // "3 numbers were taken by runs that never ended ..." as the store found them at opening; empty: none.
    [[nodiscard]] QString cutNotice() const { return m_cutNotice; }
    // Where its runs are recorded: the job's production_log, else bl4410.conf's; empty: nowhere.
    [[nodiscard]] QString productionLogPath() const;
    // Where records go on to: the job's record_store, else bl4410.conf's; empty: nowhere.
    [[nodiscard]] QString recordStoreUrl() const;
    [[nodiscard]] QString storeLocation() const { return m_session->store->location(); }

    // The label rules: none when `label` may go on a board now. `again`: the operator said to
    // program a label that passed before once more. An empty label is refused only when the job
    // needs one (LabelMissing).
    [[nodiscard]] std::optional<JobRefusal> judgeLabel(const QString& label, bool again);
    // Opens the job's production log, if it has one: why runs cannot be recorded, or none.
    [[nodiscard]] std::optional<JobRefusal> checkLog();
    // A board's request: its write, ready to run, or why not (a refusal is recorded in the log).
    // The write holds the board's label in flight: no other slot, port, program or station of the
    // line takes it until the run has settled.
    [[nodiscard]] JobAnswer request(const BoardRequest& request);

    // On the run's thread, before the board's first frame: its number, on the disk as taken.
    [[nodiscard]] BoardNumber takeNumber(const CheckedWrite& write);
    // On the run's thread, after its end: settles the number and the label; the failure the front
    // end shows when the store did not take it.
    [[nodiscard]] std::optional<QString> settleRun(const BoardNumber& board, SerialState state, bool mayHold,
                                                   const QString& label);
    // Writes the record of a refused board to the job's production log, when there is one.
    void recordRefusal(const BoardRequest& request, const JobRefusal& refusal);

    // Gives back to the line database the numbers this station's lease holds and has not handed
    // out (`job release`); a job whose numbers are not leased has nothing to give back.
    [[nodiscard]] SerialRelease releaseLease();

    [[nodiscard]] JobStatus status() const;
    // "WIDGETS, firmware app.hex, SHA-256 3f2a9c01..., next number 1005, 12 left"
    [[nodiscard]] QString summary() const;
    // Records the counting under way and returns when the status is up to date (tests, the command line).
    void waitForStatus();
    // The record forwarding of the job's log: the command line flushes it before it says what waits.
    [[nodiscard]] const std::shared_ptr<RecordForwarding>& forwarding() const { return m_forwarding; }

Q_SIGNALS:
    // From the worker: status() changed. Connect with a queued connection.
    void statusChanged();

private:
    JobRunner(std::shared_ptr<JobSession> session, JobServices services);
    void refreshStatus();
    void appendEvent(const QByteArray& line);
    // "SN-0002 is being programmed on slot 2", as the operator of this program reads it.
    [[nodiscard]] static QString flightText(const LabelFlight& flight);
    // Gives up a label this runner holds in flight, once.
    void landLabel(const QString& label, bool wait);
    [[nodiscard]] std::shared_ptr<AppendLog> log(std::optional<JobRefusal>& refusal);

    std::shared_ptr<JobSession> m_session;
    JobServices m_services;
    QString m_cutNotice;
    mutable QMutex m_mutex; // guards the members below
    JobStatus m_status;
    std::shared_ptr<AppendLog> m_log;
    std::optional<bool> m_lineAway; // as last seen; events are written on a change
    std::shared_ptr<RecordForwarding> m_forwarding;
    QSet<QString> m_held;                       // labels in flight on this runner's boards
    std::unique_ptr<BackgroundWorker> m_worker; // last: stopped first
};

// What a window shows in a slot that waits for its label.
inline const QString ScanLabelText = QStringLiteral("scan the label");

// Where a window takes a board's label (the controller's label field, a gang slot's).
class LabelPlace {
public:
    virtual ~LabelPlace() = default;
    [[nodiscard]] virtual QString label() const = 0;
    // `failed`: the text says why the board does not go, in the verdict's red.
    virtual void showLabelNotice(const QString& text, bool failed) = 0;
    // The scan was refused: the field is emptied for the next one.
    virtual void clearLabel() = 0;
    // Whether a board whose label already passed is programmed again; the answer that keeps the
    // board as it is must be the default.
    [[nodiscard]] virtual bool askProgramAgain(const QString& question) = 0;
};

enum class LabelReadiness {
    Go,          // no label needed, or the label is accepted
    GoAgain,     // the label passed before and the operator said to program the board again
    WaitForScan, // the job needs a label and none is there yet: "scan the label" is shown
    Refused,     // a wrong scan, or a label that passed before and stays so: the field is emptied
};
// A window's side of the runner's label rules: shows the job's answer at `place` and asks the
// operator whether a passed label goes again.
// `where`: the window and port the board is on, for the record of a refused scan.
[[nodiscard]] LabelReadiness judgeLabel(JobRunner& runner, LabelPlace& place, const BoardRequest& where,
                                        bool againAllowed);

} // namespace bl4410
