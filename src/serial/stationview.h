#pragma once

#include "programming/runview.h"
#include "protocol/responsecodes.h"

#include <QList>
#include <QString>

namespace bl4410 {

// One entry of a port list after "Select".
struct PortEntry {
    QString name;        // "COM5"
    QString devicePath;  // "/dev/ttyUSB0"
    QString description; // the adapter's own description, if any
};

// What an operator station needs from the window (or terminal) it serves, besides what its
// programming run shows. The station keeps the state; the view only shows it and answers the
// operator's questions.
class StationView : public RunView {
public:
    // Response displays.
    virtual void showTransmitted(const QString& text) = 0; // txbufferbox
    virtual void showReceived(const QString& text) = 0;    // rxbufferbox
    virtual void showResponseCode(const QString& code, Rgb colour, const QString& explanation) = 0;
    [[nodiscard]] virtual bool showProgressChecked() const = 0;

    // Port list: entry 0 is "Select", then `ports`.
    virtual void showPortList(const QList<PortEntry>& ports) = 0;
    // Shows the selection without running the selection handler (the station runs it).
    virtual void showPortSelection(int entry) = 0;
    virtual void showScanning(bool scanning) = 0;
    // A short hint about ports that exist but cannot be opened; empty hides it.
    virtual void showPortHint(const QString& hint) = 0;
};

} // namespace bl4410
