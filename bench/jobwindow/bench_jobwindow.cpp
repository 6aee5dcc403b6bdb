// How long an operator's input waits in the controller window and in bl4410-gang while a job's
// runs end and their records wait for a line database that never answers (a listener on loopback
// that accepts and stays silent). Each round programs the boards and waits until the records are
// said to wait; the worst wait of a queued input in the round is its figure. Target: 50 ms.
//
// `--busy N` runs N busy loops beside it, as a loaded station would. Runs offscreen unless a
// display is set.

#include "gang/gangbench.h"
#include "linedb/linerecordforwarder.h"
#include "support/benchjudge.h"
#include "support/isolatedhome.h"
#include "support/responsiveness.h"
#include "windows/controllerbench.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

using namespace bl4410;

namespace {

// Rounds left incomplete are not repeated, so this is also the most figures that one window can
// yield.
constexpr int Rounds = 5;
constexpr int Slots = 4;
// Compared with the highest of the rounds' figures, not their median, so one slow input in one
// round is enough to miss it.
constexpr double TargetMs = 50;

// Writes the firmware and the job that names it into `folder` and returns the job's path. A
// failure to write either ends the bench, since no round means anything without them.
QString writeJob(const QString& folder, const QString& recordStore)
{
    const QString hexPath = QDir(folder).filePath(QStringLiteral("app.hex"));
    if (!hex::writeLines(hexPath, hex::image(8)))
        qFatal("cannot write the firmware");
    // The digest is taken from the file as it lies on disk, so it covers the very bytes the job's
    // reader will hash, line endings included.
    QFile hexFile(hexPath);
    hexFile.open(QIODevice::ReadOnly);
    const QByteArray sha = QCryptographicHash::hash(hexFile.readAll(), QCryptographicHash::Sha256).toHex();
    const QString job = QDir(folder).filePath(QStringLiteral("line.bl4410job"));
    QFile file(job);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write the job");
    // The firmware is named relative to the job, so both must stay in one folder. Only
    // `record_store` gets the url: with no `serial_store` line, the silent server is named for the
    // records alone. The range 100 to 9999 holds 9900 numbers, far above the 20 boards (5 rounds
    // of 4 slots) of the gang rounds.
    file.write("firmware = app.hex\nfirmware_sha256 = " + sha +
               "\nproduction_log = prod.log\nserial_address = 0x8000\nserial_format = le\nserial_size = 2\n"
               "serial_first = 100\nserial_last = 9999\nrecord_store = " +
               recordStore.toUtf8() + '\n');
    return job;
}

// Runs the event loop until `done` holds or `limitMs` passes; false on the limit.
bool waitFor(const std::function<bool()>& done, int limitMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs)
            return false;
        // The windows live on this thread, so the wait has to keep dispatching events; a plain
        // sleep would itself hold up the inputs being timed and the label that `done` may look at.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// Reads the state as the operator sees it, from the label's text, and so works for both windows. A
// window without that label counts as not waiting, which ends as an incomplete round once the
// caller's limit passes.
bool recordsWait(const QWidget& window)
{
    const auto* label = window.findChild<QLabel*>(QStringLiteral("lineWaiting"));
    return label && label->text().contains(QStringLiteral("waiting for the line database"));
}

void controllerRounds(const QString& url, Samples& worst)
{
    ControllerBench bench;
    if (!bench.startBoard(QStringLiteral("app")))
        qFatal("bl4410-sim did not start");
    const QString job = writeJob(bench.dirPath(), url);
    ControllerWindowOptions options = bench.options();
    // Keeps the controller's settings in the bench's own folder. The options are filled in
    // completely before `open` receives them.
    options.controllerSettingsPath = QDir(bench.dirPath()).filePath(QStringLiteral("controller.ini"));
    options.recordForwarders = lineRecordForwarders();
    options.serverSerialStores = lineSerialStores();
    ControllerWindow& window = bench.open(options);
    if (!bench.choosePort(BenchPort) || !window.openJob(job))
        qFatal("the controller did not open the job");
    for (int round = 1; round <= Rounds; ++round) {
        // A new probe each round, made before the click, so its worst wait covers the run as well
        // as the wait for the records, and carries nothing over from the round before.
        test::InputLatencyProbe probe;
        bench.click(1); // App Write; returns when the run is over
        // A run that did not pass adds no figure, only its verdict as the reason the round is
        // incomplete.
        if (!bench.text(QStringLiteral("verdict")).startsWith(QStringLiteral("Passed"))) {
            worst.addIncomplete(bench.text(QStringLiteral("verdict")));
            continue;
        }
        if (!waitFor([&] { return recordsWait(window); }, 60000)) {
            worst.addIncomplete(QStringLiteral("the records were never said to wait"));
            continue;
        }
        worst.add(double(probe.worst().count()));
        std::fprintf(stderr, "controller round %d: worst input wait %lld ms over %d inputs\n", round,
                     static_cast<long long>(probe.worst().count()), probe.handled());
    }
}

void gangRounds(const QString& url, Samples& worst)
{
    GangBench bench;
    // The list holds four empty argument lists, one for each board.
    if (!bench.startBoards(QList<QStringList>(Slots)))
        qFatal("bl4410-sim did not start");
    const QString job = writeJob(bench.dir(), url);
    GangWindowOptions options = bench.options();
    options.recordForwarders = lineRecordForwarders();
    options.serverSerialStores = lineSerialStores();
    GangWindow window(options);
    window.setSlotCount(Slots);
    for (int slot = 1; slot <= Slots; ++slot)
        window.setSlotPort(slot, QStringLiteral("COM%1").arg(slot));
    window.show();
    if (!window.openJob(job))
        qFatal("bl4410-gang did not open the job");
    for (int round = 1; round <= Rounds; ++round) {
        test::InputLatencyProbe probe;
        window.programAll();
        // The click in the controller rounds returns when the run is over; here the end has to be
        // awaited, for at most two minutes, before the records are looked at.
        if (!waitFor([&] { return window.runningCount() == 0; }, 120000)) {
            worst.addIncomplete(QStringLiteral("the runs did not end"));
            continue;
        }
        if (!waitFor([&] { return recordsWait(window); }, 60000)) {
            worst.addIncomplete(QStringLiteral("the records were never said to wait"));
            continue;
        }
        worst.add(double(probe.worst().count()));
        std::fprintf(stderr, "gang round %d: worst input wait %lld ms over %d inputs\n", round,
                     static_cast<long long>(probe.worst().count()), probe.handled());
    }
}

} // namespace

