#pragma once

#include "core/appendlog.h"
#include "production/jobsession.h"
#include "production/recordstore.h"
#include "production/serialstore.h"
#include "programming/filefingerprint.h"
#include "serial/operatorstation.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace bl4410 {

class JobRunner;
class LabelHold;
class Outbox;

// A write run of a file that was checked before any port was touched, as the command line and
// the gang run it on a station whose port is open. Under a job, the job's runner makes it
// (JobRunner::request); a file's run names its fields.
struct CheckedWrite {
    QString program; // "bl4410-cli", "bl4410-gang": the record's program
    QString port;    // as the operator named it
    WriteRun run = WriteRun::WithEntry;
    QList<QByteArray> checkedLines;                 // the lines the check saw
    std::shared_ptr<const AppendLog> productionLog; // none: nothing is recorded
    std::shared_ptr<RecordForwarding> forwarding;   // woken once the run's record is on the disk
    std::shared_ptr<Outbox> outbox;                 // told once the run's record is on the disk
    std::optional<FileFingerprint> fingerprint;
    QString window;          // the record's window ("Slot 3"); empty for the command line
    QStringList commandLine; // the record's command line; empty for a window
    // The production job the run belongs to (its firmware is the checked file); none: no job.
    std::shared_ptr<JobRunner> job;
    QString label;                     // the board's label; empty: none
    QString station;                   // the record's station (bl4410.conf's or --station); empty: the host name
    bool again = false;                // the operator said to program a board whose label passed again
    std::shared_ptr<LabelHold> flight; // the label held in flight for this board; after `job`: given up first
};

struct CheckedWriteResult {
    RunEnd end = RunEnd::NotStarted;
    bool fileChanged = false;             // the file no longer held the checked lines: nothing was sent
    std::optional<QString> recordFailure; // the production log did not take the run's record
    std::optional<QString> refusal;       // the job refused the run before any frame, and why
    std::optional<SerialNumber> serial;   // the number this board was given
    std::optional<SerialState> serialState;
    std::optional<QString> settleFailure; // the store did not take how the number ended
    bool repeat = false;                  // the board was programmed again and kept its number
    QString recordCause;                  // the system's reason for that alone ("No space left on device")
};

// Runs the write (a file changed since its check is refused) and appends the run's production
// record, on the disk before this returns, when the run reached the board. With a job: the
// board's number is taken (on the disk) before its first frame, the lines sent carry it, and the
// number is settled as the run ended.
[[nodiscard]] CheckedWriteResult runCheckedWrite(OperatorStation& station, const CheckedWrite& write);

// How a run's end settles its number: `programmed` only for a run that ran through; `unknown`
// where the line was lost under the run (what the board holds cannot be known); else `failed`.
[[nodiscard]] SerialState serialStateOf(RunEnd end);

} // namespace bl4410
