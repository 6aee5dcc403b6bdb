#pragma once

#include <QByteArray>

namespace bl4410 {

// Control characters of the serial line and of multi-line texts.
inline constexpr char CR = 13; // ends every frame and response
inline constexpr char LF = 10;
inline constexpr char BS = 8; // backspace in keyboard sending
inline constexpr char DEL = 127;
inline const QByteArray CRLF = QByteArray(1, CR) + QByteArray(1, LF); // error list and alert lines

struct ControlChars {
    char cr = 0;
    char lf = 0;
    QByteArray crlf;
    char bs = 0;
    char del = 0;
};

// Filled once at start-up; CRLF last, from CR and LF.
[[nodiscard]] ControlChars InitControlChars();

} // namespace bl4410
