#pragma once

#include "programming/runend.h"

#include <QList>
#include <QString>

namespace bl4410 {

struct PortResult;
struct HexCheckResult;

// The one place where a port's result becomes a status: a port failure outranks everything, then
// the way the run ended, then what the board answered.
[[nodiscard]] ExitStatus exitStatusOf(const PortResult& result);
[[nodiscard]] ExitStatus exitStatusOf(const HexCheckResult& check);
[[nodiscard]] ExitStatus highest(const QList<ExitStatus>& statuses);
[[nodiscard]] int exitCode(ExitStatus status);

// How a port's run ended, in a word or two for the summary ("completed", "no erase answer",
// "port lost", "port did not open: ..." with the reason).
[[nodiscard]] QString outcomeText(const PortResult& result);
// A port's verdict for the tally: a port that failed, or never opened, failed; an interrupted run
// was stopped.
[[nodiscard]] Verdict verdictOf(const PortResult& result);

} // namespace bl4410
