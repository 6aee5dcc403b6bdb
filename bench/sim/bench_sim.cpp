// How many frames a second bl4410-sim answers on an idle pseudo-terminal, one frame outstanding at a
// time as the host sends them. The raw client measures the board; the QSerialPort client shows what
// a Qt host gets out of it.
//
// usage: bench_sim [FRAMES]   (default 50000)

#include "protocol/frames.h"
#include "support/isolatedhome.h"
#include "support/simulator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSerialPort>

#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

using namespace bl4410;

namespace {

// Seconds of processor time the process has used so far.
double cpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
}

struct Result {
    int frames = 0;
    double seconds = 0;
    double boardCpu = 0;
    bool ok = false;
};

void report(const char* name, const Result& result)
{
    if (!result.ok) {
        std::printf("%-34s FAILED after %d frames\n", name, result.frames);
        return;
    }
    std::printf("%-34s %6d frames %7.3f s %8.0f frames/s %6.1f us/frame, board CPU %3.0f %% (%4.1f us/frame)\n", name,
                result.frames, result.seconds, result.frames / result.seconds, 1e6 * result.seconds / result.frames,
                100.0 * result.boardCpu / result.seconds, 1e6 * result.boardCpu / result.frames);
}

// Plain POSIX: write the frame, read until the answer's CR.
Result rawClient(const SimulatorProcess& sim, const QByteArray& frame, int count)
{
    Result result;
    const int fd = ::open(QFile::encodeName(sim.devicePath()).constData(), O_RDWR | O_NOCTTY);
    if (fd < 0)
        return result;
    termios raw{};
    ::tcgetattr(fd, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(fd, TCSANOW, &raw);

    const double cpuBefore = cpuSeconds(sim.processId());
    QElapsedTimer clock;
    clock.start();
    char buffer[256];
    for (; result.frames < count; ++result.frames) {
        if (::write(fd, frame.constData(), std::size_t(frame.size())) != frame.size())
            break;
        bool answered = false;
        while (!answered) {
            pollfd in{fd, POLLIN, 0};
            if (::poll(&in, 1, 2000) <= 0)
                break;
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got <= 0)
                break;
            answered = buffer[got - 1] == LineEnd;
        }
        if (!answered)
            break;
    }
    result.seconds = double(clock.nsecsElapsed()) / 1e9;
    result.boardCpu = cpuSeconds(sim.processId()) - cpuBefore;
    result.ok = result.frames == count;
    ::close(fd);
    return result;
}

// QSerialPort, blocking in waitForReadyRead as a host's wait does in its event dispatcher.
Result qtClient(const SimulatorProcess& sim, const QByteArray& frame, int count)
{
    Result result;
    QSerialPort port;
    port.setPortName(sim.devicePath());
    if (!port.open(QIODevice::ReadWrite) || !port.setBaudRate(115200))
        return result;
    const double cpuBefore = cpuSeconds(sim.processId());
    QElapsedTimer clock;
    clock.start();
    QByteArray pending;
    for (; result.frames < count; ++result.frames) {
        port.write(frame);
        while (!pending.contains(LineEnd)) {
            if (!port.waitForReadyRead(2000))
                break;
            pending += port.readAll();
        }
        const qsizetype end = pending.indexOf(LineEnd);
        if (end < 0)
            break;
        pending.remove(0, end + 1);
    }
    result.seconds = double(clock.nsecsElapsed()) / 1e9;
    result.boardCpu = cpuSeconds(sim.processId()) - cpuBefore;
    result.ok = result.frames == count;
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    const IsolatedHome home; // nothing of the user's is read or written
    QCoreApplication app(argc, argv);
    const int frames = argc > 1 ? QByteArray(argv[1]).toInt() : 50000;
    if (frames <= 0) {
        std::fprintf(stderr, "usage: bench_sim [FRAMES]\n");
        return 2;
    }

    SimulatorProcess sim;
    if (!sim.start()) {
        std::fprintf(stderr, "bench_sim: cannot start %s\n", qPrintable(SimulatorProcess::program()));
        return 1;
    }
    const QByteArray query = frame(QueryCommand);
    const QByteArray record = catalogueFrame(13, {}); // a full 16-byte data record, answered "Ba"

    const Result rawQuery = rawClient(sim, query, frames);
    const Result rawRecord = rawClient(sim, record, frames);
    const Result qtRecord = qtClient(sim, record, std::max(1, frames / 5));
    report("raw client, \"$?\" -> Bw", rawQuery);
    report("raw client, 16-byte record -> Ba", rawRecord);
    report("QSerialPort, 16-byte record -> Ba", qtRecord);
    return rawQuery.ok && rawRecord.ok && qtRecord.ok ? 0 : 1;
}
