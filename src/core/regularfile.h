#pragma once

#include "core/failure.h"

#include <QByteArray>
#include <QString>

class QFile;

#include <optional>

namespace bl4410 {

enum class FileReadFailure { NotRegular = 1, CannotOpen, CannotRead, TooLarge };

struct RegularFileContent {
    QByteArray content;                     // empty when refused
    std::optional<FileReadFailure> failure; // why the file was refused
    QString reason;                         // "it is a FIFO (named pipe), not a regular file", ...; empty for TooLarge
};

// Whether a symbolic link on the path is followed, or refused like any other file that is not
// regular. Files the programs write themselves (settings) are never reached through a link.
enum class Links { Follow, Refuse };

// Reads a file whole, when it is a regular file of at most `limit` bytes. Anything else on the
// path (a FIFO, a terminal or other device, a socket, a folder) is refused without waiting on
// it: opening a FIFO that no program writes blocks until one does, and reading a device may
// never end.
[[nodiscard]] RegularFileContent readRegularFile(const QString& path, qint64 limit, Links links = Links::Follow);

// Opens the regular file at `path` for reading into `file`, refused as readRegularFile() refuses,
// so it can be read as a stream. On refusal `file` is left closed.
[[nodiscard]] std::optional<RegularFileContent> openRegularFile(const QString& path, QFile& file,
                                                                Links links = Links::Follow);

// What stands on the path when it is neither missing nor a regular file ("it is a symbolic link,
// not a regular file", ...); none when the path is free or holds a regular file. Nothing is opened.
[[nodiscard]] std::optional<QString> notRegularFile(const QString& path, Links links);

// Writes `content` as the regular file at `path`, atomically: a new file in the same folder, on
// the disk, then renamed over the path, so a crash leaves the old file or the new one and never a
// part. Whatever other than a regular file stands on the path (a link, a FIFO, a device, a folder)
// is refused and left as it is; nothing is ever written through a link. A file that was there
// keeps its permissions, made writable for its owner.
[[nodiscard]] std::optional<Failure> replaceRegularFile(const QString& path, const QByteArray& content);

// The kind of failure a refusal is.
[[nodiscard]] FailureKind failureKind(FileReadFailure failure);

} // namespace bl4410
