// `bl4410-cli report -o` over a line's month, beside a peer: N records (default 1,000,000, about
// 1 GB) in four stations' logs, generated into a folder of the bench's own and removed at the end.
// Over at least five interleaved rounds it measures, each run spawned on its own so wait4() gives
// its own peak:
//   - the report, and bench/report/peer_report.py (Python's json module, the same main figures);
//   - what the disk costs: a pass that only reads the logs (in 4 MiB blocks, from the page cache
//     the generation left them in), and what the parser costs: the record reader over them with
//     no figures;
//   - the live page's refresh: with every record read, 100 records more appended and read.
// Goals, judged MET or MISSED: the report at least 8 x faster than the peer and in at most 150 MB;
// a live refresh after 100 records in under 50 ms. With --store, the records also go into a line
// database (a PostgreSQL cluster of the bench's own) and `report --store` is judged against at most
// 2 x the report from the logs, and against the stricter goal of taking no longer than it.
// `--records N` and `--rounds N` make a short run (CI smoke).

#include "production/recordreader.h"
#include "report/linelogs.h"

#include "support/benchjudge.h"
#include "support/benchoptions.h"
#include "support/benchrecords.h"
#include "support/isolatedhome.h"
#include "support/measuredrun.h"
#include "support/postgres.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace bl4410;

namespace {

constexpr int Stations = 4;
constexpr double SpeedTarget = 8;    // times the peer's speed
constexpr double PeakTargetMB = 150; // the report's peak resident size
constexpr double RefreshTargetMs = 50;
constexpr double StoreTarget = 2; // report --store at most this many times the report from the logs
constexpr double StoreParity = 1; // and the stricter goal: as fast as the report from the logs

MeasuredRun report(const QStringList& sources, const QString& page)
{
    return runMeasured(QStringLiteral(BL4410_BIN_DIR "/bl4410-cli"),
                       QStringList{QStringLiteral("report")} + sources + QStringList{QStringLiteral("-o"), page});
}

MeasuredRun peer(const QStringList& logs, const QString& out)
{
    return runMeasured(QStringLiteral("/usr/bin/python3"),
                       QStringList{QStringLiteral(BL4410_SOURCE_DIR "/bench/report/peer_report.py")} + logs, out);
}

// The logs read and nothing else done: what the disk (here the page cache) costs.
double readOnly(const QStringList& logs)
{
    QElapsedTimer timer;
    timer.start();
    std::vector<char> block(4 << 20);
    for (const QString& path : logs) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            qFatal("cannot read %s", qPrintable(path));
        while (::read(fd, block.data(), block.size()) > 0) {
        }
        ::close(fd);
    }
    return double(timer.nsecsElapsed()) / 1e9;
}

// The record reader over the logs, with no figures: what the reading and the parser cost.
double parseOnly(const QStringList& logs, qint64& runs)
{
    QElapsedTimer timer;
    timer.start();
    runs = 0;
    for (const QString& path : logs) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            qFatal("cannot read %s", qPrintable(path));
        RecordReader reader;
        const RecordReader::Take take = [&](const RecordLine& line) { runs += line.kind == RecordKind::Run; };
        reader.read(file, take);
        reader.finish(take);
    }
    return double(timer.nsecsElapsed()) / 1e9;
}

// Puts the logs' records in the line database as the stations send them (by id, once each), a
// log at a time. The log goes through a table of lines: COPY with a quote and a delimiter no record
// holds.
void storeRecords(test::PostgresCluster& cluster, const QStringList& logs)
{
    for (const QString& log : logs) {
        const QString copy =
            QStringLiteral("\\copy bench_lines FROM '%1' WITH (FORMAT csv, QUOTE e'\\x01', DELIMITER e'\\x02')")
                .arg(log);
        const QString insert =
            QStringLiteral("INSERT INTO bl4410_records (id, station, job, time, body) SELECT body::json->>'id', "
                           "body::json->>'station', body::json->'job'->>'name', "
                           "coalesce(body::json->>'start', body::json->>'time')::timestamptz, body "
                           "FROM bench_lines ON CONFLICT (id) DO NOTHING; TRUNCATE bench_lines");
        for (const QString& sql : {copy, insert}) {
            if (const QString failure = cluster.psql(sql, QStringLiteral("line")); !failure.isEmpty())
                qFatal("%s", qPrintable(failure));
        }
    }
}

