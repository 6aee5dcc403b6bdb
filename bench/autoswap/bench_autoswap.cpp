// bl4410-gang's auto mode against boards swapped quickly, again and again: each swap puts a new
// simulated board (answers slowed by 30 ms, so looks last) behind the slot's port, either at once
// (a link turned behind the port's name, which no folder watch sees) or after the old board went
// (the port gone for a moment). Between swaps a reader (`cat`) opens the port for a while, and a
// second window of this program watches the same port in auto mode all along. Every board must be
// programmed exactly once (its frame log holds one erase), by the first window only; the second
// must never program. Prints the figures; runs on the offscreen platform unless another is named.
//
//   bench_autoswap [SWAPS]   (default 100)

#include "gang/gangwindow.h"
#include "support/eventwait.h"
#include "support/heximage.h"
#include "support/isolatedhome.h"
#include "support/isolatedports.h"
#include "support/simulator.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace bl4410;
using eventwait::pause;
using eventwait::waitFor;

namespace {

constexpr int Slot = 1;
constexpr int RunLimitMs = 30000;
using Clock = std::chrono::steady_clock;

double milliseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

int eraseFrames(const QString& log)
{
    QFile file(log);
    return file.open(QIODevice::ReadOnly) ? int(file.readAll().count("$E[cr]")) : -1;
}

// Turns `link` to `target` at once: a new link renamed over the old one.
bool turnLink(const QString& link, const QString& target)
{
    const QString next = link + QStringLiteral(".next");
    QFile::remove(next);
    return QFile::link(target, next) &&
           ::rename(QFile::encodeName(next).constData(), QFile::encodeName(link).constData()) == 0;
}

std::unique_ptr<GangWindow> autoWindow(const GangWindowOptions& options, const QString& file)
{
    auto window = std::make_unique<GangWindow>(options);
    window->loadFile(file);
    window->setSlotCount(1);
    window->setSlotPort(Slot, QStringLiteral("COM1"));
    window->show();
    window->findChild<QCheckBox*>(QStringLiteral("automode"))->setChecked(true);
    return window;
}

} // namespace

int main(int argc, char* argv[])
{
    const IsolatedHome home; // nothing of the user's is read or written
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int swaps = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 100;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("image.hex"));
    const QList<QByteArray> lines = hex::image(16);
    if (!hex::writeLines(file, lines))
        qFatal("cannot write the image");
    QDir(dir.path()).mkpath(QStringLiteral("ports"));
    QDir(dir.path()).mkpath(QStringLiteral("hidden"));
    const QString port = dir.filePath(QStringLiteral("ports/COM1"));
    const QString hidden = dir.filePath(QStringLiteral("hidden/current"));
    if (!QFile::link(hidden, port))
        qFatal("cannot make the port's link");

    GangWindowOptions options;
    options.config = AppConfig{};
    options.config->portMap = testports::isolatedMap(dir.path(), {{Slot, port}});
    options.settingsPath = dir.filePath(QStringLiteral("first.ini"));
    options.placesPath = dir.filePath(QStringLiteral("window-places.ini"));
    options.autoPollMs = 200;
    auto first = autoWindow(options, file);
    options.settingsPath = dir.filePath(QStringLiteral("second.ini"));
    auto second = autoWindow(options, file);
    int firstRuns = 0;
    int secondRuns = 0;
    QObject::connect(first.get(), &GangWindow::slotFinished, first.get(), [&] { ++firstRuns; });
    QObject::connect(second.get(), &GangWindow::slotFinished, second.get(), [&] { ++secondRuns; });

    std::vector<std::unique_ptr<SimulatorProcess>> boards;
    QList<double> toPassed;
    int atOnce = 0;
    int readerHeld = 0;
    int notPassed = 0;
    int missed = 0;
    QRandomGenerator random(4410);
    const auto started = Clock::now();
    for (int swap = 0; swap < swaps; ++swap) {
        auto board = std::make_unique<SimulatorProcess>(QStringList{
            QStringLiteral("--start"), QStringLiteral("app"), QStringLiteral("--latency-ms"), QStringLiteral("30")});
        board->logFrames();
        if (!board->start())
            qFatal("cannot start bl4410-sim");
        // At a moment unrelated to the looks: anywhere within two of them.
        pause(int(random.bounded(400)));
        const bool quick = swap % 2 == 0;
        if (!quick && !boards.empty()) {
            boards.back()->stop(); // the port goes for a moment
            pause(int(random.bounded(300)));
        }
        atOnce += quick ? 1 : 0;
        const int runsBefore = firstRuns;
        const auto plugged = Clock::now();
        if (!turnLink(hidden, board->linkPath()))
            qFatal("cannot turn the link");
        if (!boards.empty())
            boards.back()->stop();
        boards.push_back(std::move(board));
        if (!waitFor([&] { return firstRuns > runsBefore && !first->isRunning(Slot); }, RunLimitMs)) {
            ++missed;
            std::printf("swap %d: not programmed within %d s (%s)\n", swap + 1, RunLimitMs / 1000,
                        qPrintable(first->stateText(Slot)));
            continue;
        }
        toPassed << milliseconds(Clock::now() - plugged);
        if (first->stateText(Slot) != QLatin1String("Passed")) {
            ++notPassed;
            std::printf("swap %d: %s\n", swap + 1, qPrintable(first->stateText(Slot)));
        }
        // A reader on the port for a while: the slot must wait, not take the board for gone.
        if (swap % 3 == 0) {
            QProcess reader;
            reader.start(QStringLiteral("cat"), {boards.back()->devicePath()});
            reader.waitForStarted();
            const bool held =
                waitFor([&] { return first->stateText(Slot).contains(QLatin1String(" is in use by cat (")); }, 5000);
            readerHeld += held ? 1 : 0;
            pause(int(random.bounded(600)));
            reader.kill();
            reader.waitForFinished();
        }
    }
    // Let both windows look a few more times at the last board before counting.
    pause(1500);
    const double seconds = milliseconds(Clock::now() - started) / 1000.0;
    for (auto& board : boards)
        board->stop();
    int once = 0;
    int twice = 0;
    int never = 0;
    for (const auto& board : boards) {
        const int erases = eraseFrames(board->logPath());
        once += erases == 1 ? 1 : 0;
        twice += erases > 1 ? 1 : 0;
        never += erases < 1 ? 1 : 0;
    }
    std::sort(toPassed.begin(), toPassed.end());
    std::printf("swaps: %d (%d at once behind the port's name, %d after the port went), %.1f s\n", swaps, atOnce,
                swaps - atOnce, seconds);
    std::printf("boards erased exactly once: %d, more than once: %d, never: %d\n", once, twice, never);
    std::printf("runs: first window %d (not passed: %d, missed: %d), second window %d\n", firstRuns, notPassed, missed,
                secondRuns);
    std::printf("reader on the port seen and waited for: %d of %d times\n", readerHeld, (swaps + 2) / 3);
    if (!toPassed.isEmpty())
        std::printf("board behind the port -> run ended: min %.0f ms, median %.0f ms, max %.0f ms\n", toPassed.first(),
                    toPassed.at(toPassed.size() / 2), toPassed.last());
    const bool met = once == swaps && secondRuns == 0 && firstRuns == swaps;
    std::printf("each board programmed exactly once, by the first window only: %s\n", met ? "met" : "MISSED");
    return met ? 0 : 1;
}
