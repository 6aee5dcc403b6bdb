// bl4410-cli against bl4410-sim boards pacing their lines at 115200 baud:
// - a 64 KiB image of 16-byte records into one board, then into eight at once (one write, eight
//   ports); the gang should take no more than 1.15 times the single board;
// - the peak resident size of one write of a 10000-line file (unpaced board).
// Each run of the program is spawned directly, so wait4() reports its own peak memory and CPU.

#include "support/benchjudge.h"
#include "support/heximage.h"
#include "support/isolatedhome.h"
#include "support/measuredrun.h"
#include "support/simulator.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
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
    const IsolatedHome home; // nothing of the user's is read or written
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
    constexpr double GangTarget = 1.15; // eight boards against one, whole command
    constexpr double MemoryTargetMB = 30;
    printMachineLoad("bench_cli");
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

    // Rounds alternate one board and eight, so a change in the machine's load falls on both. A
    // round whose command did not succeed is shown and left out.
    const int rounds = argc > 1 ? std::max(MinimumRounds, QString::fromLocal8Bit(argv[1]).toInt()) : MinimumRounds;
    Samples oneWall(QStringLiteral("one board, whole command"));
    Samples gangWall(QStringLiteral("eight boards, whole command"));
    Samples oneProgram(QStringLiteral("one board, program time"));
    Samples gangProgram(QStringLiteral("eight boards, slowest program time"));
    // Rounds go on, up to twice as many, until each case has enough complete ones.
    for (int round = 1; round <= 2 * rounds && (round <= rounds || !oneWall.enough() || !gangWall.enough()); ++round) {
        const CliRun one = runCli({QStringLiteral("write"), imagePath, QStringLiteral("--json"),
                                   QStringLiteral("--port"), boards.front()->devicePath()},
                                  out);
        if (one.exitCode == 0) {
            oneWall.add(one.wallSeconds);
            oneProgram.add(slowestProgramTime(one));
        } else {
            oneWall.addIncomplete(QStringLiteral("round %1: exit %2").arg(round).arg(one.exitCode));
        }
        const CliRun gang = runCli(gangArgs, out);
        if (gang.exitCode == 0) {
            gangWall.add(gang.wallSeconds);
            gangProgram.add(slowestProgramTime(gang));
        } else {
            gangWall.addIncomplete(QStringLiteral("round %1: exit %2").arg(round).arg(gang.exitCode));
        }
    }
    std::printf("64 KiB image, %lld lines, paced at 115200 baud (wire time %.3f s per board)\n",
                static_cast<long long>(image.size()), wireSeconds);
    for (const Samples* samples : {&oneWall, &oneProgram, &gangWall, &gangProgram})
        samples->print("s");
    std::printf("one board's program time: %.4f x wire time\n", oneProgram.median() / wireSeconds);
    bool met = judgeAtMost("eight boards / one board (whole command)",
                           oneWall.median() > 0 ? gangWall.median() / oneWall.median() : 99, GangTarget, "x",
                           oneWall.enough() && gangWall.enough());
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
    std::printf("one write of 10000 lines: whole command %.3f s\n", memory.wallSeconds);
    met = judgeAtMost("peak resident size of one write of 10000 lines", double(memory.peakKiB) * 1024 / 1e6,
                      MemoryTargetMB, "MB") &&
          met;
    return met ? 0 : 1;
}
