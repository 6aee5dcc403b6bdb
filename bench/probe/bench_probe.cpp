// `bl4410-cli ports --probe` over eight bl4410-sim boards: three applications, three bootloaders
// and two silent boards (the slowest case: each waits out both questions). The bench's own
// bl4410.conf maps the boards to COM101-COM108 and every other name to a path that does not
// exist, so only the boards are opened. A run that does not say what each board is, is shown and
// left out; the median of the others should stay under a second (all eight ports answered).
// Usage: bench_probe [ROUNDS] (at least 5, the default).

#include "support/benchjudge.h"
#include "support/isolatedhome.h"
#include "support/simulator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace bl4410;

int main(int argc, char* argv[])
{
    const IsolatedHome home; // nothing of the user's is read or written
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

    // COM101 to COM108 are the boards, every other name a path where nothing exists.
    QMap<int, QString> mapped;
    for (size_t i = 0; i < boards.size(); ++i)
        mapped.insert(101 + int(i), boards.at(i)->linkPath());
    home.mapPorts(mapped);
    // What each board must be said to be: a run that says otherwise is shown and left out.
    QStringList expected;
    for (size_t i = 0; i < boards.size(); ++i) {
        const QString answer = modes.at(qsizetype(i)) == QLatin1String("app") ? QStringLiteral("application BENCH-1.0")
                               : modes.at(qsizetype(i)) == QLatin1String("boot") ? QStringLiteral("bootloader waiting")
                                                                                 : QStringLiteral("no answer");
        expected
            << QStringLiteral("COM%1  %2  %3  pseudo-terminal").arg(101 + int(i)).arg(boards.at(i)->linkPath(), answer);
    }

    printMachineLoad("bench_probe");
    const int rounds = argc > 1 ? std::max(MinimumRounds, QString::fromLocal8Bit(argv[1]).toInt()) : MinimumRounds;
    Samples seconds(QStringLiteral("ports --probe, %1 boards (whole program: start, scan of COM1-COM199, probe)")
                        .arg(boards.size()));
    for (int run = 1; run <= rounds; ++run) {
        QProcess cli;
        QElapsedTimer timer;
        timer.start();
        cli.start(QStringLiteral(BL4410_BIN_DIR "/bl4410-cli"), {QStringLiteral("ports"), QStringLiteral("--probe")});
        if (!cli.waitForFinished(30000) || cli.exitStatus() != QProcess::NormalExit || cli.exitCode() != 0) {
            seconds.addIncomplete(QStringLiteral("run %1: bl4410-cli ports --probe failed").arg(run));
            continue;
        }
        const double elapsed = double(timer.nsecsElapsed()) / 1e9;
        const QStringList said =
            QString::fromUtf8(cli.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (said != expected) {
            seconds.addIncomplete(QStringLiteral("run %1 said:\n%2").arg(run).arg(said.join(QLatin1Char('\n'))));
            continue;
        }
        seconds.add(elapsed);
    }
    seconds.print("s");
    return judgeAtMost("ports --probe, median", seconds.median(), 1.0, "s", seconds.enough()) ? 0 : 1;
}
