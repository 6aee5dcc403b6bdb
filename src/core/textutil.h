#pragma once

#include <QString>

namespace bl4410 {

// Zero-padded number of exactly `width` characters, sign included; a number with more digits
// than fit keeps only its last digits (error numbers in the list wrap after 99).
[[nodiscard]] QString PadNumber(double value, int width);

// Field `fieldNumber` of `text` split at `separator` (field 1 is the first; -1 trims the
// separator from both ends; 0 or below -1 counts the fields). A space or empty separator
// splits at runs of spaces. Fields above 8000 are empty.
[[nodiscard]] QString GetField(const QString& text, int fieldNumber, const QString& separator);

inline constexpr int GetFieldLimit = 8000;

} // namespace bl4410
