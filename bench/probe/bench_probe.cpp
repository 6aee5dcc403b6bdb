// `bl4410-cli ports --probe` over eight bl4410-sim boards: three applications, three bootloaders
// and two silent boards (the slowest case: each waits out both questions). The program is copied
// beside a bl4410.conf that maps COM1 to COM199, the boards to COM101-COM108 and every other name
// to a path that does not exist, so only the boards are opened. Reports the wall time of each of
// a few runs and their median; all eight ports should be answered well under a second.

#include "support/simulator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace bl4410;

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList modes{"app", "app", "app", "boot", "boot", "boot", "silent", "silent"};
    std::vector<std::unique_ptr<SimulatorProcess>> boards;
    for (const QString& mode : modes) {
        const QStringList args = mode == QLatin1String("silent") ? QStringList{"--start", "app", "--silent-after", "0"}
                                                                 : QStringList{"--start", mode, "--id", "BENCH-1.0"};
        boards.push_back(std::make_unique<SimulatorProcess>(args));
        if (!boards.back()->start())
            qFatal("a simulated board did not start");
    }

    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("bl4410-cli"));
    if (!QFile::copy(QStringLiteral(BL4410_BIN_DIR "/bl4410-cli"), program))
        qFatal("cannot copy bl4410-cli");
    QFile conf(dir.filePath(QStringLiteral("bl4410.conf")));
    if (!conf.open(QIODevice::WriteOnly))
        qFatal("cannot write bl4410.conf");
    for (int n = 1; n <= 199; ++n) {
        const int board = n - 101;
        const QString device = board >= 0 && board < int(boards.size())
                                   ? boards.at(size_t(board))->linkPath()
                                   : dir.filePath(QStringLiteral("none-%1").arg(n));
        conf.write(QStringLiteral("COM%1 = %2\n").arg(n).arg(device).toUtf8());
    }
    conf.close();

    constexpr int Runs = 5;
    std::vector<double> seconds;
    QString lastOutput;
    for (int run = 0; run < Runs; ++run) {
        QProcess cli;
        QElapsedTimer timer;
        timer.start();
        cli.start(program, {QStringLiteral("ports"), QStringLiteral("--probe")});
        if (!cli.waitForFinished(30000) || cli.exitCode() != 0)
            qFatal("bl4410-cli ports --probe failed");
        seconds.push_back(double(timer.nsecsElapsed()) / 1e9);
        lastOutput = QString::fromUtf8(cli.readAllStandardOutput());
        std::printf("run %d: %.3f s\n", run + 1, seconds.back());
    }
    std::printf("%s", qPrintable(lastOutput));
    if (lastOutput.count(QLatin1Char('\n')) != int(boards.size()))
        qFatal("not every board was listed");
    std::sort(seconds.begin(), seconds.end());
    std::printf("ports --probe, %zu boards: median %.3f s of %d runs (whole program: start, scan of COM1-COM199, "
                "probe)\n",
                boards.size(), seconds.at(seconds.size() / 2), Runs);
    return 0;
}
