#pragma once

#include "programming/quietrunview.h"
#include "serial/stationview.h"

namespace bl4410 {

// A view that shows nothing and answers every question with "no": the stand-in for a window that
// has gone away, and the base of views that care about a few calls only (the command line,
// benchmarks). Processing shows responses and a rejected line does not end a transfer.
class QuietStationView : public QuietRunViewOf<StationView> {
public:
    void showTransmitted(const QString&) override {}
    void showReceived(const QString&) override {}
    void showResponseCode(const QString&, Rgb, const QString&) override {}
    bool showProgressChecked() const override { return true; }
    void showPortList(const QList<PortEntry>&) override {}
    void showPortSelection(int) override {}
    void showScanning(bool) override {}
    void showPortHint(const QString&) override {}
};

} // namespace bl4410
