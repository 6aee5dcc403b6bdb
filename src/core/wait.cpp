#include "wait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace bl4410 {

bool waitPasses(Clock::time_point deadline, const std::function<bool(bool)>& finished, const TimeSource& now)
{
    // Wakes the dispatcher when the deadline is due, so a quiet line does not block forever.
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    bool deadlinePassed = false;
    for (;;) {
        const auto passNow = now();
        if (!deadlinePassed && passNow > deadline) {
            // The clock says the limit has passed, but this thread may have been held past it (a
            // long paint, a busy machine) while what the wait is for already sat in the port or
            // the event queue. Read what has arrived before judging: if it ends the wait, it came
            // in time. Only from here on is the deadline noted before each pass's events.
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            if (finished(false))
                return false;
            deadlinePassed = true;
        }
        if (deadlinePassed || deadline == Clock::time_point::max()) {
            QCoreApplication::processEvents(deadlinePassed ? QEventLoop::AllEvents : QEventLoop::WaitForMoreEvents);
        } else {
            // Armed once, and again only if it fired before the deadline: registering a timer
            // wakes the dispatcher, so re-arming it on every pass would make the wait spin.
            if (!wake.isActive()) {
                const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - passNow);
                wake.start(std::max<std::chrono::milliseconds::rep>(remaining.count(), 1));
            }
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        if (finished(deadlinePassed))
            return deadlinePassed;
    }
}

void Delay(int hundredths)
{
    if (hundredths == 0)
        return;
    if (hundredths < 0) {
        processPendingEvents();
        return;
    }
    const auto target = Clock::now() + std::chrono::milliseconds(hundredths * 10);
    waitPasses(target, [target](bool) { return Clock::now() >= target; });
}

void processPendingEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace bl4410
