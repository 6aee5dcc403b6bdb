#pragma once

#include <chrono>
#include <functional>

namespace bl4410 {

using Clock = std::chrono::steady_clock;

// Where a wait reads the time: Clock::now in the program. A test hands in a clock it can move on,
// so that a limit passes without the test holding the event loop until it has.
using TimeSource = std::function<Clock::time_point()>;

// The one wait of the system. Each pass: note whether the deadline has passed (sticky, read
// before events run), let pending events run, then ask `finished(deadlinePassed)`. The first
// time the clock is found past the deadline, what has already arrived is read first (one pass of
// pending events and `finished(false)`), so that a thread held past the deadline does not turn
// an answer that came in time into a timeout. Events
// handled inside a pass may start further waits, which nest. Between events the thread
// blocks in the event dispatcher until an event arrives or the deadline is due; it never
// spins. Returns whether the deadline had passed when the wait ended. The deadline is read
// against `now`.
bool waitPasses(Clock::time_point deadline, const std::function<bool(bool deadlinePassed)>& finished,
                const TimeSource& now = Clock::now);

// Waits `hundredths` hundredths of a second while events go on being handled. 0 returns at
// once without handling events; a negative count runs one pass of event handling.
void Delay(int hundredths);

// Lets pending events run once, without waiting for more.
void processPendingEvents();

// Seconds elapsed since `start`, for the program time.
[[nodiscard]] double secondsSince(Clock::time_point start);

} // namespace bl4410
