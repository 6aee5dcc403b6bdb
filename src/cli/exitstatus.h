#pragma once

#include <QList>
#include <QString>

namespace bl4410 {

struct PortResult;
struct HexCheckResult;

// The process exit status; with several ports the highest of them.
enum class ExitStatus {
    Success = 0,
    BoardErrors = 1, // the board reported data errors or refused an exchange
    Usage = 2,
    PortFailure = 3,
    FileRefused = 4, // unreadable, empty, too long or faulty
    NoAnswer = 5,    // no answer in time
    Interrupted = 130, // Ctrl-C or SIGTERM, as a shell reports a program ended by SIGINT
};

// The one place where a port's result becomes a status: a port failure outranks everything, then
// the way the run ended, then what the board answered.
[[nodiscard]] ExitStatus exitStatusOf(const PortResult& result);
[[nodiscard]] ExitStatus exitStatusOf(const HexCheckResult& check);
[[nodiscard]] ExitStatus highest(const QList<ExitStatus>& statuses);
[[nodiscard]] int exitCode(ExitStatus status);

// How a port's run ended, in a word or two for the summary ("completed", "no erase answer").
[[nodiscard]] QString outcomeText(const PortResult& result);

} // namespace bl4410
