#include "appendlog.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bl4410 {

namespace {

Failure systemFailure(int error)
{
    return Failure{error, QString::fromLocal8Bit(std::strerror(error))};
}

// The log at `path` open for appending, or why not. Non-blocking, so a FIFO without a reader
// cannot hang the open; it is refused just below.
std::optional<int> openForAppending(const QString& path, Failure& failure)
{
    // Read as well, to see whether the last line has its end; a log this user may only write is
    // still appended to.
    const QByteArray native = QFile::encodeName(path);
    int fd = ::open(native.constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0 && errno == EACCES)
        fd = ::open(native.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0) {
        failure = systemFailure(errno);
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        failure = Failure{EINVAL, QStringLiteral("not a regular file")};
        return std::nullopt;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// Whether the file's last byte ends a line; an empty file does. A last byte that cannot be read (a
// log this user may only write) may be a torn line's: it counts as not ending one, so the record
// starts on a line of its own at the cost of a blank line, never glued to a fragment.
bool endsWithLineEnd(int fd)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_size == 0)
        return true;
    char last = '\n';
    return ::pread(fd, &last, 1, info.st_size - 1) == 1 && last == '\n';
}

std::optional<Failure> writeWhole(int fd, const QByteArray& line, bool sync)
{
    // Under the lock no other writer of this program can append between the look at the last byte
    // and the write.
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    const QByteArray whole = (endsWithLineEnd(fd) ? QByteArray() : QByteArray("\n")) + line + '\n';
    ssize_t written = -1;
    do {
        written = ::write(fd, whole.constData(), size_t(whole.size()));
    } while (written < 0 && errno == EINTR);
    if (written < 0)
        return systemFailure(errno);
    // Only a full disk cuts a write to a regular file short; the part line is left as it is and
    // ended before the next line.
    if (written != whole.size())
        return Failure{ENOSPC, QStringLiteral("only %1 of %2 bytes written").arg(written).arg(whole.size())};
    if (sync && ::fsync(fd) != 0)
        return systemFailure(errno);
    return std::nullopt;
}

} // namespace

std::optional<Failure> AppendLog::open(const QString& path)
{
    close();
    if (path.isEmpty())
        return Failure{ENOENT, QStringLiteral("no file named")};
    Failure failure;
    const std::optional<int> fd = openForAppending(path, failure);
    if (!fd)
        return failure;
    ::close(*fd);
    m_path = path;
    return std::nullopt;
}

std::optional<Failure> AppendLog::append(const QByteArray& line, bool sync) const
{
    if (m_path.isEmpty())
        return Failure{EBADF, QStringLiteral("not open")};
    Failure failure;
    const std::optional<int> fd = openForAppending(m_path, failure);
    if (!fd)
        return failure;
    std::optional<Failure> written = writeWhole(*fd, line, sync);
    // Closing drops the lock; a failed close of a regular file can only report a delayed write error.
    if (::close(*fd) != 0 && !written && errno != EINTR)
        written = systemFailure(errno);
    return written;
}

} // namespace bl4410
