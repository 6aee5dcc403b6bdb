#pragma once

#include "core/verdict.h"

namespace bl4410 {

// The system beep. Every beep of the program goes through here and is counted, so that tests
// can see beeps the offscreen platform never sounds.
class Beeper {
public:
    static void beep();
    // Beeps since the program started.
    [[nodiscard]] static int count();

    // The sound of a run's end: one beep for a pass, three quick beeps for any other verdict but
    // a stop (the operator asked for that one). Played apart from count().
    enum class Sound { None, Pass, Fail };
    static void runEnded(Verdict verdict);
    [[nodiscard]] static Sound soundOf(Verdict verdict);
    // Sounds of each kind played since the program started.
    [[nodiscard]] static int soundCount(Sound sound);
};

} // namespace bl4410
