// Programs an image into bl4410-sim paced at 115200 baud through the real tester window, the
// real controller window (each with "Show progress" ticked and clear) and through an operator
// station with no window, on a real X server. Prints the median program time of each against the
// station's own and against the wire time of the frames and answers.
//
// Without a display it runs itself again under xvfb-run.

#include "serial/operatorstation.h"
#include "serial/qtportcontroller.h"
#include "serial/quietstationview.h"
#include "support/benchjudge.h"
#include "support/heximage.h"
#include "support/isolatedhome.h"
#include "support/simulator.h"
#include "windows/controllerwindow.h"
#include "windows/testerwindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <unistd.h>
#include <vector>

using namespace bl4410;

namespace {

constexpr double Baud = 115200;
const QString BoardPort = QStringLiteral("COM5");
constexpr int BoardPortNumber = 5;

// Every port name points into the bench's own directory, so a scan never opens the machine's
// serial devices; COM5 is the board.
AppConfig configFor(const QString& directory, const QString& board)
{
    AppConfig config;
    for (int n = PortMap::FirstPortNumber; n <= PortMap::LastPortNumber; ++n)
        config.portMap.insert(n, QDir(directory).filePath(QStringLiteral("none%1").arg(n)));
    config.portMap.insert(BoardPortNumber, board);
    return config;
}

class StationOnlyView final : public QuietStationView {
public:
    explicit StationOnlyView(DialogResult result)
        : m_result(std::move(result))
    {
    }
    DialogResult chooseHexFile(const QString&) override { return m_result; }

private:
    DialogResult m_result;
};

struct Outcome {
    double programTime = 0; // as the station timed the transfer
    int blocks = 0;
    int errors = 0;
    double worstRoundTrip = 0;
};

Outcome outcomeOf(const OperatorStation& station)
{
    Outcome outcome{station.statistics().programtime.value_or(0), station.statistics().blockswritten,
                    station.statistics().dataerrors};
    const QList<double>& trips = station.lineRoundTrips();
    for (double trip : trips)
        outcome.worstRoundTrip = std::max(outcome.worstRoundTrip, trip);
    return outcome;
}

std::unique_ptr<SimulatorProcess> startBoard()
{
    QStringList args{QStringLiteral("--baud"), QStringLiteral("115200"), QStringLiteral("--start"),
                     QStringLiteral("boot")};
    // The board saves its memory, synced to disk, before it answers the end-of-file record; on a
    // busy disk that alone can outlast the line's 0.1 s. In memory it takes no time.
    static QTemporaryDir memoryDir(QStringLiteral("/dev/shm/bl4410-bench-XXXXXX"));
    if (memoryDir.isValid())
        args << QStringLiteral("--image") << memoryDir.filePath(QStringLiteral("image.hex"));
    auto board = std::make_unique<SimulatorProcess>(args);
    if (!board->start())
        qFatal("bl4410-sim did not start");
    return board;
}

void setChecked(QWidget& window, const char* name, bool checked)
{
    auto* box = window.findChild<QCheckBox*>(QLatin1String(name));
    if (!box)
        qFatal("no check box %s", name);
    box->setChecked(checked);
}

void click(QWidget& window, const QString& name)
{
    auto* button = window.findChild<QAbstractButton*>(name);
    if (!button)
        qFatal("no button %s", qPrintable(name));
    button->click();
}

// Lets the window be mapped and painted once before the run, as an operator's would be.
void settle(QWidget& window)
{
    window.show();
    QElapsedTimer timer;
    timer.start();
    while (!window.windowHandle()->isExposed() && timer.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    QApplication::processEvents();
}

Outcome viaStation(const QString& path, const QString& dir)
{
    auto board = startBoard();
    const AppConfig config = configFor(dir, board->linkPath());
    StationOnlyView view(DialogResult::chosen(path, QFileInfo(path).fileName()));
    OperatorStation station(std::make_unique<QtPortController>(PortMap(config.portMap)), PortMap(config.portMap),
                            config.entryGuard, &view);
    if (!station.openPort(BoardPort))
        qFatal("cannot open the board");
    station.writeRun(WriteRun::FileOnly, RunOrder::ResetThenChoose);
    return outcomeOf(station);
}

Outcome viaTester(const QString& path, const QString& dir, bool showProgress)
{
    auto board = startBoard();
    TesterWindowOptions options;
    options.settingsPath = QDir(dir).filePath(QStringLiteral("bl4410.ini"));
    options.config = configFor(dir, board->linkPath());
    options.fileChooser = [path](const FileChoice&) { return std::optional<QString>(path); };
    TesterWindow window(options);
    settle(window);
    if (!window.station().openPort(BoardPort))
        qFatal("cannot open the board");
    setChecked(window, "showprogress", showProgress);
    click(window, QStringLiteral("readfile_0")); // "Write file"
    return outcomeOf(window.station());
}

Outcome viaController(const QString& path, const QString& dir, bool showProgress)
{
    auto board = startBoard();
    ControllerWindowOptions options;
    options.config = configFor(dir, board->linkPath());
    options.fileChooser = [path](const FileChoice&) { return std::optional<QString>(path); };
    ControllerWindow window(options);
    settle(window);
    if (!window.station().openPort(BoardPort))
        qFatal("cannot open the board");
    setChecked(window, "showprogress", showProgress);
    click(window, QStringLiteral("cmmd_2")); // "Boot Write": erase, transfer
    return outcomeOf(window.station());
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Qt needs a display; give it a virtual one.
void runUnderXvfbIfNeeded(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY") ||
        qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        return;
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
    if (xvfb.isEmpty()) {
        std::fprintf(stderr, "bench_window: no display and no xvfb-run\n");
        std::exit(2);
    }
    std::vector<QByteArray> keep{QFile::encodeName(xvfb), QByteArray("-a"), QByteArray("-s"),
                                 QByteArray("-screen 0 1280x1024x24")};
    for (int i = 0; i < argc; ++i)
        keep.emplace_back(argv[i]);
    std::vector<char*> args;
    for (QByteArray& arg : keep)
        args.push_back(arg.data());
    args.push_back(nullptr);
    std::fprintf(stderr, "bench_window: no display, running under xvfb-run\n");
    ::execv(args[0], args.data());
    std::perror("xvfb-run");
    std::exit(2);
}

} // namespace

int main(int argc, char** argv)
{
    runUnderXvfbIfNeeded(argc, argv); // before the home below, which a program run anew would leave behind
    const IsolatedHome home;          // nothing of the user's is read or written
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Transfer time through the windows against the station alone"));
    parser.addHelpOption();
    const QCommandLineOption kibOption(QStringLiteral("kib"), QStringLiteral("Image size in KiB (default 16)."),
                                       QStringLiteral("N"), QStringLiteral("16"));
    const QCommandLineOption runsOption(QStringLiteral("runs"),
                                        QStringLiteral("Rounds of every case (at least and by default 5)."),
                                        QStringLiteral("N"), QStringLiteral("5"));
    parser.addOption(kibOption);
    parser.addOption(runsOption);
    parser.process(app);
    const int kib = std::max(1, parser.value(kibOption).toInt());
    const int runs = std::max(MinimumRounds, parser.value(runsOption).toInt());
    printMachineLoad("bench_window");

    QTemporaryDir dir;
    const QList<QByteArray> lines = hex::image(kib * 1024 / 16);
    const QString path = dir.filePath(QStringLiteral("image.hex"));
    if (!hex::writeLines(path, lines))
        qFatal("cannot write the image");
    qint64 wireBytes = 0;
    for (const QByteArray& line : lines)
        wireBytes += line.size() + 2 + 4; // "$" line CR, then "!Bx" CR
    const double wireTime = wireBytes * 10 / Baud;

    struct Case {
        const char* name;
        std::function<Outcome()> run;
        std::vector<double> times;
        std::vector<double> hostTimes;
        double worstRoundTrip = 0;
        int incomplete = 0;
    };
    std::vector<Case> cases{
        {"station alone", [&] { return viaStation(path, dir.path()); }, {}, {}, 0, 0},
        {"tester, progress ticked", [&] { return viaTester(path, dir.path(), true); }, {}, {}, 0, 0},
        {"tester, progress clear", [&] { return viaTester(path, dir.path(), false); }, {}, {}, 0, 0},
        {"controller, progress ticked", [&] { return viaController(path, dir.path(), true); }, {}, {}, 0, 0},
        {"controller, progress clear", [&] { return viaController(path, dir.path(), false); }, {}, {}, 0, 0},
    };
    const int dataRecords = kib * 1024 / 16;
    std::printf("%lld lines (%d KiB) at 115200 baud, wire time %.3f s, %d rounds, platform %s\n",
                static_cast<long long>(lines.size()), kib, wireTime, runs, qPrintable(QApplication::platformName()));
    // Round by round, so load from elsewhere on the machine falls on every case alike.
    for (int round = 0; round < runs; ++round) {
        for (Case& c : cases) {
            const Outcome outcome = c.run();
            // Everything the run took beyond the wire, per line: the host's work, paints included,
            // wherever in a line's round trip they fall.
            const double overWire = (outcome.programTime - wireTime) / double(lines.size());
            std::fprintf(stderr, "round %d  %-28s %.3f s, %.1f us per line beyond the wire, worst round trip %.2f ms",
                         round + 1, c.name, outcome.programTime, 1e6 * overWire, 1e3 * outcome.worstRoundTrip);
            // A line that timed out (a starved machine) leaves the run out of the medians.
            if (outcome.blocks != dataRecords || outcome.errors != 0) {
                std::fprintf(stderr, "  incomplete: %d blocks, %d errors\n", outcome.blocks, outcome.errors);
                ++c.incomplete;
                continue;
            }
            std::fprintf(stderr, "\n");
            c.times.push_back(outcome.programTime);
            c.hostTimes.push_back(overWire);
            c.worstRoundTrip = std::max(c.worstRoundTrip, outcome.worstRoundTrip);
        }
    }
    if (cases.front().times.empty()) {
        std::printf("the station alone never completed a run\n");
        return 1;
    }
    const double station = median(cases.front().times);
    std::printf("%-28s %9s %9s %9s %16s %16s %11s\n", "median of complete runs", "seconds", "x station", "x wire",
                "beyond wire us/l", "worst trip ms", "incomplete");
    for (const Case& c : cases) {
        if (c.times.empty()) {
            std::printf("%-28s no complete run, %d incomplete\n", c.name, c.incomplete);
            continue;
        }
        const double t = median(c.times);
        std::printf("%-28s %9.3f %9.4f %9.4f %16.1f %16.2f %11d\n", c.name, t, t / station, t / wireTime,
                    1e6 * median(c.hostTimes), 1e3 * c.worstRoundTrip, c.incomplete);
    }
    return 0;
}
