// bl4410-gang's auto mode against one board plugged in, programmed, pulled out and plugged in
// again, ten times: a simulated board whose link appears in, and vanishes from, the folder its
// port maps into. Each time the board's run must start within 200 ms of its port appearing (the
// port watcher, not the once-a-second look, finds it), and a board that came back must be
// programmed again as a new one. Runs on the offscreen platform unless another is named.

#include "gang/gangwindow.h"
#include "support/eventwait.h"
#include "support/heximage.h"
#include "support/isolatedports.h"
#include "support/simulator.h"

#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

using namespace bl4410;
using eventwait::waitFor;

namespace {

constexpr int Plugs = 10;
constexpr double TargetMs = 200.0;
constexpr int Slot = 1;
using Clock = std::chrono::steady_clock;

double milliseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("image.hex"));
    if (!hex::writeLines(file, hex::image(16)))
        qFatal("cannot write the image");

    SimulatorProcess board({QStringLiteral("--start"), QStringLiteral("app")});
    GangWindowOptions options;
    options.config = AppConfig{};
    options.config->portMap = testports::isolatedMap(dir.path(), {{Slot, board.linkPath()}});
    options.settingsPath = dir.filePath(QStringLiteral("bl4410-gang.ini"));
    options.placesPath = dir.filePath(QStringLiteral("window-places.ini"));
    GangWindow window(options);
    window.loadFile(file);
    window.setSlotCount(1);
    window.setSlotPort(Slot, QStringLiteral("COM1"));
    window.show();
    window.findChild<QCheckBox*>(QStringLiteral("automode"))->setChecked(true);
    const auto waiting = [&] { return window.stateText(Slot) == QLatin1String("waiting for a board"); };
    if (!waitFor(waiting, 5000))
        qFatal("auto mode did not start waiting");

    QList<double> fromLink;  // the link is there when start() returns
    QList<double> fromSpawn; // includes starting the simulator's process
    int programmed = 0;
    for (int plug = 0; plug < Plugs; ++plug) {
        const auto spawned = Clock::now();
        if (!board.start())
            qFatal("cannot start bl4410-sim");
        const auto linked = Clock::now();
        if (!waitFor([&] { return window.isRunning(Slot); }, 5000)) {
            std::printf("plug %d: no run started within 5 s\n", plug + 1);
            return 1;
        }
        const auto started = Clock::now();
        fromLink << milliseconds(started - linked);
        fromSpawn << milliseconds(started - spawned);
        if (!waitFor([&] { return !window.isRunning(Slot); }, 30000) ||
            window.stateText(Slot) != QLatin1String("Passed")) {
            std::printf("plug %d: %s\n", plug + 1, qPrintable(window.stateText(Slot)));
            return 1;
        }
        ++programmed;
        board.stop();
        if (!waitFor(waiting, 5000)) {
            std::printf("plug %d: the board's going was not noticed\n", plug + 1);
            return 1;
        }
    }
    std::sort(fromLink.begin(), fromLink.end());
    std::sort(fromSpawn.begin(), fromSpawn.end());
    const double worst = fromLink.last();
    std::printf("boards programmed: %d of %d plugs\n", programmed, Plugs);
    std::printf("port appeared -> run started: min %.1f ms, median %.1f ms, max %.1f ms\n", fromLink.first(),
                fromLink.at(fromLink.size() / 2), worst);
    std::printf("process spawned -> run started: min %.1f ms, median %.1f ms, max %.1f ms\n", fromSpawn.first(),
                fromSpawn.at(fromSpawn.size() / 2), fromSpawn.last());
    std::printf("target: at most %.0f ms from the port appearing: %s\n", TargetMs,
                worst <= TargetMs && programmed == Plugs ? "met" : "MISSED");
    return worst <= TargetMs && programmed == Plugs ? 0 : 1;
}
