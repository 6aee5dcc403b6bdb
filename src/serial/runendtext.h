#pragma once

#include "programming/programmingrun.h"

#include <QString>

namespace bl4410 {

// A run whose port failed under it (an unplugged adapter), whatever the run itself made of it.
inline constexpr char PortFailureText[] = "port failure";

// How a run ended, in a word or two ("completed", "no erase answer"); a completed transfer with
// rejected lines is "completed with errors".
[[nodiscard]] QString runEndText(RunEnd end, int dataerrors);

} // namespace bl4410
