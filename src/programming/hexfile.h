#pragma once

#include "core/failure.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace bl4410 {

inline constexpr int MaxHexFileLines = 10000;

struct HexFileContent {
    QList<QByteArray> lines;        // without line ends
    std::optional<Failure> failure; // why the file is refused; lines are then empty
};

// Reads a whole hex file before anything is sent, so an unreadable file never leaves a board
// erased. Lines end at CR, CR LF or LF; a last line without an end is read; a trailing line end
// adds no empty line. Refused: a file that cannot be opened, anything but a regular file (a FIFO
// or a device could keep the run waiting for ever), an empty file, one that is not text (holds a
// NUL byte), one of more than 10000 lines.
[[nodiscard]] HexFileContent readHexFile(const QString& path);

// Splits text into lines by the same rules.
[[nodiscard]] QList<QByteArray> splitLines(const QByteArray& content);

} // namespace bl4410
