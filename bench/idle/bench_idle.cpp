// The share of one core the host takes while it has nothing to do: the one wait with a deadline
// and without one, a port controller whose far end has closed, and an operator station whose
// board was unplugged. A wait or a notifier left on a dead descriptor that spins takes half a core
// or more; a sleeping loop next to nothing. Each figure is printed beside its limit; the exit
// status is 1 when one is over it. Run on a quiet machine: other load only lowers the figures.

#include "core/wait.h"
#include "serial/operatorstation.h"
#include "serial/qtportcontroller.h"
#include "serial/quietstationview.h"
#include "support/cputime.h"
#include "support/isolatedhome.h"
#include "support/ptypeer.h"
#include "support/simulator.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

using namespace bl4410;
using namespace std::chrono_literals;

namespace {

class CountingView final : public QuietStationView {
public:
    bool alert(const QString&, const QString&, int, const Failure&) override
    {
        ++alerts;
        return false;
    }
    int alerts = 0;
};

bool report(const char* what, double share, double limit)
{
    const bool within = share < limit;
    std::printf("%-58s %5.1f %% of a core, target under %2.0f %%: %s\n", what, share * 100, limit * 100,
                within ? "MET" : "MISSED");
    return within;
}

// A wait that ends on a timer after `span`: with a deadline at the same moment, or without one.
double waitShare(bool endless, std::chrono::milliseconds span)
{
    bool done = false;
    QTimer::singleShot(span, [&done] { done = true; });
    const auto deadline = endless ? Clock::time_point::max() : Clock::now() + span;
    const auto cpuBefore = processCpuTime();
    const auto start = Clock::now();
    (void)waitPasses(deadline, [&](bool passed) { return done || passed; });
    return std::chrono::duration<double>(processCpuTime() - cpuBefore).count() /
           std::chrono::duration<double>(Clock::now() - start).count();
}

// A port controller open on a pty whose far end has closed, its loss already reported.
double lostPortShare(std::chrono::milliseconds span)
{
    PtyPeer peer;
    if (!peer.isValid())
        qFatal("no pseudo-terminal: %s", qPrintable(peer.problem()));
    QtPortController port(PortMap{});
    if (port.open(peer.slavePath(), QStringLiteral("115200,n,8,1")) || port.postOpen1() || port.postOpen2())
        qFatal("cannot open the pseudo-terminal");
    bool lost = false;
    QObject::connect(&port, &PortController::received, [&] {
        QByteArray data;
        lost = port.read(data).has_value();
    });
    peer.closeMaster();
    const auto until = Clock::now() + 10s;
    while (!lost && Clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (!lost)
        qFatal("the port never reported the lost line");
    return cpuShareWhileIdle(span);
}

// An operator station whose board was unplugged after one frame, the alert already shown.
double unpluggedStationShare(std::chrono::milliseconds span)
{
    SimulatorProcess board({QStringLiteral("--disconnect-after"), QStringLiteral("1")});
    if (!board.start())
        qFatal("bl4410-sim did not start");
    const PortMap map({{4, board.linkPath()}});
    CountingView view;
    OperatorStation station(std::make_unique<QtPortController>(map), map, "A5C3", &view);
    if (!station.openPort(QStringLiteral("COM4")))
        qFatal("cannot open the board");
    station.comWrite("$?\r", 0);
    const auto until = Clock::now() + 10s;
    while (view.alerts == 0 && Clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (view.alerts == 0)
        qFatal("the station never reported the unplugged board");
    return cpuShareWhileIdle(span);
}

} // namespace

int main(int argc, char** argv)
{
    const IsolatedHome home; // nothing of the user's is read or written
    QCoreApplication app(argc, argv);
    bool within = true;
    within &= report("wait until a deadline, 1 s of nothing", waitShare(false, 1000ms), 0.5);
    within &= report("wait without a deadline, ended by a timer after 1 s", waitShare(true, 1000ms), 0.5);
    within &= report("port controller, 1 s after its far end closed", lostPortShare(1000ms), 0.2);
    within &= report("operator station, 1 s after its board was unplugged", unpluggedStationShare(1000ms), 0.3);
    return within ? 0 : 1;
}
