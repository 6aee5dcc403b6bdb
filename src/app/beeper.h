#pragma once

namespace bl4410 {

// The system beep. Every beep of the program goes through here and is counted, so that tests
// can see beeps the offscreen platform never sounds.
class Beeper {
public:
    static void beep();
    // Beeps since the program started.
    [[nodiscard]] static int count();
};

} // namespace bl4410
