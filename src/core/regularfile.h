#pragma once

#include "core/failure.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace bl4410 {

enum class FileReadFailure { NotRegular = 1, CannotOpen, CannotRead, TooLarge };

struct RegularFileContent {
    QByteArray content;                     // empty when refused
    std::optional<FileReadFailure> failure; // why the file was refused
    QString reason;                         // "it is a FIFO (named pipe), not a regular file", ...; empty for TooLarge
};

// Reads a file whole, when it is a regular file of at most `limit` bytes. Anything else on the
// path (a FIFO, a terminal or other device, a socket, a folder) is refused without waiting on
// it: opening a FIFO that no program writes blocks until one does, and reading a device may
// never end.
[[nodiscard]] RegularFileContent readRegularFile(const QString& path, qint64 limit);

// The kind of failure a refusal is.
[[nodiscard]] FailureKind failureKind(FileReadFailure failure);

} // namespace bl4410
