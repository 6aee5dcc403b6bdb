// 1. A paced 16 KiB write (115200 baud) from a job, with the line database's serial store and
//    record forwarding against the same job on the local store: wall time of bl4410-cli, median of
//    runs taken in turn.
// 2. Server load: 10 stations, each a thread with its own lease journal, log and connections,
//    taking a number, settling it and forwarding its record as fast as they can; the takes and
//    record inserts per second the server sustains, against the 10 x 16 boards a minute asked.

#include "core/storeurl.h"
#include "linedb/lineconnection.h"
#include "linedb/linerecordforwarder.h"
#include "linedb/lineserialstore.h"

#include "support/benchjudge.h"
#include "support/heximage.h"
#include "support/isolatedhome.h"
#include "support/postgres.h"
#include "support/simulator.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

using namespace bl4410;

namespace {

struct Write {
    double wall = -1;    // the whole program: store opened, lease, run, record, exit
    double program = -1; // the board's path: the run's program time as the summary line says it
};

Write writeOnce(const QString& job, const QString& folder)
{
    SimulatorProcess board({QStringLiteral("--baud"), QStringLiteral("115200")});
    if (!board.start())
        return {};
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder);
    env.insert(QStringLiteral("XDG_DATA_HOME"), folder);
    env.insert(QStringLiteral("PGUSER"), QStringLiteral("postgres"));
    QProcess cli;
    cli.setProcessEnvironment(env);
    QElapsedTimer timer;
    timer.start();
    cli.start(QStringLiteral(BL4410_BIN_DIR "/bl4410-cli"),
              {QStringLiteral("write"), QStringLiteral("--job"), job, QStringLiteral("--port"), board.devicePath()});
    if (!cli.waitForFinished(120000) || cli.exitCode() != 0) {
        std::fprintf(stderr, "%s\n", cli.readAllStandardError().constData());
        return {};
    }
    Write write;
    write.wall = timer.nsecsElapsed() / 1e9;
    const QList<QByteArray> words = cli.readAllStandardOutput().split('\n').value(0).simplified().split(' ');
    for (qsizetype i = 1; i < words.size(); ++i) {
        if (words.at(i) == "s")
            write.program = words.at(i - 1).toDouble();
    }
    return write;
}

bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QByteArray sha256Of(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex()
                                          : QByteArray();
}

} // namespace

