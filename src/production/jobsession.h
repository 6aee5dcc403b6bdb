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

struct JobSessionOpen {
    std::shared_ptr<JobSession> session;
    QStringList problems; // why the job cannot be run; session is then empty
};

// Reads the job and its firmware and opens its store, refusing at the first thing wrong.
[[nodiscard]] JobSessionOpen openJobSession(const QString& path);

// The first characters of a hash the windows show.
inline constexpr int HashPrefixLength = 12;

} // namespace bl4410
