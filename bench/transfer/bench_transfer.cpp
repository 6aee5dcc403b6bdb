// Programs a 64 KiB image of 16-byte records into bl4410-sim through an operator station over a
// real QSerialPort, with the board pacing its line at 115200 baud and unpaced, round after round
// (the two alternate). Prints medians of the program time against the wire time of the frames and
// answers, the host's CPU and the round trip per line. A round in which a line was not written
// clean (a timeout, a rejected line) is shown and left out. There is no target to judge: the
// figures are for comparing builds. Usage: bench_transfer [ROUNDS] (at least 5, the default).

#include "serial/operatorstation.h"
#include "serial/qtportcontroller.h"
#include "serial/quietstationview.h"
#include "support/benchjudge.h"
#include "support/benchview.h"
#include "support/cputime.h"
#include "support/heximage.h"
#include "support/isolatedhome.h"
#include "support/simulator.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace bl4410;

namespace {

double cpuSeconds()
{
    return std::chrono::duration<double>(processCpuTime()).count();
}

struct Run {
    double programTime = 0;
    double cpu = 0;
    int blocks = 0;
    int errors = 0;
    double medianRoundTrip = 0;
    double slowRoundTrip = 0; // 99th percentile
};

Run program(const QStringList& simArgs, const QString& path)
{
    SimulatorProcess board(simArgs);
    if (!board.start())
        qFatal("bl4410-sim did not start");
    const PortMap map({{1, board.linkPath()}});
    const DialogResult result = DialogResult::chosen(path, QFileInfo(path).fileName());
    BenchView view(result);
    OperatorStation station(std::make_unique<QtPortController>(map), map, "A5C3", &view);
    if (!station.openPort(QStringLiteral("COM1")))
        qFatal("cannot open the board");
    const double cpuBefore = cpuSeconds();
    station.writeRun(WriteRun::FileOnly, RunOrder::ResetThenChoose);
    Run run;
    run.cpu = cpuSeconds() - cpuBefore;
    run.programTime = station.statistics().programtime.value_or(0);
    run.blocks = station.statistics().blockswritten;
    run.errors = station.statistics().dataerrors;
    QList<double> trips = station.lineRoundTrips();
    std::sort(trips.begin(), trips.end());
    if (!trips.isEmpty()) {
        run.medianRoundTrip = trips.at(trips.size() / 2);
        run.slowRoundTrip = trips.at(trips.size() * 99 / 100);
    }
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    const IsolatedHome home; // nothing of the user's is read or written
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QList<QByteArray> lines = hex::image(64 * 1024 / 16);
    const QString path = dir.filePath(QStringLiteral("image.hex"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write the image");
    qint64 wireBytes = 0;
    for (const QByteArray& line : lines) {
        file.write(line + "\r\n");
        wireBytes += line.size() + 2 + 4; // "$" line CR, then "!Bx" CR
    }
    file.close();

    constexpr double Baud = 115200;
    const double wireTime = wireBytes * 10 / Baud;
    const int dataLines = int(lines.size()) - 2; // less the address and end-of-file records
    const int rounds = argc > 1 ? std::max(MinimumRounds, QString::fromLocal8Bit(argv[1]).toInt()) : MinimumRounds;
    printMachineLoad("bench_transfer");
    Samples pacedTime(QStringLiteral("paced at 115200 baud, program time"));
    Samples pacedCpu(QStringLiteral("paced, host CPU"));
    Samples pacedTrip(QStringLiteral("paced, median round trip per line"));
    Samples pacedSlowTrip(QStringLiteral("paced, 99th percentile round trip per line"));
    Samples unpacedRate(QStringLiteral("unpaced, lines per second"));
    Samples unpacedCpu(QStringLiteral("unpaced, host CPU per line"));
    // Rounds go on, up to twice as many, until each case has enough complete ones.
    for (int round = 1; round <= 2 * rounds && (round <= rounds || !pacedTime.enough() || !unpacedRate.enough());
         ++round) {
        const Run paced = program({QStringLiteral("--baud"), QStringLiteral("115200")}, path);
        if (paced.errors == 0 && paced.blocks >= dataLines) {
            pacedTime.add(paced.programTime);
            pacedCpu.add(paced.cpu);
            pacedTrip.add(paced.medianRoundTrip);
            pacedSlowTrip.add(paced.slowRoundTrip);
        } else {
            pacedTime.addIncomplete(
                QStringLiteral("round %1: %2 blocks, %3 errors").arg(round).arg(paced.blocks).arg(paced.errors));
        }
        const Run unpaced = program({}, path);
        if (unpaced.errors == 0 && unpaced.blocks >= dataLines) {
            unpacedRate.add(lines.size() / unpaced.programTime);
            unpacedCpu.add(unpaced.cpu / lines.size());
        } else {
            unpacedRate.addIncomplete(
                QStringLiteral("round %1: %2 blocks, %3 errors").arg(round).arg(unpaced.blocks).arg(unpaced.errors));
        }
    }
    std::printf("%lld lines, wire time %.3f s paced, wire time of a data line %.3f ms\n",
                static_cast<long long>(lines.size()), wireTime, 1e3 * (lines.at(1).size() + 6) * 10 / Baud);
    pacedTime.print("s");
    std::printf("  program time / wire time: %.4f\n", pacedTime.median() / wireTime);
    pacedCpu.print("s");
    pacedTrip.print("ms", 1e3);
    pacedSlowTrip.print("ms", 1e3);
    unpacedRate.print("lines/s", 1, 0);
    unpacedCpu.print("us", 1e6, 1);
    return pacedTime.enough() && unpacedRate.enough() ? 0 : 1;
}