int main(int argc, char** argv)
{
    const IsolatedHome home; // nothing of the user's is read: no ~/.pgpass, no configuration
    QCoreApplication app(argc, argv);
    qputenv("PGUSER", "postgres");
    test::PostgresCluster cluster;
    if (const QString failure = cluster.create(); !failure.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(failure));
        return 1;
    }
    (void)cluster.psql(QStringLiteral("CREATE DATABASE line"));
    const QString url = cluster.url();
    {
        LineConnection connection(*parseStoreUrl(url).url);
        if (initLineSchema(connection).failure)
            return 1;
    }
    QTemporaryDir dir;
    const QString firmware = dir.filePath(QStringLiteral("app.hex"));
    hex::writeLines(firmware, hex::image(1024)); // 16 KiB
    const QByteArray common = "firmware = " + firmware.toUtf8() + "\nfirmware_sha256 = " + sha256Of(firmware) +
                              "\nentry = no\nserial_address = 0x8000\nserial_format = be\nserial_size = 4\n"
                              "serial_first = 1\nserial_last = 999999\n";
    QDir().mkpath(dir.filePath(QStringLiteral("local")));
    QDir().mkpath(dir.filePath(QStringLiteral("line")));
    const QString localJob = dir.filePath(QStringLiteral("local/JOB.bl4410job"));
    const QString lineJob = dir.filePath(QStringLiteral("line/JOB.bl4410job"));
    (void)writeFile(localJob, common + "production_log = " + dir.filePath(QStringLiteral("local/log")).toUtf8() + '\n');
    (void)writeFile(lineJob, common + "serial_store = " + url.toUtf8() + "\nrecord_store = " + url.toUtf8() +
                                 "\nproduction_log = " + dir.filePath(QStringLiteral("line/log")).toUtf8() + '\n');
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : MinimumRounds;
    printMachineLoad("bench_line");
    // Rounds interleave the two stores, so a change of load touches both alike; a round where
    // either write failed is shown and left out of both.
    Samples localWall(QStringLiteral("whole program, local store"));
    Samples lineWall(QStringLiteral("whole program, line database"));
    Samples localRun(QStringLiteral("board's run (program time), local store"));
    Samples lineRun(QStringLiteral("board's run (program time), line database"));
    Samples runRatio(QStringLiteral("board's run, line database / local store"));
    for (int i = 0; i < runs; ++i) {
        const Write l = writeOnce(localJob, dir.filePath(QStringLiteral("local")));
        const Write p = writeOnce(lineJob, dir.filePath(QStringLiteral("line")));
        if (l.program <= 0 || p.program <= 0) {
            const QString why = QStringLiteral("round %1: a write did not complete").arg(i + 1);
            for (Samples* samples : {&localWall, &lineWall, &localRun, &lineRun, &runRatio})
                samples->addIncomplete(why);
            continue;
        }
        localWall.add(l.wall);
        lineWall.add(p.wall);
        localRun.add(l.program);
        lineRun.add(p.program);
        runRatio.add(p.program / l.program);
    }
    for (const Samples* samples : {&localRun, &lineRun, &localWall, &lineWall})
        samples->print("s");
    runRatio.print("x", 1, 4);
    // The lease keeps the server off the board's path: the board's run within 1 % of the local store's.
    const bool met = judgeAtMost("paced 16 KiB job write, board's run with the line database", runRatio.median(), 1.01,
                                 "x local store", runRatio.enough());

    // 2. The server's side of a line.
    constexpr int Stations = 10;
    constexpr int Seconds = 10;
    std::atomic<int> takes{0};
    std::atomic<int> records{0};
    std::atomic<bool> stop{false};
    std::vector<std::unique_ptr<QThread>> threads;
    for (int s = 0; s < Stations; ++s) {
        threads.emplace_back(QThread::create([&, s] {
            ProductionJob job;
            job.path = QStringLiteral("/bench/LOAD.bl4410job");
            job.name = QStringLiteral("LOAD");
            job.station = QStringLiteral("bench-%1").arg(s);
            job.serialStore = url;
            SerialSpec spec;
            spec.format = SerialFormat::BigEndian;
            spec.size = 4;
            spec.first = 1;
            spec.last = 99999999;
            job.serial = spec;
            LineSerialStore store(job, *parseStoreUrl(url).url, dir.filePath(QStringLiteral("load-%1.lease").arg(s)));
            if (store.open())
                return;
            const QString log = dir.filePath(QStringLiteral("load-%1.log").arg(s));
            LineRecordForwarder forwarder(log, *parseStoreUrl(url).url, url);
            QFile file(log);
            file.open(QIODevice::Append);
            int n = 0;
            while (!stop) {
                const SerialTake take = store.take(QStringLiteral("bench"));
                if (!take.number)
                    return;
                (void)store.settle({take.number, SerialState::Programmed, true, QString()});
                ++takes;
                file.write(
                    QStringLiteral("{\"id\":\"bench-%1-%2\",\"station\":\"%3\",\"start\":\"2026-12-17T10:00:00Z\"}\n")
                        .arg(s)
                        .arg(++n)
                        .arg(job.station)
                        .toUtf8());
                file.flush();
                if (!forwarder.forward())
                    ++records;
            }
        }));
        threads.back()->start();
    }
    QThread::sleep(Seconds);
    stop = true;
    for (auto& thread : threads)
        thread->wait();
    const double asked = Stations * 16 / 60.0;
    std::printf("server load, %d stations flat out for %d s: %.0f takes/s (settled and reported), %.0f record "
                "inserts/s; a line of %d stations at 16 boards a minute each asks %.2f of each per second "
                "(%.0fx headroom)\n",
                Stations, Seconds, takes / double(Seconds), records / double(Seconds), Stations, asked,
                takes / double(Seconds) / asked);
    return met ? 0 : 1;
}
