#pragma once

#include <QString>

namespace bl4410 {

// "major.mm.rr": minor and revision as their last two digits, zero-padded.
[[nodiscard]] QString VersionString(int major, int minor, int revision);
// The version of this build in that display, from project(... VERSION ...): 2.0.0 is "2.00.00".
[[nodiscard]] QString VersionString();
// What `--version` prints for `program`: its name and the release "x.y.z" (the package's
// version), the copyright and the licence.
[[nodiscard]] QString VersionText(const QString& program);

} // namespace bl4410
