#pragma once

#include "production/productionjob.h"
#include "production/serialpatch.h"
#include "production/serialstore.h"

#include <QString>

#include <memory>
#include <optional>

namespace bl4410 {

// A job as a front end holds it open: the job, its firmware checked against the pinned hash, and
// the store its numbers come from. Shared by every slot and port; the store is safe to use from
// several threads.
struct JobSession {
    ProductionJob job;
    JobFirmware firmware;
    std::shared_ptr<SerialStore> store;

    // The bytes `number` puts on a board, and the lines that carry them.
    [[nodiscard]] SerialPatch boardLines(SerialNumber number) const;
    // "WIDGETS, firmware app.hex, SHA-256 3f2a9c01..., next number 1005, 12 left"
    [[nodiscard]] QString summary();
};

// What a scanned label means for the job, before its board is programmed.
enum class LabelVerdict { Accepted, WrongPattern, AlreadyPassed };
struct LabelCheck {
    LabelVerdict verdict = LabelVerdict::Accepted;
    QString text; // what the operator is told; empty when accepted
};
[[nodiscard]] LabelCheck checkLabel(JobSession& session, const QString& label);

// What a window shows in a slot that waits for its label.
inline const QString ScanLabelText = QStringLiteral("scan the label");

// Where a window takes a board's label (the controller's label field, a gang slot's), as the
// job's label rules need it.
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
// Judges the label at `place` before its board goes. `againAllowed`: the operator already said to
// program this label again.
[[nodiscard]] LabelReadiness judgeLabel(JobSession& session, LabelPlace& place, bool againAllowed);

struct JobSessionOpen {
    std::shared_ptr<JobSession> session;
    QStringList problems; // why the job cannot be run; session is then empty
};

// Reads the job and its firmware and opens its store, refusing at the first thing wrong: a store
// whose journal is damaged, or behind the records of the job's production log and `configLog`
// (bl4410.conf's).
[[nodiscard]] JobSessionOpen openJobSession(const QString& path, const QString& configLog = {});

// The first characters of a hash the windows show.
inline constexpr int HashPrefixLength = 12;

} // namespace bl4410
