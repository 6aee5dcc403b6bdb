// A paced 16 KiB write (bl4410-sim --baud 115200) to the same kind of board three ways: on its
// local pseudo-terminal, over rfc2217:// and over tcp:// through ser2net on loopback. Prints the
// median program time of several rounds of each and the network ones against the local one.
//
//     build/bench/network/bench_network [ROUNDS]

#include "serial/anyportcontroller.h"
#include "serial/operatorstation.h"
#include "serial/quietstationview.h"
#include "support/benchview.h"
#include "support/heximage.h"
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
    SimulatorProcess board({QStringLiteral("--start"), QStringLiteral("boot"), QStringLiteral("--baud"),
                            QStringLiteral("115200")});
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

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype middle = values.size() / 2;
    return values.size() % 2 ? values.at(middle) : (values.at(middle - 1) + values.at(middle)) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 5;
    if (Ser2net::program().isEmpty())
        qFatal("ser2net is not installed (scripts/install-deps.sh installs it)");
    QTemporaryDir dir;
    constexpr int Records = 16 * 1024 / 16;
    const QString path = dir.filePath(QStringLiteral("image.hex"));
    if (!hex::writeLines(path, hex::image(Records)))
        qFatal("cannot write the image");

    struct Row {
        Way way;
        const char* name;
        QList<double> times;
    };
    Row rows[] = {{Way::Local, "local pty", {}}, {Way::Rfc2217, "rfc2217://", {}}, {Way::Tcp, "tcp://", {}}};
    // Interleaved, so a machine that gets busier part-way weighs on every way alike.
    for (int round = 0; round < rounds; ++round) {
        for (Row& row : rows) {
            const std::optional<double> time = program(row.way, path, Records);
            if (!time)
                qFatal("%s: the write did not complete cleanly (round %d)", row.name, round + 1);
            row.times << *time;
        }
    }
    const double local = median(rows[0].times);
    std::printf("paced 16 KiB write (%d records) at 115200 baud, median of %d rounds:\n", Records, rounds);
    for (const Row& row : rows)
        std::printf("  %-11s %.3f s  %.3f x local\n", row.name, median(row.times), median(row.times) / local);
    return 0;
}
