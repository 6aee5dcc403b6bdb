#pragma once

#include "core/failure.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// An append-only journal file shared by the programs of one machine: each change one line,
// appended under the file's lock (flock) and on the disk (fsync) before it counts; every program
// reads what the others appended since its last look. The serial stores keep their numbers so.
namespace bl4410::journal {

// The file's lock, held while it lives; EINTR is retried.
class FileLock {
public:
    explicit FileLock(int fd);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    [[nodiscard]] int error() const { return m_error; }

private:
    int m_fd;
    int m_error = 0;
};

// "PATH: the system's words for `error`".
[[nodiscard]] Failure systemFailure(int error, const QString& path);

// A text field of a line: percent-encoded, "-" for empty.
[[nodiscard]] QByteArray field(const QString& text);
[[nodiscard]] QString unfield(const QByteArray& text);

// Appends `line` and its end in one write and waits until it is on the disk. A line cut short
// before (a full disk) is taken off first, so this one stands on its own.
[[nodiscard]] std::optional<Failure> appendSynced(int fd, const QByteArray& line, const QString& path);

// The whole lines appended after `offset`, which moves past them; a last line without its end
// (being written, or cut by a full disk) is left for later.
[[nodiscard]] std::optional<Failure> readNewLines(int fd, qint64& offset, const QString& path,
                                                  QList<QByteArray>& lines);

// Reads `into.size()` bytes at `from`; false when the file ends first or a read fails.
[[nodiscard]] bool readAt(int fd, QByteArray& into, qint64 from);

} // namespace bl4410::journal
