// Programs a 64 KiB image of 16-byte records into bl4410-sim through an operator station over a
// real QSerialPort, first with the board pacing its line at 115200 baud, then unpaced.
// Prints the program time against the wire time of the frames and answers, and the host's CPU.

#include "serial/operatorstation.h"
#include "serial/qtportcontroller.h"
#include "serial/quietstationview.h"
#include "support/benchview.h"
#include "support/cputime.h"
#include "support/heximage.h"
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
    const Run paced = program({QStringLiteral("--baud"), QStringLiteral("115200")}, path);
    std::printf("paced at 115200 baud: %lld lines, program time %.3f s, wire time %.3f s, ratio %.4f, "
                "host CPU %.3f s (%.2f %% of elapsed), %d blocks, %d errors\n",
                static_cast<long long>(lines.size()), paced.programTime, wireTime, paced.programTime / wireTime,
                paced.cpu, 100 * paced.cpu / paced.programTime, paced.blocks, paced.errors);
    std::printf("  round trip per line: median %.3f ms, 99th percentile %.3f ms, wire time of a data line %.3f ms\n",
                1e3 * paced.medianRoundTrip, 1e3 * paced.slowRoundTrip, 1e3 * (lines.at(1).size() + 6) * 10 / Baud);

    const Run unpaced = program({}, path);
    std::printf("unpaced: %.0f lines/s, host CPU %.1f us per line, %d blocks, %d errors\n",
                lines.size() / unpaced.programTime, 1e6 * unpaced.cpu / lines.size(), unpaced.blocks, unpaced.errors);
    return 0;
}
