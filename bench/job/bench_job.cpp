// What a production job costs. First: a paced 16 KiB write (1024 records of 16 bytes, the board
// pacing its line at 115200 baud) with its record, with and without a job (number taken, lines
// patched and checked, number settled), runs alternating so drift hits both alike. Second: the
// serial store's take while 8 programs take at once.

#include "production/checkedwrite.h"
#include "production/jobrunner.h"
#include "production/jobsession.h"
#include "production/localserialstore.h"
#include "serial/operatorstation.h"
#include "serial/qtportcontroller.h"
#include "support/benchjudge.h"
#include "support/benchview.h"
#include "support/heximage.h"
#include "support/isolatedhome.h"
#include "support/simulator.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>

using namespace bl4410;

namespace {

constexpr int Rounds = 4;
constexpr int Programs = 8;
// The programs make 8 x 200 = 1600 takes in all, far below the last number takeChild() allows, so
// the store cannot run out of numbers during the measurement.
constexpr int TakesPerProgram = 200;

// Sorts its own copy, so the caller's list keeps its order. An even count gives the upper of the
// two middle values: with four rounds, index 4 / 2 = 2, the third smallest. An empty list gives 0.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

// The index is size * p / 100, rounded down. For 1600 takes the 99th percentile is index 1584; for
// the 50 step timings it is 49, the largest of them. The bound matters at p = 100, where the index
// would equal the size.
double percentile(QList<double> values, int p)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(std::min<qsizetype>(values.size() - 1, values.size() * p / 100));
}

// One write on the board, with its record; seconds from the call to its return, or none when a
// line went unanswered (a loaded machine): such rounds are counted apart.
std::optional<double> write(SimulatorProcess& board, const QString& firmware, const QList<QByteArray>& lines,
                            const std::shared_ptr<const AppendLog>& log, const std::shared_ptr<JobRunner>& job)
{
    const PortMap map({{1, board.linkPath()}});
    // Declared before the station, which is given its address, so that it is destroyed after the
    // station.
    BenchView view(DialogResult::chosen(firmware, QFileInfo(firmware).fileName()));
    OperatorStation station(std::make_unique<QtPortController>(map), map, "A5C3", &view);
    if (!station.openPort(QStringLiteral("COM1")))
        qFatal("cannot open the board");
    CheckedWrite checked;
    if (job) {
        // The job's runner supplies the whole write here, in place of the fields filled in below.
        // Whatever request() itself does falls before the clock starts.
        checked = *job->request(BoardRequest{QString(), QStringLiteral("COM1"), QString(), false, QStringList()}).write;
    } else {
        checked.program = QStringLiteral("bench");
        checked.port = QStringLiteral("COM1");
        checked.checkedLines = lines;
        checked.productionLog = log;
        // Worked out before the clock starts, so hashing the firmware file does not count towards
        // the run without a job.
        checked.fingerprint = fingerprintFile(firmware, lines);
    }
    // Set after both branches, so the runs with and without a job start the same way and their
    // times can be compared.
    checked.run = WriteRun::WithoutEntry;
    QElapsedTimer timer;
    timer.start();
    const CheckedWriteResult result = runCheckedWrite(station, checked);
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (result.end != RunEnd::Completed) {
        std::fprintf(stderr, "a write did not complete: %s\n", qPrintable(runEndText(result.end)));
        return std::nullopt;
    }
    return seconds;
}

