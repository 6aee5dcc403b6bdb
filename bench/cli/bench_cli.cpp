// bl4410-cli against bl4410-sim boards pacing their lines at 115200 baud:
// - a 64 KiB image of 16-byte records into one board, then into eight at once (one write, eight
//   ports); the gang should take no more than 1.15 times the single board;
// - the peak resident size of one write of a 10000-line file (unpaced board).
// Each run of the program is spawned directly, so wait4() reports its own peak memory and CPU.

#include "support/heximage.h"
#include "support/measuredrun.h"
#include "support/simulator.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <vector>

using namespace bl4410;

namespace {

struct CliRun : MeasuredRun {
    QList<QJsonObject> ports;
};

CliRun runCli(const QStringList& args, const QString& outPath)
{
    CliRun run{runMeasured(QStringLiteral(BL4410_BIN_DIR "/bl4410-cli"), args, outPath), {}};
    QFile file(outPath);
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (!line.isEmpty())
                run.ports << QJsonDocument::fromJson(line).object();
        }
    }
    return run;
}

double slowestProgramTime(const CliRun& run)
{
    double slowest = 0;
    for (const QJsonObject& port : run.ports)
        slowest = std::max(slowest, port.value(QLatin1String("programtime")).toDouble());
    return slowest;
}

void requireSuccess(const CliRun& run, const char* what)
{
    if (run.exitCode != 0)
        qFatal("%s: bl4410-cli exited with %d", what, run.exitCode);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out.jsonl"));

    const QList<QByteArray> image = hex::image(64 * 1024 / 16);
    const QString imagePath = dir.filePath(QStringLiteral("image.hex"));
    if (!hex::writeLines(imagePath, image))
        qFatal("cannot write the image");
    qint64 wireBytes = 0;
    for (const QByteArray& line : image)
        wireBytes += 1 + line.size() + 1 + 4; // "$" line CR, then "!Bx" CR
    const double wireSeconds = double(wireBytes) * 10 / 115200;

    constexpr int GangSize = 8;
    std::vector<std::unique_ptr<SimulatorProcess>> boards;
    for (int i = 0; i < GangSize; ++i) {
        boards.push_back(std::make_unique<SimulatorProcess>(QStringList{
            QStringLiteral("--start"), QStringLiteral("boot"), QStringLiteral("--baud"), QStringLiteral("115200")}));
        if (!boards.back()->start())
            qFatal("bl4410-sim did not start");
    }
    QStringList gangArgs{QStringLiteral("write"), imagePath, QStringLiteral("--json")};
    for (const auto& board : boards)
        gangArgs << QStringLiteral("--port") << board->devicePath();

    const CliRun one = runCli({QStringLiteral("write"), imagePath, QStringLiteral("--json"), QStringLiteral("--port"),
                               boards.front()->devicePath()},
                              out);
    requireSuccess(one, "one board");
    const CliRun gang = runCli(gangArgs, out);
    requireSuccess(gang, "eight boards");
    std::printf("64 KiB image, %lld lines, paced at 115200 baud (wire time %.3f s per board)\n",
                static_cast<long long>(image.size()), wireSeconds);
    std::printf("one board:    whole command %.3f s, program time %.3f s (%.4f x wire time), CPU %.3f s\n",
                one.wallSeconds, slowestProgramTime(one), slowestProgramTime(one) / wireSeconds, one.cpuSeconds);
    std::printf("eight boards: whole command %.3f s, slowest program time %.3f s, CPU %.3f s\n", gang.wallSeconds,
                slowestProgramTime(gang), gang.cpuSeconds);
    std::printf("gang / one: %.3f (whole command), %.3f (program time); limit 1.15\n",
                gang.wallSeconds / one.wallSeconds, slowestProgramTime(gang) / slowestProgramTime(one));
    boards.clear();

    // 10000 lines: 9996 data records, three more address records and the end-of-file record.
    const QList<QByteArray> longFile = hex::image(9996);
    const QString longPath = dir.filePath(QStringLiteral("long.hex"));
    if (longFile.size() != 10000 || !hex::writeLines(longPath, longFile))
        qFatal("cannot write the 10000-line file");
    SimulatorProcess fast({QStringLiteral("--start"), QStringLiteral("boot")});
    if (!fast.start())
        qFatal("bl4410-sim did not start");
    const CliRun memory = runCli({QStringLiteral("write"), longPath, QStringLiteral("--port"), fast.devicePath()}, out);
    requireSuccess(memory, "10000 lines");
    std::printf("one write of 10000 lines: peak resident size %.1f MiB (limit 30 MB), whole command %.3f s\n",
                double(memory.peakKiB) / 1024, memory.wallSeconds);
    return 0;
}
