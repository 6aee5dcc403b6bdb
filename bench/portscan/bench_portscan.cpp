// Times the port scan of COM1 to COM199 with the real serial component over a port map of the
// bench's own: four simulated boards on COM1 to COM4, every other name a path in the bench's folder
// where nothing exists. It opens none of this machine's serial devices and reads no configuration
// of the user's or the machine's. Prints the median of several scans.

#include "core/appconfig.h"
#include "serial/operatorstation.h"
#include "serial/qtportcontroller.h"
#include "serial/quietstationview.h"
#include "support/benchjudge.h"
#include "support/isolatedhome.h"
#include "support/isolatedports.h"
#include "support/simulator.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace bl4410;

namespace {

class CountingView final : public QuietStationView {
public:
    void showPortList(const QList<PortEntry>& ports) override { found = int(ports.size()); }
    int found = 0;
};

constexpr int Boards = 4;
constexpr int Rounds = 7;

} // namespace

int main(int argc, char** argv)
{
    const IsolatedHome home; // nothing of the user's is read or written
    QCoreApplication app(argc, argv);
    printMachineLoad("bench_portscan");
    std::vector<std::unique_ptr<SimulatorProcess>> boards;
    QMap<int, QString> mapped;
    for (int n = 1; n <= Boards; ++n) {
        boards.push_back(
            std::make_unique<SimulatorProcess>(QStringList{QStringLiteral("--start"), QStringLiteral("app")}));
        if (!boards.back()->start()) {
            std::fprintf(stderr, "cannot start bl4410-sim\n");
            return 1;
        }
        mapped.insert(n, boards.back()->devicePath());
    }
    const PortMap map(testports::isolatedMap(home.path(), mapped));
    CountingView view;
    OperatorStation station(std::make_unique<QtPortController>(map), map, DefaultEntryGuard, &view);
    std::vector<double> seconds;
    for (int i = 0; i < Rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        station.portScan();
        seconds.push_back(timer.nsecsElapsed() / 1e9);
        if (view.found != Boards) {
            std::printf("round %d found %d ports, not %d: not counted\n", i + 1, view.found, Boards);
            seconds.pop_back();
        }
    }
    if (seconds.empty()) {
        std::printf("no complete round\n");
        return 1;
    }
    std::sort(seconds.begin(), seconds.end());
    std::printf("port scan of COM1-COM199 (%d boards): median %.4f s over %zu of %d scans (%.4f to %.4f s)\n", Boards,
                seconds[seconds.size() / 2], seconds.size(), Rounds, seconds.front(), seconds.back());
    return 0;
}