// Body of one taking program, run in a process of its own. It prints the milliseconds of each take
// on a line of standard output, which main() reads back as numbers; nothing else may be printed
// there. Exit status 3 means the store did not open, 4 that a take gave no number.
int takeChild(const QString& path)
{
    SerialSpec spec;
    spec.format = SerialFormat::LittleEndian;
    spec.size = 4;
    spec.first = 1;
    spec.last = 1000000;
    LocalSerialStore store(path, spec);
    // open() gives something true on failure, not on success.
    if (store.open())
        return 3;
    for (int i = 0; i < TakesPerProgram; ++i) {
        QElapsedTimer timer;
        timer.start();
        const SerialTake take = store.take(QStringLiteral("bench"));
        // Read before the number is settled, so the printed figure covers the take alone.
        const double ms = timer.nsecsElapsed() / 1e6;
        if (!take.number)
            return 4;
        std::printf("%.4f\n", ms);
        (void)store.settle({take.number, SerialState::Programmed, true, QString()});
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const IsolatedHome home; // nothing of the user's is read or written
    QCoreApplication app(argc, argv);
    // The bench starts its own executable again with this argument. The check comes before any
    // other output, because the parent counts every non-empty line a child prints as a take.
    // Without arguments value(1) is an empty string, so no count check is needed.
    if (app.arguments().value(1) == QLatin1String("--take-child"))
        return takeChild(app.arguments().value(2));
    printMachineLoad("bench_job");

    QTemporaryDir dir;
    const QList<QByteArray> lines = hex::image(16 * 1024 / 16);
    const QString firmware = dir.filePath(QStringLiteral("app.hex"));
    if (!hex::writeLines(firmware, lines))
        qFatal("cannot write the firmware");
    QFile file(firmware);
    file.open(QIODevice::ReadOnly);
    // Hashed from the file as it lies on disk, since the job file below names this sum for
    // app.hex.
    const QByteArray sha = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
    QFile jobFile(dir.filePath(QStringLiteral("bench.bl4410job")));
    jobFile.open(QIODevice::WriteOnly);
    // The number beside the image: one record more for every board.
    jobFile.write("firmware = app.hex\nfirmware_sha256 = " + sha +
                  "\nserial_address = 0x10000\nserial_format = le\nserial_size = 4\nserial_first = 1\n"
                  "serial_last = 1000000\n");
    // Closed before the job is opened, so that the buffered text is on disk when it is read.
    jobFile.close();
    // This session serves the line count and the separately timed steps further down; the paced
    // writes use the runner opened from the same job file.
    const JobSessionOpen opened = openJobSession(jobFile.fileName(), SerialStoreFactory());
    if (!opened.session)
        qFatal("%s", qPrintable(opened.problems.join(QLatin1Char('\n'))));
    // The job's runs go through its runner, recording in the same log as the runs without it.
    JobServices services;
    services.program = QStringLiteral("bench");
    services.config.productionLog = dir.filePath(QStringLiteral("prod.log"));
    const JobRunner::Opened runner = JobRunner::open(jobFile.fileName(), services);
    if (!runner.runner)
        qFatal("%s", qPrintable(runner.problems.join(QLatin1Char('\n'))));
    auto log = std::make_shared<AppendLog>();
    if (log->open(dir.filePath(QStringLiteral("prod.log"))))
        qFatal("cannot open the log");

    SimulatorProcess board(
        {QStringLiteral("--start"), QStringLiteral("boot"), QStringLiteral("--baud"), QStringLiteral("115200")});
    if (!board.start())
        qFatal("bl4410-sim did not start");
    QList<double> plain;
    QList<double> withJob;
    int missed = 0;
    for (int round = 0; round < Rounds; ++round) {
        const std::optional<double> without = write(board, firmware, lines, log, nullptr);
        const std::optional<double> with = write(board, firmware, lines, log, runner.runner);
        // A round counts only when both of its writes completed. That keeps the two lists equally
        // long and paired, so both medians come from the same rounds. A round in which both failed
        // is still one missed round.
        if (!without || !with) {
            ++missed;
            continue;
        }
        plain << *without;
        withJob << *with;
        std::fprintf(stderr, "round %d: %.3f s without, %.3f s with a job\n", round + 1, *without, *with);
    }
    if (missed)
        std::printf("%d round(s) with a line unanswered left out\n", missed);
    const double plainMedian = median(plain);
    const double jobMedian = median(withJob);
    std::printf("paced 16 KiB write with its record, median of %d: without a job %.3f s, with a job %.3f s, "
                "job adds %+.3f s (%+.2f %%); the job's board gets %lld lines (one more record)\n",
                int(plain.size()), plainMedian, jobMedian, jobMedian - plainMedian,
                100 * (jobMedian - plainMedian) / plainMedian,
                static_cast<long long>(opened.session->boardLines(1).lines.size()));

    // The job's own steps, timed alone: take, patch, check the patched lines, settle.
    QList<double> steps;
    for (int i = 0; i < 50; ++i) {
        QElapsedTimer timer;
        timer.start();
        const SerialTake take = opened.session->store->take(QStringLiteral("bench"));
        const SerialPatch patch = opened.session->boardLines(*take.number);
        // The check is part of the timed steps, but its result is acted on only after the number
        // has been settled and the clock read.
        const bool clean = checkHexLines(patch.lines).clean();
        (void)opened.session->store->settle({take.number, SerialState::Failed, false, QString()});
        steps << timer.nsecsElapsed() / 1e6;
        if (!clean)
            qFatal("patched lines fail the check");
    }
    // The steps are in milliseconds and the write in seconds, hence the division by 1e3: 2 ms of
    // steps against a 2 s write would print 0.100 %.
    std::printf("  the job's steps alone (take, patch, check, settle): median %.2f ms, 99th percentile %.2f ms, "
                "%.3f %% of the write\n",
                median(steps), percentile(steps, 99), 100 * median(steps) / 1e3 / plainMedian);

    // A store file of its own, apart from the job's, shared by all the taking programs.
    const QString storePath = dir.filePath(QStringLiteral("take.serials"));
    std::vector<std::unique_ptr<QProcess>> children;
    for (int p = 0; p < Programs; ++p) {
        children.push_back(std::make_unique<QProcess>());
        // start() does not wait for the child to finish, so the programs overlap. Waiting begins
        // only once all are started; waiting inside this loop would run them one after another.
        children.back()->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--take-child"), storePath});
    }
    QList<double> takes;
    for (auto& child : children) {
        // Children are waited for in turn, up to 120 s each. One waited for late is not held up by
        // its unread output: 200 short lines fit in a pipe's buffer.
        if (!child->waitForFinished(120000) || child->exitCode() != 0)
            qFatal("a taking program failed");
        for (const QByteArray& line : child->readAllStandardOutput().split('\n')) {
            if (!line.isEmpty())
                takes << line.toDouble();
        }
    }
    std::printf("store take, %d programs taking %d numbers each at once (take and settle, fsync each): "
                "median %.2f ms, 99th percentile %.2f ms, max %.2f ms over %lld takes\n",
                Programs, TakesPerProgram, median(takes), percentile(takes, 99),
                takes.isEmpty() ? 0.0 : *std::max_element(takes.begin(), takes.end()),
                static_cast<long long>(takes.size()));
    // No figure is held against a target here, so reaching this point is success; a failed setup
    // or taking program ends the bench earlier through qFatal().
    return 0;
}
