/*
 * Turns three termination signals into one flag that interrupted() polls; the handler also
 * restores the signal's default action, so a repeat of that same signal ends the program.
 */
#include "interrupt.h"

#include <atomic>
#include <csignal>

namespace bl4410 {

namespace {

std::atomic<bool> interruptSeen{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the flag is set from a signal handler");

extern "C" void onInterrupt(int signal)
{
    interruptSeen.store(true);
    std::signal(signal, SIG_DFL);
}

} // namespace

void installInterruptHandler()
{
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
    std::signal(SIGHUP, onInterrupt);
}

bool interrupted()
{
    return interruptSeen.load();
}

} // namespace bl4410
