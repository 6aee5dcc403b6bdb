#include "responsewait.h"

#include "core/wait.h"

namespace bl4410 {

ResponseWaitResult responseWait(const std::function<void()>& send, std::chrono::milliseconds limit,
                                const std::function<bool()>& endCondition, QByteArray& lastresponse,
                                const bool& stopflag, const TimeSource& now)
{
    processPendingEvents();
    // Emptied only after the pending events have run: an answer handled there (a late one to an
    // earlier frame, or to a frame sent from a button meanwhile) is not the answer to this frame.
    lastresponse.clear();
    const auto start = now();
    send();
    ResponseWaitResult result;
    result.timedOut = waitPasses(
        start + limit, [&](bool deadlinePassed) { return endCondition() || deadlinePassed || stopflag; }, now);
    result.stopped = stopflag;
    return result;
}

} // namespace bl4410
