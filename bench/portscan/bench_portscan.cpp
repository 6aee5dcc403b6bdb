// Times the port scan of COM1 to COM199 with the real serial component and this machine's port
// map (bl4410.conf beside the program applies). Prints the mean of a few scans.

#include "core/appconfig.h"
#include "serial/operatorstation.h"
#include "serial/qtportcontroller.h"
#include "serial/quietstationview.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

using namespace bl4410;

namespace {

class CountingView final : public QuietStationView {
public:
    void showPortList(const QList<PortEntry>& ports) override { found = int(ports.size()); }
    int found = 0;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const AppConfig config = AppConfig::load(AppConfig::defaultPath());
    const PortMap map(config.portMap);
    CountingView view;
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
