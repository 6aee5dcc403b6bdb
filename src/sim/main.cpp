#include "core/version.h"
#include "sim/simoptions.h"
#include "sim/simulator.h"

#include <QStringList>

#include <csignal>
#include <cstdio>
#include <sys/prctl.h>
#include <sys/signalfd.h>

int main(int argc, char** argv)
{
    using namespace bl4410;
    // A paced line wakes every character time (87 us at 115200 baud); the default timer slack of
    // 50 us per wake would slow the simulated line noticeably.
    ::prctl(PR_SET_TIMERSLACK, 1UL);

    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const SimOptionsResult parsed = parseSimOptions(args);
    if (!parsed.options) {
        std::fprintf(stderr, "bl4410-sim: %s\n%s", qPrintable(parsed.error), qPrintable(simUsage()));
        return 2;
    }
    if (parsed.options->help) {
        std::fputs(qPrintable(simUsage()), stdout);
        return 0;
    }
    if (parsed.options->version) {
        std::fputs(qPrintable(VersionText(QStringLiteral("bl4410-sim"))), stdout);
        return 0;
    }

    // The stop signals are read in the poll loop, so the image and the link are dealt with in order.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    const int stopFd = signalfd(-1, &stopSignals, SFD_CLOEXEC);
    std::signal(SIGPIPE, SIG_IGN);

    Simulator simulator(*parsed.options);
    if (const auto failure = simulator.start()) {
        std::fprintf(stderr, "bl4410-sim: %s\n", qPrintable(failure->description));
        return 1;
    }
    std::printf("%s\n", qPrintable(simulator.devicePath()));
    std::fflush(stdout);
    return simulator.run(stopFd);
}
