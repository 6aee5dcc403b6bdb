#pragma once

#include "production/jobservices.h"

#include <QStringList>

namespace bl4410 {

// The whole command line: parses `args` (after the program name), runs the command and returns
// the exit status. Needs a QCoreApplication. `services`: the program's store makers (its
// configuration is read here, as --config says).
[[nodiscard]] int runCli(const QStringList& args, const JobServices& services);

} // namespace bl4410
