// bl4410-gang's auto mode against one board plugged in, programmed, pulled out and plugged in
// again, ten times: a simulated board whose link appears in, and vanishes from, the folder its
// port maps into. The bench makes that link itself once the board runs, so the clock starts the
// moment the port appears. Each time the board's run must start within 200 ms of that (the port
// watcher, not the once-a-second look, finds it), and a board that came back must be programmed
// again as a new one. A plug whose board was not programmed is shown and counts as missed. Runs
// on the offscreen platform unless another is named.

#include "gang/gangwindow.h"
#include "support/benchjudge.h"
#include "support/eventwait.h"
#include "support/heximage.h"
#include "support/isolatedhome.h"
#include "support/isolatedports.h"
#include "support/simulator.h"

#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QFile>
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
    const IsolatedHome home; // nothing of the user's is read or written
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("image.hex"));
    if (!hex::writeLines(file, hex::image(16)))
        qFatal("cannot write the image");

    printMachineLoad("bench_autoplug");
    SimulatorProcess board({QStringLiteral("--start"), QStringLiteral("app")});
    // The port's path: a link the bench makes to the board's device once the board runs.
    const QString port = dir.filePath(QStringLiteral("plugged"));
    GangWindowOptions options;
    options.config = AppConfig{};
    options.config->portMap = testports::isolatedMap(dir.path(), {{Slot, port}});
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

    Samples fromLink(QStringLiteral("port appeared -> run started"));
    int programmed = 0;
    for (int plug = 1; plug <= Plugs; ++plug) {
        if (!board.start())
            qFatal("cannot start bl4410-sim");
        const auto appeared = Clock::now();
        if (!QFile::link(board.devicePath(), port))
            qFatal("cannot make the port's link");
        const bool started = waitFor([&] { return window.isRunning(Slot); }, 5000);
        const auto startedAt = Clock::now();
        if (!started) {
            fromLink.addIncomplete(QStringLiteral("plug %1: no run started within 5 s").arg(plug));
        } else {
            const double ms = milliseconds(startedAt - appeared);
            if (!waitFor([&] { return !window.isRunning(Slot); }, 30000) ||
                window.stateText(Slot) != QLatin1String("Passed")) {
                fromLink.addIncomplete(QStringLiteral("plug %1: %2").arg(plug).arg(window.stateText(Slot)));
            } else {
                fromLink.add(ms);
                ++programmed;
            }
        }
        QFile::remove(port);
        board.stop();
        if (!waitFor(waiting, 5000))
            qFatal("plug %d: the board's going was not noticed", plug);
    }
    std::printf("boards programmed: %d of %d plugs\n", programmed, Plugs);
    fromLink.print("ms", 1, 1);
    // Every plug counts: the worst against the target, and a plug not programmed misses it.
    return judgeAtMost("port appeared -> run started, worst of the plugs", fromLink.maximum(), TargetMs, "ms",
                       programmed == Plugs)
               ? 0
               : 1;
}
