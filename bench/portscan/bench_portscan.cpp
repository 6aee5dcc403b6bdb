// Times the port scan of COM1 to COM199 with the real serial component and this machine's port
// map (bl4410.conf beside the program applies). Prints the mean of a few scans.

#include "core/appconfig.h"
#include "serial/operatorstation.h"
#include "serial/qtportcontroller.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

using namespace bl4410;

namespace {

class QuietView final : public StationView {
public:
    void showTransmitted(const QString&) override {}
    void showReceived(const QString&) override {}
    void showResponseCode(const QString&, Rgb, const QString&) override {}
    bool showProgressChecked() const override { return true; }
    bool runWithErrorsChecked() const override { return true; }
    void showPortList(const QList<PortEntry>& ports) override { found = int(ports.size()); }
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
    QString chooseHexFile(const QString&) override { return {}; }
    int found = 0;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const AppConfig config = AppConfig::load(AppConfig::defaultPath());
    const PortMap map(config.portMap);
    QuietView view;
    OperatorStation station(std::make_unique<QtPortController>(map), map, config.entryGuard, &view);
    constexpr int Rounds = 5;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < Rounds; ++i)
        station.portScan();
    const double seconds = timer.nsecsElapsed() / 1e9 / Rounds;
    std::printf("port scan of COM1-COM199: %.3f s per scan (%d ports found)\n", seconds, view.found);
    return 0;
}