int main(int argc, char* argv[])
{
    // Must come before QApplication, which picks its platform plugin when it is constructed.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    IsolatedHome home;
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption busyOption(QStringLiteral("busy"), QStringLiteral("Busy loops beside the windows."),
                                        QStringLiteral("N"), QStringLiteral("0"));
    parser.addOption(busyOption);
    parser.process(app);
    printMachineLoad("bench_jobwindow");

    std::atomic<bool> stop{false};
    std::vector<std::thread> busy;
    // A value that is not a number converts to 0, which starts no loops.
    for (int i = 0; i < parser.value(busyOption).toInt(); ++i) {
        // `volatile` keeps the compiler from dropping the counting. Relaxed order is enough
        // because `stop` guards no other data.
        busy.emplace_back([&stop] {
            volatile unsigned long spin = 0;
            while (!stop.load(std::memory_order_relaxed))
                spin = spin + 1;
        });
    }
    std::printf("%d busy loop(s) beside the windows\n", int(busy.size()));

    test::SilentServer database;
    if (!database.listening())
        qFatal("cannot listen on loopback");
    Samples controller(QStringLiteral("controller, worst input wait per round"));
    Samples gang(QStringLiteral("bl4410-gang (%1 slots), worst input wait per round").arg(Slots));
    controllerRounds(database.url(), controller);
    gangRounds(database.url(), gang);
    // The threads must be joined before the vector goes: destroying a joinable std::thread ends
    // the program.
    stop = true;
    for (std::thread& thread : busy)
        thread.join();

    controller.print("ms", 1, 0);
    gang.print("ms", 1, 0);
    // `&` rather than `&&`, so the gang window is judged even when the controller has missed its
    // target.
    const bool met =
        judgeAtMost("controller: worst input wait", controller.maximum(), TargetMs, "ms", controller.enough()) &
        judgeAtMost("bl4410-gang: worst input wait", gang.maximum(), TargetMs, "ms", gang.enough());
    return met ? 0 : 1;
}
