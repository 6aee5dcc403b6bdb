// `bl4410-cli log-summary` over a line's month in one production log, beside a peer: N records
// (default 1,000,000, about 1 GB, the same kind as bench_report's) generated into a folder of the
// bench's own and removed at the end. Over at least five interleaved rounds, each run spawned on
// its own so wait4() gives its own peak: log-summary and bench/logsummary/peer_logsummary.py
// (Python's json module, the same figures). Goals, judged MET or MISSED: at least 8 x faster than
// the peer and in at most 150 MB. `--records N` and `--rounds N` make a short run (CI smoke).

#include "support/benchjudge.h"
#include "support/benchoptions.h"
#include "support/benchrecords.h"
#include "support/isolatedhome.h"
#include "support/measuredrun.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <vector>

using namespace bl4410;

namespace {

constexpr double SpeedTarget = 8;
constexpr double PeakTargetMB = 150;

void printRun(const char* what, int round, const MeasuredRun& run)
{
    std::printf("  round %d  %-12s %8.2f s  %8.2f cpu s  %8.1f MB peak%s\n", round, what, run.wallSeconds,
                run.cpuSeconds, double(run.peakKiB) / 1024.0, run.exitCode == 0 ? "" : "  (exit status not 0)");
    std::fflush(stdout);
}

void note(const MeasuredRun& run, Samples& times, Samples& peaks)
{
    if (run.exitCode != 0) {
        times.addIncomplete(QStringLiteral("exit status %1").arg(run.exitCode));
        return;
    }
    times.add(run.wallSeconds);
    peaks.add(double(run.peakKiB) / 1024.0);
}

} // namespace

int main(int argc, char* argv[])
{
    const IsolatedHome home; // nothing of the user's is read or written
    QCoreApplication app(argc, argv);
    const qint64 records = numberOption(app.arguments(), QStringLiteral("--records"), 1000000);
    const int rounds = int(numberOption(app.arguments(), QStringLiteral("--rounds"), MinimumRounds));
    printMachineLoad("bench_logsummary");

    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/bench_logsummary-XXXXXX"));
    if (!dir.isValid())
        qFatal("no temporary folder");
    const QString log = dir.filePath(QStringLiteral("production.jsonl"));
    {
        std::vector<std::unique_ptr<QFile>> files;
        files.push_back(std::make_unique<QFile>(log));
        if (!files.back()->open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(log));
        QElapsedTimer generation;
        generation.start();
        if (!writeMonthOfRecords(files, records))
            qFatal("cannot write the log (disk full?)");
        std::printf("%lld lines, %.1f MB, written in %.1f s\n", static_cast<long long>(records),
                    double(QFileInfo(log).size()) / 1e6, double(generation.elapsed()) / 1e3);
    }
    const QString out = dir.filePath(QStringLiteral("out.txt"));
    Samples ourTimes(QStringLiteral("log-summary")), peerTimes(QStringLiteral("peer (Python json)"));
    Samples ourPeaks(QStringLiteral("log-summary peak")), peerPeaks(QStringLiteral("peer peak"));
    for (int round = 1; round <= rounds; ++round) {
        // Interleaved, so a busy moment of the machine falls on both alike.
        const MeasuredRun ours = runMeasured(QStringLiteral(BL4410_BIN_DIR "/bl4410-cli"),
                                             {QStringLiteral("log-summary"), log, QStringLiteral("--csv")}, out);
        printRun("log-summary", round, ours);
        note(ours, ourTimes, ourPeaks);
        const MeasuredRun theirs =
            runMeasured(QStringLiteral("/usr/bin/python3"),
                        {QStringLiteral(BL4410_SOURCE_DIR "/bench/logsummary/peer_logsummary.py"), log}, out);
        printRun("peer", round, theirs);
        note(theirs, peerTimes, peerPeaks);
    }
    ourTimes.print("s");
    peerTimes.print("s");
    ourPeaks.print("MB", 1, 1);
    peerPeaks.print("MB", 1, 1);
    const bool enough = ourTimes.enough() && peerTimes.enough();
    const double speed = ourTimes.median() > 0 ? peerTimes.median() / ourTimes.median() : 0;
    const bool met = enough && speed >= SpeedTarget;
    std::printf("log-summary against the peer: %.2f x, target at least %.2f x: %s\n", speed, SpeedTarget,
                met      ? "MET"
                : enough ? "MISSED"
                         : "MISSED (rounds missing or incomplete)");
    judgeAtMost("log-summary peak resident size", ourPeaks.maximum(), PeakTargetMB, "MB", ourPeaks.enough());
    return 0;
}
