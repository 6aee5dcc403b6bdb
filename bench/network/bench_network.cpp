// A paced 16 KiB write (bl4410-sim --baud 115200) to the same kind of board three ways: on its
// local pseudo-terminal, over rfc2217:// and over tcp:// through ser2net on loopback. Prints the
// median program time of several rounds of each and the network ones against the local one.
//
//     build/bench/network/bench_network [ROUNDS]

#include "serial/anyportcontroller.h"
#include "serial/operatorstation.h"
#include "serial/quietstationview.h"
#include "support/benchjudge.h"
#include "support/benchview.h"
#include "support/heximage.h"
#include "support/isolatedhome.h"
#include "support/ser2net.h"
#include "support/simulator.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <optional>

using namespace bl4410;

namespace {

enum class Way { Local, Rfc2217, Tcp };

// One write of the file; the program time, or nothing when the run did not complete cleanly.
std::optional<double> program(Way way, const QString& path, int records)
{
    SimulatorProcess board(
        {QStringLiteral("--start"), QStringLiteral("boot"), QStringLiteral("--baud"), QStringLiteral("115200")});
    if (!board.start())
        qFatal("bl4410-sim did not start");
    std::optional<Ser2net> server;
    QString target = board.linkPath();
    if (way != Way::Local) {
        server.emplace(board.devicePath(), way == Way::Rfc2217 ? Ser2net::Rfc2217 : Ser2net::RawTcp);
        if (!server->start())
            qFatal("%s", qPrintable(server->problem()));
        target = server->url();
    }
    const PortMap map({{1, target}});
    BenchView view(DialogResult::chosen(path, QFileInfo(path).fileName()));
    OperatorStation station(std::make_unique<AnyPortController>(map), map, "A5C3", &view);
    if (!station.openPort(QStringLiteral("COM1")))
        qFatal("cannot open %s", qPrintable(target));
    station.writeRun(WriteRun::FileOnly, RunOrder::ResetThenChoose);
    const RunStatistics& statistics = station.statistics();
    if (statistics.blockswritten != records || statistics.dataerrors != 0 || !statistics.programtime) {
        std::fprintf(stderr, "%s: %d of %d records written; errors: %s\n", qPrintable(target), statistics.blockswritten,
                     records, qPrintable(station.errorList().text().left(300)));
        return std::nullopt;
    }
    return *statistics.programtime;
}

} // namespace

int main(int argc, char** argv)
{
    const IsolatedHome home; // nothing of the user's is read or written
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(MinimumRounds, QByteArray(argv[1]).toInt()) : MinimumRounds;
    printMachineLoad("bench_network");
    if (Ser2net::program().isEmpty())
        qFatal("%s", qPrintable(missingComponent(Component::Ser2net)));
    QTemporaryDir dir;
    constexpr int Records = 16 * 1024 / 16;
    constexpr double Target = 1.05; // a network port against the board's own pseudo-terminal
    const QString path = dir.filePath(QStringLiteral("image.hex"));
    if (!hex::writeLines(path, hex::image(Records)))
        qFatal("cannot write the image");

    struct Row {
        Way way;
        Samples times;
    };
    Row rows[] = {{Way::Local, Samples(QStringLiteral("local pty"))},
                  {Way::Rfc2217, Samples(QStringLiteral("rfc2217://"))},
                  {Way::Tcp, Samples(QStringLiteral("tcp://"))}};
    // Interleaved, so a machine that gets busier part-way weighs on every way alike.
    // Rounds go on, up to twice as many, until each way has enough complete ones.
    const auto enough = [&] {
        return std::all_of(std::begin(rows), std::end(rows), [](const Row& r) { return r.times.enough(); });
    };
    for (int round = 0; round < 2 * rounds && (round < rounds || !enough()); ++round) {
        for (Row& row : rows) {
            const std::optional<double> time = program(row.way, path, Records);
            if (time)
                row.times.add(*time);
            else
                row.times.addIncomplete(QStringLiteral("round %1: the write did not complete cleanly").arg(round + 1));
        }
    }
    std::printf("paced 16 KiB write (%d records) at 115200 baud:\n", Records);
    bool met = true;
    for (const Row& row : rows)
        row.times.print("s");
    const double local = rows[0].times.median();
    for (const Row& row : rows) {
        if (&row == &rows[0])
            continue;
        const QByteArray what = row.times.name().toUtf8() + " / local pty";
        met = judgeAtMost(what.constData(), local > 0 ? row.times.median() / local : 99, Target, "x",
                          rows[0].times.enough() && row.times.enough()) &&
              met;
    }
    return met ? 0 : 1;
}
