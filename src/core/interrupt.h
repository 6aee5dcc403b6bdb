#pragma once

namespace bl4410 {

// Ctrl-C (SIGINT), SIGTERM or SIGHUP (the terminal or the session went away) while boards are
// being talked to: every run stops as the Stop button stops it, and its results are still
// reported and recorded. A second signal ends the program at once.
void installInterruptHandler();
[[nodiscard]] bool interrupted();

} // namespace bl4410
