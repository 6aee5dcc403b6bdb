#pragma once

#include <QString>

#include <optional>

namespace bl4410 {

// The test suite's guard over this machine's serial devices: when BL4410_SERIAL_GUARD names a file
// (every test and every program a test starts has it), no device of the machine is opened as a
// serial port (opening one toggles DTR on whatever board is plugged in). A device of the machine
// is a terminal line in /dev (tty*, rfcomm*) that is not a pseudo-terminal, after links are
// resolved; the devices of a test are pseudo-terminals behind links in its own folders. An
// attempt is refused and noted in the file, one line naming the program, so the suite fails the
// test that made it.
[[nodiscard]] bool serialDevicesGuarded();

// Why `device` (a resolved path) may not be opened here, after noting the attempt; none when it may.
[[nodiscard]] std::optional<QString> guardedSerialOpen(const QString& device);

} // namespace bl4410
