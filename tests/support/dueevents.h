#pragma once

// For checking that nothing more came of something that has already happened (a line hung up, an
// alert shown), without a fixed wait that a busy machine outlasts. Header-only, Qt Core only.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSocketNotifier>

#include <unistd.h>

namespace bl4410 {

// Lets every event that is due now run: a pipe written now is watched until the event dispatcher
// has reported it, twice over. The dispatcher looks at all its descriptors in each pass, so one
// that is ready now (a hung-up line stays ready) has had its turn by then, and whatever that turn
// queued (a signal, a posted call) has run in the pass after. False if the pipe was not seen
// within the time.
[[nodiscard]] inline bool letDueEventsRun(int timeoutMs = 10000)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return false;
    bool ok = true;
    {
        QSocketNotifier notifier(fds[0], QSocketNotifier::Read);
        int seen = 0;
        QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
            char byte;
            if (::read(fds[0], &byte, 1) == 1)
                ++seen;
        });
        QDeadlineTimer deadline(timeoutMs);
        for (int round = 1; round <= 2 && ok; ++round) {
            ok = ::write(fds[1], "x", 1) == 1;
            while (ok && seen < round) {
                if (deadline.hasExpired())
                    ok = false;
                else
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            }
        }
        QCoreApplication::processEvents();
    }
    ::close(fds[0]);
    ::close(fds[1]);
    return ok;
}

} // namespace bl4410
