#pragma once

#include "serial/stationview.h"

namespace bl4410 {

// A view that shows nothing and answers every question with "no": the stand-in for a window that
// has gone away, and the base of views that care about a few calls only (the command line,
// benchmarks). Processing shows responses and a rejected line does not end a transfer.
class QuietStationView : public StationView {
public:
    void showTransmitted(const QString&) override {}
    void showReceived(const QString&) override {}
    void showResponseCode(const QString&, Rgb, const QString&) override {}
    bool showProgressChecked() const override { return true; }
    bool runWithErrorsChecked() const override { return true; }
    void showPortList(const QList<PortEntry>&) override {}
    void showPortSelection(int) override {}
    void showScanning(bool) override {}
    void showPortHint(const QString&) override {}
    void showStatistics(const RunStatistics&) override {}
    void showErrorList(const QString&) override {}
    void showFileName(const QString&) override {}
    void showTransferProgress(int, int, std::optional<double>) override {}
    void setProgrammingEnabled(bool) override {}
    void beep() override {}
    bool alert(const QString&, const QString&, int, const Failure&) override { return false; }
    DialogResult chooseHexFile(const QString&) override { return {}; }
};

} // namespace bl4410
