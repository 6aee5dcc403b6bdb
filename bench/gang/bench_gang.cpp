// bl4410-gang's window against bl4410-sim boards pacing their lines at 115200 baud: a 16 KiB image
// of 16-byte records into one board, then into sixteen at once from "Program all", round after
// round (the two alternate, so a change in the machine's load falls on both). The sixteen should
// take no more than 1.02 times the single board, median against median. A round in which a slot
// did not pass is shown and left out. Runs on the offscreen platform unless another is named.
// Usage: bench_gang [ROUNDS] (at least 5, the default).

#include "gang/gangwindow.h"
#include "support/benchjudge.h"
#include "support/heximage.h"
#include "support/isolatedhome.h"
#include "support/isolatedports.h"
#include "support/simulator.h"

#include <QApplication>
#include <QEventLoop>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

using namespace bl4410;

namespace {

constexpr int Records = 1024; // 16 KiB
constexpr int Gang = 16;
constexpr double Target = 1.02;

// Seconds from "Program all" until every slot has finished; 0 when a slot did not pass (`why`
// says which and how).
double programBoards(int count, const QString& file, const QTemporaryDir& dir, QString& why)
{
    std::vector<std::unique_ptr<SimulatorProcess>> boards;
    QMap<int, QString> mapped;
    for (int i = 0; i < count; ++i) {
        auto board = std::make_unique<SimulatorProcess>(QStringList{
            QStringLiteral("--start"), QStringLiteral("app"), QStringLiteral("--baud"), QStringLiteral("115200")});
        if (!board->start())
            qFatal("cannot start bl4410-sim");
        mapped.insert(i + 1, board->devicePath());
        boards.push_back(std::move(board));
    }
    GangWindowOptions options;
    options.config = AppConfig{};
    options.config->portMap = testports::isolatedMap(dir.path(), mapped);
    options.settingsPath = dir.filePath(QStringLiteral("bench-%1.ini").arg(count));
    GangWindow window(options);
    window.loadFile(file);
    window.setSlotCount(count);
    for (int slot = 1; slot <= count; ++slot)
        window.setSlotPort(slot, QStringLiteral("COM%1").arg(slot));
    window.show();

    QEventLoop loop;
    QObject::connect(&window, &GangWindow::slotFinished, &loop, [&] {
        if (window.runningCount() == 0)
            loop.quit();
    });
    const auto start = std::chrono::steady_clock::now();
    window.programAll();
    if (window.runningCount() != count)
        qFatal("not every slot started");
    loop.exec();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (int slot = 1; slot <= count; ++slot) {
        if (window.stateText(slot) != QLatin1String("Passed")) {
            why = QStringLiteral("slot %1: %2").arg(slot).arg(window.stateText(slot));
            return 0;
        }
    }
    return seconds;
}

} // namespace

int main(int argc, char* argv[])
{
    const IsolatedHome home; // nothing of the user's is read or written
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(QString::fromLocal8Bit(argv[1]).toInt(), MinimumRounds) : MinimumRounds;
    printMachineLoad("bench_gang");
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("image.hex"));
    if (!hex::writeLines(file, hex::image(Records)))
        qFatal("cannot write the image");

    Samples one(QStringLiteral("one board"));
    Samples gang(QStringLiteral("%1 boards").arg(Gang));
    // Rounds go on, up to twice as many, until each case has enough complete ones.
    for (int round = 1; round <= 2 * rounds && (round <= rounds || !one.enough() || !gang.enough()); ++round) {
        for (Samples* samples : {&one, &gang}) {
            QString why;
            const double seconds = programBoards(samples == &one ? 1 : Gang, file, dir, why);
            if (seconds > 0)
                samples->add(seconds);
            else
                samples->addIncomplete(QStringLiteral("round %1, %2").arg(round).arg(why));
        }
    }
    std::printf("16 KiB image (%d records) at 115200 baud:\n", Records);
    one.print("s");
    gang.print("s");
    const bool met = judgeAtMost("sixteen boards / one board", one.median() > 0 ? gang.median() / one.median() : 99,
                                 Target, "x", one.enough() && gang.enough());
    return met ? 0 : 1;
}
