#pragma once

// A StationView that records what the station showed and answers its questions as the test says.
// Header-only, for station tests without widgets.

#include "serial/stationview.h"
#include "support/recordingrunview.h"

#include <QList>
#include <QString>
#include <functional>

namespace bl4410 {

class RecordingView : public RecordingRunViewOf<StationView> {
public:
    void showTransmitted(const QString& text) override
    {
        transmitted = text;
        if (onTransmitted)
            onTransmitted(text);
    }
    void showReceived(const QString& text) override { received = text; }
    void showResponseCode(const QString& c, Rgb colour, const QString& explanation) override
    {
        code = c;
        codeColour = colour;
        decode = explanation;
    }
    bool showProgressChecked() const override { return showProgress; }
    void showPortList(const QList<PortEntry>& entries) override
    {
        portList = entries;
        ++portListShown;
    }
    void showPortSelection(int entry) override { selection = entry; }
    void showScanning(bool scanning) override { scanningShown.append(scanning); }
    void showPortHint(const QString& text) override { hint = text; }

    // Answers.
    bool showProgress = true;
    // Runs while the transmit box is being shown (a test may hold the thread here, as a slow
    // paint would).
    std::function<void(const QString&)> onTransmitted;

    // Records.
    QString transmitted;
    QString received;
    QString code = QStringLiteral("-");
    Rgb codeColour = ClearedWhite;
    QString decode = QStringLiteral("-");
    QList<PortEntry> portList;
    int portListShown = 0;
    int selection = -1;
    QList<bool> scanningShown;
    QString hint;
};

} // namespace bl4410
