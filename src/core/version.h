#pragma once

#include <QString>

namespace bl4410 {

// "major.mm.rr": minor and revision as their last two digits, zero-padded.
[[nodiscard]] QString VersionString(int major, int minor, int revision);
// The version of this build, from project(... VERSION ...).
[[nodiscard]] QString VersionString();
// What `--version` prints for `program`: its name and the release "x.y.z" (the package's
// version), the copyright and the licence.
[[nodiscard]] QString VersionText(const QString& program);

} // namespace bl4410
