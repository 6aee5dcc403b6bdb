#pragma once

#include "core/wait.h"

#include <QByteArray>

#include <chrono>
#include <functional>

namespace bl4410 {

struct ResponseWaitResult {
    bool timedOut = false;
    bool stopped = false;
};

// The wait every programming step rests on: let pending events run once, empty the last
// response, take the start time, send the frame, then poll (handling events) until the end
// condition holds, the limit passes or the stop flag is set. The limit counts from before the
// send. When the clock is first seen past the limit, whatever has already arrived (an answer, a
// Stop click) is handled before the limit is judged passed: a window held past the limit by a
// paint or a busy machine must not miss an answer that sat in the port in time. From then on the
// timeout flag is taken before each pass's events, so an answer handled in a later pass still
// leaves the flag set. The limit is read against `now`.
[[nodiscard]] ResponseWaitResult responseWait(const std::function<void()>& send, std::chrono::milliseconds limit,
                                              const std::function<bool()>& endCondition, QByteArray& lastresponse,
                                              const bool& stopflag, const TimeSource& now = Clock::now);

inline constexpr std::chrono::milliseconds ExchangeLimit{1000};
inline constexpr std::chrono::milliseconds LineLimit{100};

} // namespace bl4410
