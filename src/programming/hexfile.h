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
// adds no empty line; blank lines at the end behind the end-of-file record are no lines (see
// fileLines). Refused: a file that cannot be opened, anything but a regular file (a FIFO
// or a device could keep the run waiting for ever), an empty file, one that is not text (holds a
// NUL byte), one of more than 10000 lines.
[[nodiscard]] HexFileContent readHexFile(const QString& path);

// Splits text into lines by the same rules.
[[nodiscard]] QList<QByteArray> splitLines(const QByteArray& content);

// A line of nothing but spaces and tabs, or of nothing at all.
[[nodiscard]] bool isBlankLine(const QByteArray& line);

// The lines of a hex file as every program sends and counts them: splitLines, less the blank
// lines that end the file behind its end-of-file record. Editors add such lines; they are never
// sent (the board's "Bc" ends the transfer before them), so they are neither counted nor "not
// sent".
[[nodiscard]] QList<QByteArray> fileLines(const QByteArray& content);

} // namespace bl4410
