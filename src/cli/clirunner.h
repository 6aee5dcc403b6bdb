#pragma once

#include <QStringList>

namespace bl4410 {

// The whole command line: parses `args` (after the program name), runs the command and returns
// the exit status. Needs a QCoreApplication.
[[nodiscard]] int runCli(const QStringList& args);

} // namespace bl4410
