#pragma once

namespace bl4410 {

// What the operator is shown when a programming run ends, in words and colour; None leaves the
// last verdict standing (or shows none).
enum class Verdict { None, Passed, CompletedWithRejectedLines, Failed, Stopped };

} // namespace bl4410
