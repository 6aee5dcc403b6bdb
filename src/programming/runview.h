#pragma once

#include "core/dialogresult.h"
#include "core/failure.h"
#include "programming/runend.h"
#include "programming/runstatistics.h"

#include <QString>

#include <optional>

namespace bl4410 {

// What a programming run shows and asks of the operator: the counters, the error list, the
// progress, a beep, alerts and the file choice. A station's view is one, with the response boxes
// and the port list besides.
class RunView {
public:
    virtual ~RunView() = default;

    [[nodiscard]] virtual bool runWithErrorsChecked() const = 0;
    virtual void showStatistics(const RunStatistics& statistics) = 0;
    virtual void showErrorList(const QString& text) = 0;
    virtual void showFileName(const QString& path) = 0; // codefilename
    // Lines answered of all lines; the remaining time once it can be estimated.
    virtual void showTransferProgress(int linesDone, int lineCount, std::optional<double> secondsLeft) = 0;
    virtual void setProgrammingEnabled(bool enabled) = 0;
    // A transfer runs from one call to the other. Meanwhile the next frame goes out as soon as an
    // answer has been handled, so a view may gather what changed and show it a few times a second,
    // after a frame has been written; each frame is shown through the station's transmit box just
    // before it is written. Once the transfer has ended, every display shows its latest value.
    virtual void transferStarted() {}
    virtual void transferEnded() {}
    // A run has ended so: its verdict in words and colour, and its sound. Runs that change
    // nothing (no port, a cancelled dialog) are not shown; the statistics reset clears it.
    // `rejectedLines`: how many lines of the transfer the board rejected.
    virtual void showRunEnd(RunEnd end, qsizetype rejectedLines)
    {
        (void)end;
        (void)rejectedLines;
    }
    virtual void clearRunEnd() {}
    // A word on how the run just shown went ("already in its bootloader: entry skipped").
    virtual void showRunNote(const QString& note) { (void)note; }
    // The chosen file was refused (unreadable, or its check not approved) before the board was
    // touched: no failure of a board, so no verdict colour and no sound. `fileName` is bare.
    virtual void showNotProgrammed(const QString& fileName) { (void)fileName; }

    // The operator.
    virtual void beep() = 0;
    virtual bool alert(const QString& title, const QString& text, int mode, const Failure& failure = {}) = 0;
    // The chosen file's path, directory and name, or an empty result for cancel.
    [[nodiscard]] virtual DialogResult chooseHexFile(const QString& startDirectory) = 0;
};

} // namespace bl4410