void printRun(const char* what, int round, const MeasuredRun& run)
{
    std::printf("  round %d  %-22s %8.2f s  %8.2f cpu s  %8.1f MB peak%s\n", round, what, run.wallSeconds,
                run.cpuSeconds, double(run.peakKiB) / 1024.0, run.exitCode == 0 ? "" : "  (exit status not 0)");
    std::fflush(stdout);
}

bool judgeAtLeast(const char* what, double value, double target, bool enoughRounds)
{
    const bool met = enoughRounds && value >= target;
    std::printf("%s: %.2f x, target at least %.2f x: %s\n", what, value, target,
                met            ? "MET"
                : enoughRounds ? "MISSED"
                               : "MISSED (rounds missing or incomplete)");
    return met;
}

} // namespace

int main(int argc, char* argv[])
{
    const IsolatedHome home; // nothing of the user's is read or written
    QCoreApplication app(argc, argv);
    const qint64 records = numberOption(app.arguments(), QStringLiteral("--records"), 1000000);
    const int rounds = int(numberOption(app.arguments(), QStringLiteral("--rounds"), MinimumRounds));
    const bool withStore = app.arguments().contains(QStringLiteral("--store"));
    printMachineLoad("bench_report");

    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/bench_report-XXXXXX"));
    if (!dir.isValid())
        qFatal("no temporary folder");
    QStringList paths;
    std::vector<std::unique_ptr<QFile>> logs;
    for (int s = 0; s < Stations; ++s) {
        paths << dir.filePath(QStringLiteral("line7-%1.jsonl").arg(s));
        logs.push_back(std::make_unique<QFile>(paths.last()));
        if (!logs.back()->open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(paths.last()));
    }
    QElapsedTimer generation;
    generation.start();
    if (!writeMonthOfRecords(logs, records))
        qFatal("cannot write the logs (disk full?)");
    logs.clear();
    qint64 bytes = 0;
    for (const QString& path : paths)
        bytes += QFileInfo(path).size();
    std::printf("%lld lines, %.1f MB in %d logs, written in %.1f s\n", static_cast<long long>(records),
                double(bytes) / 1e6, Stations, double(generation.elapsed()) / 1e3);
    const QString page = dir.filePath(QStringLiteral("report.html"));
    const QString peerOut = dir.filePath(QStringLiteral("peer.txt"));

    Samples reportTimes(QStringLiteral("report")), peerTimes(QStringLiteral("peer (Python json)"));
    Samples reportPeaks(QStringLiteral("report peak")), peerPeaks(QStringLiteral("peer peak"));
    Samples readTimes(QStringLiteral("only reading the logs")), parseTimes(QStringLiteral("reading and parsing"));
    qint64 runs = 0;
    for (int round = 1; round <= rounds; ++round) {
        // Interleaved, so a busy moment of the machine falls on both alike.
        readTimes.add(readOnly(paths));
        parseTimes.add(parseOnly(paths, runs));
        const MeasuredRun ours = report(paths, page);
        printRun("report", round, ours);
        if (ours.exitCode == 0) {
            reportTimes.add(ours.wallSeconds);
            reportPeaks.add(double(ours.peakKiB) / 1024.0);
        } else {
            reportTimes.addIncomplete(QStringLiteral("exit status %1").arg(ours.exitCode));
        }
        const MeasuredRun theirs = peer(paths, peerOut);
        printRun("peer", round, theirs);
        if (theirs.exitCode == 0) {
            peerTimes.add(theirs.wallSeconds);
            peerPeaks.add(double(theirs.peakKiB) / 1024.0);
        } else {
            peerTimes.addIncomplete(QStringLiteral("exit status %1").arg(theirs.exitCode));
        }
    }
    readTimes.print("s");
    parseTimes.print("s");
    std::printf("  (%lld runs parsed; reading alone %.0f MB/s, reading and parsing %.0f MB/s)\n",
                static_cast<long long>(runs), double(bytes) / 1e6 / readTimes.median(),
                double(bytes) / 1e6 / parseTimes.median());
    reportTimes.print("s");
    peerTimes.print("s");
    reportPeaks.print("MB", 1, 1);
    peerPeaks.print("MB", 1, 1);
    const bool enough = reportTimes.enough() && peerTimes.enough();
    judgeAtLeast("report against the peer", reportTimes.median() > 0 ? peerTimes.median() / reportTimes.median() : 0,
                 SpeedTarget, enough);
    judgeAtMost("report peak resident size", reportPeaks.maximum(), PeakTargetMB, "MB", reportPeaks.enough());

    // The live page: every record read once, then each refresh reads the 100 records appended since.
    {
        LineLogs live(paths, {}, std::nullopt);
        QElapsedTimer whole;
        whole.start();
        live.update();
        std::printf("live page: the first reading of every log took %.2f s\n", double(whole.elapsed()) / 1e3);
        std::vector<std::unique_ptr<QFile>> more;
        more.push_back(std::make_unique<QFile>(paths.first()));
        if (!more.back()->open(QIODevice::Append))
            qFatal("cannot append to %s", qPrintable(paths.first()));
        Samples refresh(QStringLiteral("live refresh after 100 records"));
        for (int round = 1; round <= std::max(rounds, MinimumRounds); ++round) {
            if (!writeMonthOfRecords(more, 100))
                qFatal("cannot append to the logs");
            QElapsedTimer timer;
            timer.start();
            live.update();
            refresh.add(double(timer.nsecsElapsed()) / 1e6);
            if (live.report().lastRead.whole || live.report().lastRead.bytes == 0)
                refresh.addIncomplete(QStringLiteral("the refresh did not read the new records alone"));
        }
        refresh.print("ms");
        judgeAtMost("live refresh after 100 records", refresh.median(), RefreshTargetMs, "ms", refresh.enough());
    }

    if (withStore) {
        test::PostgresCluster cluster;
        // The cluster's own user reads the logs for COPY.
        QFile::setPermissions(dir.path(), QFile::permissions(dir.path()) | QFile::ExeOther | QFile::ReadOther);
        for (const QString& path : paths)
            QFile::setPermissions(path, QFile::permissions(path) | QFile::ReadOther);
        if (const QString failure = cluster.create(); !failure.isEmpty())
            qFatal("%s", qPrintable(failure));
        qputenv("PGUSER", "postgres");
        if (!cluster.psql(QStringLiteral("CREATE DATABASE line")).isEmpty() ||
            runMeasured(QStringLiteral(BL4410_BIN_DIR "/bl4410-cli"),
                        {QStringLiteral("line"), QStringLiteral("init"), cluster.url()})
                    .exitCode != 0 ||
            !cluster.psql(QStringLiteral("CREATE UNLOGGED TABLE bench_lines (body text)"), QStringLiteral("line"))
                 .isEmpty())
            qFatal("the line database cannot be made");
        storeRecords(cluster, paths);
        Samples fromLogs(QStringLiteral("report from the logs")), fromStore(QStringLiteral("report --store"));
        for (int round = 1; round <= rounds; ++round) {
            const MeasuredRun logsRun = report(paths, page);
            printRun("report", round, logsRun);
            fromLogs.add(logsRun.wallSeconds);
            const MeasuredRun storeRun = report({QStringLiteral("--store"), cluster.url()}, page);
            printRun("report --store", round, storeRun);
            if (storeRun.exitCode == 0)
                fromStore.add(storeRun.wallSeconds);
            else
                fromStore.addIncomplete(QStringLiteral("exit status %1").arg(storeRun.exitCode));
        }
        fromLogs.print("s");
        fromStore.print("s");
        const double storeRatio = fromLogs.median() > 0 ? fromStore.median() / fromLogs.median() : 0;
        judgeAtMost("report --store against the report from the logs", storeRatio, StoreTarget, "x",
                    fromLogs.enough() && fromStore.enough());
        judgeAtMost("report --store as fast as the report from the logs", storeRatio, StoreParity, "x",
                    fromLogs.enough() && fromStore.enough());
    }
    return 0;
}
