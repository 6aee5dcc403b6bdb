#pragma once

#include "core/dialogresult.h"
#include "core/failure.h"
#include "programming/runstatistics.h"
#include "protocol/responsecodes.h"

#include <QList>
#include <QString>

#include <optional>

namespace bl4410 {

// One entry of a port list after "Select".
struct PortEntry {
    QString name;        // "COM5"
    QString devicePath;  // "/dev/ttyUSB0"
    QString description; // the adapter's own description, if any
};

// What an operator station needs from the window (or terminal) it serves. The station keeps
// the state; the view only shows it and answers the operator's questions.
class StationView {
public:
    virtual ~StationView() = default;

    // Response displays.
    virtual void showTransmitted(const QString& text) = 0; // txbufferbox
    virtual void showReceived(const QString& text) = 0;    // rxbufferbox
    virtual void showResponseCode(const QString& code, Rgb colour, const QString& explanation) = 0;
    [[nodiscard]] virtual bool showProgressChecked() const = 0;
    [[nodiscard]] virtual bool runWithErrorsChecked() const = 0;

    // Port list: entry 0 is "Select", then `ports`.
    virtual void showPortList(const QList<PortEntry>& ports) = 0;
    // Shows the selection without running the selection handler (the station runs it).
    virtual void showPortSelection(int entry) = 0;
    virtual void showScanning(bool scanning) = 0;
    // A short hint about ports that exist but cannot be opened; empty hides it.
    virtual void showPortHint(const QString& hint) = 0;

    // Programming.
    virtual void showStatistics(const RunStatistics& statistics) = 0;
    virtual void showErrorList(const QString& text) = 0;
    virtual void showFileName(const QString& path) = 0; // codefilename
    // Lines answered of all lines; the remaining time once it can be estimated.
    virtual void showTransferProgress(int linesDone, int lineCount, std::optional<double> secondsLeft) = 0;
    virtual void setProgrammingEnabled(bool enabled) = 0;
    // A transfer runs from one call to the other. Meanwhile the next frame goes out as soon as an
    // answer has been handled, so a view may gather what changed and show it a few times a second,
    // after a frame has been written; each frame is shown through showTransmitted just before it
    // is written. Once the transfer has ended, every display shows its latest value.
    virtual void transferStarted() {}
    virtual void transferEnded() {}

    // The operator.
    virtual void beep() = 0;
    virtual bool alert(const QString& title, const QString& text, int mode, const Failure& failure = {}) = 0;
    // The chosen file's path, directory and name, or an empty result for cancel.
    [[nodiscard]] virtual DialogResult chooseHexFile(const QString& startDirectory) = 0;
};

} // namespace bl4410
