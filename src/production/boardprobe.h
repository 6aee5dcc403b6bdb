#pragma once

#include "serial/operatorstation.h"

#include <QByteArray>
#include <QString>

#include <chrono>

namespace bl4410 {

// What answers on a port.
enum class BoardState { Application, BootloaderWaiting, NoAnswer };

struct BoardProbe {
    BoardState state = BoardState::NoAnswer;
    QByteArray identity; // the application's answer to Ping, after "0000"

    // "application <identity>", "bootloader waiting" or "no answer".
    [[nodiscard]] QString text() const;
};

// Each question waits at most this long: a board answers within milliseconds.
inline constexpr std::chrono::milliseconds ProbeLimit{200};

// Asks the board on the station's open port what it is, with questions that change nothing on
// it: Ping, which the application answers with its identity, then (when no identity came) "?",
// which a waiting bootloader answers "Bw". The response displays are left as after the last
// question; counters and error list are not touched.
[[nodiscard]] BoardProbe probeBoard(OperatorStation& station, std::chrono::milliseconds limit = ProbeLimit);

} // namespace bl4410
