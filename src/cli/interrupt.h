#pragma once

namespace bl4410 {

// Ctrl-C (SIGINT) or SIGTERM while boards are being talked to: every run stops as the Stop button
// stops it, and the results are still printed. A second signal ends the program at once.
void installInterruptHandler();
[[nodiscard]] bool interrupted();

} // namespace bl4410
