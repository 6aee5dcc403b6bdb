// bl4410-gang's window against bl4410-sim boards pacing their lines at 115200 baud: a 16 KiB image
// of 16-byte records into one board, then into eight at once from "Program all". The eight should
// take no more than 1.1 times the single board. Runs on the offscreen platform unless another is
// named.

#include "gang/gangwindow.h"
#include "support/heximage.h"
#include "support/isolatedports.h"
#include "support/simulator.h"

#include <QApplication>
#include <QEventLoop>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

using namespace bl4410;

namespace {

constexpr int Records = 1024; // 16 KiB
constexpr double Target = 1.1;

// Seconds from "Program all" until every slot has finished; 0 when a slot did not complete.
double programBoards(int count, const QString& file, const QTemporaryDir& dir)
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
            std::printf("slot %d: %s\n", slot, qPrintable(window.stateText(slot)));
            return 0;
        }
    }
    return seconds;
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("image.hex"));
    if (!hex::writeLines(file, hex::image(Records)))
        qFatal("cannot write the image");

    const double one = programBoards(1, file, dir);
    const double eight = programBoards(8, file, dir);
    if (one <= 0 || eight <= 0) {
        std::printf("a board was not programmed\n");
        return 1;
    }
    const double ratio = eight / one;
    std::printf("one board:    %.2f s\neight boards: %.2f s\nratio:        %.3f (target at most %.1f) %s\n", one, eight,
                ratio, Target, ratio <= Target ? "met" : "MISSED");
    return ratio <= Target ? 0 : 1;
}
