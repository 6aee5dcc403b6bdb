#pragma once

#include "core/verdict.h"

#include <QString>

#include <optional>

namespace bl4410 {

// How a run ended. Every front end reads what an end means from the one table behind
// runEndRow(): its words, its verdict, the command line's exit status and the production
// record's text.
enum class RunEnd {
    NotStarted,      // refused: no port (controller), or a run already active
    Cancelled,       // no file chosen
    FileRefused,     // the file could not be read, or its check was not approved
    EntryFailed,     // no "Bb" in time
    ExchangeStopped, // stopped during the entry or the erase exchange
    EraseFailed,     // no answer in time
    EraseRefused,    // an answer other than "Be"
    Completed,       // the transfer ran to its end ("Bc" or the last line), no line rejected
    CompletedWithRejectedLines,
    // The same under a production job: a board missing lines is no good board, it is failed and
    // its number with it.
    RejectedLinesFailed,
    EndedEarly,  // "Bc" came with lines of the file still unsent
    NoEndOfFile, // every line went and was taken, but none drew "Bc": the image was never closed
    TransferStopped,
    TransferTimedOut,
    DataErrorStop, // a rejected line with "Run w/Errors" clear
    EntryDone,     // the entry-only run succeeded
    PortFailed,    // the port was open when the run began and failed (or was closed) under it
};

// The process exit status of the command line; with several ports the highest of them.
enum class ExitStatus {
    Success = 0,
    BoardErrors = 1, // the board reported data errors or refused an exchange
    Usage = 2,
    PortFailure = 3,
    FileRefused = 4,   // unreadable, empty, too long or faulty
    NoAnswer = 5,      // no answer in time
    Interrupted = 130, // Ctrl-C or SIGTERM, as a shell reports a program ended by SIGINT
};

struct RunEndRow {
    RunEnd end;
    const char* words; // in a word or two: "completed", "no erase answer"
    Verdict verdict;
    ExitStatus exit;
    const char* record; // the production record's "result"; nullptr: the run sent nothing, no record
};

[[nodiscard]] const RunEndRow& runEndRow(RunEnd end);
[[nodiscard]] inline QString runEndText(RunEnd end)
{
    return QString::fromUtf8(runEndRow(end).words);
}
[[nodiscard]] inline QString runRecordText(RunEnd end)
{
    return QLatin1String(runEndRow(end).record);
}
// The end a production record's "result" names (older logs' words too); none for words no
// record ever held. Several ends share words ("stopped"): the first of them is given.
[[nodiscard]] std::optional<RunEnd> runEndOfRecord(QStringView result);
// Whether a run that ended so sent anything to a board; only such runs are recorded.
[[nodiscard]] inline bool reachedBoard(RunEnd end)
{
    return runEndRow(end).record != nullptr;
}
[[nodiscard]] inline Verdict verdictOf(RunEnd end)
{
    return runEndRow(end).verdict;
}
// "passed", "completed with rejected lines", "failed", "stopped"; empty for None.
[[nodiscard]] QString verdictText(Verdict verdict);
// A verdict label's text: the verdict, and for all but a pass how the run ended. `rejectedLines`:
// how many lines the board rejected, for an end that names them ("Failed: 2 lines rejected — ...").
[[nodiscard]] QString verdictLine(RunEnd end, qsizetype rejectedLines = 0);
// How a job's board with rejected lines ended: "2 lines rejected — reject the board".
[[nodiscard]] QString rejectedBoardText(qsizetype rejectedLines);

// The runs of a session by their verdicts.
struct RunTally {
    int passed = 0;
    int withRejectedLines = 0;
    int failed = 0;
    int stopped = 0;

    void add(Verdict verdict);
    // Every run that came to a verdict, stopped ones too.
    [[nodiscard]] int runs() const { return passed + withRejectedLines + failed + stopped; }
    // Passed runs of the runs that ran to a verdict of their own; stopped runs are left out, as
    // the operator ended them. None before the first such run.
    [[nodiscard]] std::optional<double> yield() const;
    // "passed 3, with rejected lines 1, failed 0, stopped 0, yield 75.0%"
    [[nodiscard]] QString text() const;
    friend bool operator==(const RunTally&, const RunTally&) = default;
};

} // namespace bl4410
