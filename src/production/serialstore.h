#pragma once

#include "core/failure.h"
#include "production/jobservices.h"
#include "production/serialnumber.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace bl4410 {

struct ProductionJob;

// What became of a number. `Taken` is written before the board's first frame; a number left so by
// a run that never settled it (a crash, a kill) is never handed out again.
enum class SerialState { Taken, Programmed, Failed, Unknown };

[[nodiscard]] QString serialStateText(SerialState state); // "taken", "programmed", "failed", "unknown"

struct SerialTake {
    std::optional<SerialNumber> number;
    bool reused = false;     // a failed number the board never got, handed out again (`reuse`)
    QString refusal;         // why there is no number: the range used up, the store unwritable
    bool usedUp = false;     // refused: the job's range holds no number to hand out
    bool sourceAway = false; // refused: the line database does not answer and none is in hand
};

// How a run that took a number (or none, for a job without numbers) ended.
struct SerialSettle {
    std::optional<SerialNumber> number;
    SerialState state = SerialState::Unknown;
    bool boardMayHold = true; // a line carrying the number's bytes was sent
    QString label;            // the board's label; a passed one is remembered for the job
};

struct SerialEntry {
    SerialNumber number = 0;
    SerialState state = SerialState::Taken;
    bool boardMayHold = false;
    bool cut = false; // taken by a program that is gone without settling it
    int takes = 0;    // more than 1: handed out again under `reuse`
    QString holder;   // who took it last: station and port
    QString label;
    QDateTime time; // of the last take or settle, UTC
};

struct SerialCounts {
    SerialNumber programmed = 0;
    SerialNumber failed = 0;  // settled as failed (reusable ones included)
    SerialNumber unknown = 0; // settled as unknown: the line was lost under the run
    SerialNumber taken = 0;   // not settled: runs going on, or cut by a crash or a kill
    SerialNumber cut = 0;     // of those, the ones whose program is gone
    SerialNumber burnt = 0;   // never handed out again and on no good board
    SerialNumber left = 0;    // still to hand out: fresh numbers and reusable failed ones
    // A store shared by a line: the numbers this station holds in its lease, and whether the
    // figures above are the line database's last word because it does not answer now.
    std::optional<SerialNumber> inHand;
    bool sourceAway = false;
};

// What giving back a station's lease did.
struct SerialRelease {
    SerialNumber returned = 0; // numbers this station held and never handed out, now given back
    bool serverTold = true;    // false: written to the lease journal; the server hears at the next contact
    QString refusal;           // why nothing was given back (another program of the station runs the job)
};

// A board's label on its way to a board: where it is being programmed. A flight ends when its
// run has settled, or when its program is gone.
struct LabelFlight {
    QString label;
    qint64 pid = 0;  // the program that programs it
    QString host;    // the machine that program runs on
    QString program; // "bl4410-gang", "bl4410-cli"
    QString place;   // "slot 2", "port /dev/ttyUSB0", "the controller window"
    QString station; // another station of the line, as the line database names it; empty: this machine's journal
    QDateTime time;
};

struct LabelClaim {
    std::optional<LabelFlight> heldBy; // the label is on another board: not claimed
    std::optional<Failure> failure;    // the store could not note the flight: not claimed
    [[nodiscard]] bool claimed() const { return !heldBy && !failure; }
};

// The numbers of one job, handed out so that no two boards ever get the same one, whichever
// slot, port, window or program asks. One small interface; front ends never know which store
// they hold (openSerialStore picks it).
class SerialStore {
public:
    virtual ~SerialStore() = default;

    // Ready to hand out numbers, or why not.
    [[nodiscard]] virtual std::optional<Failure> open() = 0;
    // The next number, on the disk as taken when this returns. `holder` says who took it.
    [[nodiscard]] virtual SerialTake take(const QString& holder) = 0;
    [[nodiscard]] virtual std::optional<Failure> settle(const SerialSettle& settle) = 0;
    [[nodiscard]] virtual bool labelPassed(const QString& label) = 0;
    [[nodiscard]] virtual SerialCounts counts() = 0;
    [[nodiscard]] virtual QList<SerialEntry> entries() = 0; // by number
    // The next number a take would hand out, if any; only a hint, another program may take it.
    [[nodiscard]] virtual std::optional<SerialNumber> nextNumber() = 0;
    // Numbers found taken and never settled by a program that is gone, when the store opened.
    [[nodiscard]] virtual SerialNumber cutAtOpen() const = 0;
    // Where it is, as the operator should read it.
    [[nodiscard]] virtual QString location() const = 0;
    // Gives back to the line database the numbers this station holds and has not handed out. A
    // store without a lease has nothing to give back.
    [[nodiscard]] virtual SerialRelease release() { return {}; }
    [[nodiscard]] virtual bool leases() const { return false; }

    // One label, one board: `label` goes on its way at `place`, unless it is on another board
    // being programmed now (another slot, port or program of this machine, through the journal;
    // another station of the line, through the line database while it answers).
    [[nodiscard]] virtual LabelClaim claimLabel(const QString& label, const QString& program, const QString& place) = 0;
    // The run of a label this program claimed has ended.
    virtual void landLabel(const QString& label) = 0;
    // Where `label` is being programmed now, if anywhere.
    [[nodiscard]] virtual std::optional<LabelFlight> labelFlight(const QString& label) = 0;
    // The number a board with `label` was programmed with, if one was: a board programmed again
    // keeps it.
    [[nodiscard]] virtual std::optional<SerialNumber> labelNumber(const QString& label) = 0;
};

// The store a job's numbers come from: NAME.serials beside the job, or the line database its
// `serial_store` URL names, made by `server` (without one the store refuses to open).
[[nodiscard]] std::unique_ptr<SerialStore> openSerialStore(const ProductionJob& job, const SerialStoreFactory& server);

// "3 numbers were taken by runs that never ended (a crash, a kill or a lost line) and are never
// handed out again." Empty for none.
[[nodiscard]] QString cutNumbersText(SerialNumber cut);

} // namespace bl4410
