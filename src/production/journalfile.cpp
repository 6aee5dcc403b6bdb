/*
 * Reads and writes the lines of an append-only journal that several processes share. Text goes
 * into a line through field() and comes back through unfield(); appendSynced() puts a line on the
 * disk, and readNewLines() picks up what was added, keeping its place in an offset the caller
 * owns. appendSynced() takes no lock itself, so its caller must hold a FileLock around the call.
 */
#include "journalfile.h"

#include <QDir>
#include <QUrl>

#include <cerrno>
#include <cstring>

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bl4410::journal {

FileLock::FileLock(int fd)
    : m_fd(fd)
{
    while (::flock(m_fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            m_error = errno;
            return;
        }
    }
}

FileLock::~FileLock()
{
    // A lock that was never obtained is not released. The descriptor stays open either way: it
    // belongs to the caller.
    if (!m_error)
        ::flock(m_fd, LOCK_UN);
}

Failure systemFailure(int error, const QString& path)
{
    return Failure{error, QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path),
                                                       QString::fromLocal8Bit(std::strerror(error)))};
}

QByteArray field(const QString& text)
{
    // Percent-encoding turns a blank into %20 and a line end into %0A, so no text can split its
    // line or its field in two.
    return text.isEmpty() ? QByteArray("-") : QUrl::toPercentEncoding(text);
}

QString unfield(const QByteArray& text)
{
    return text == "-" ? QString() : QUrl::fromPercentEncoding(text);
}

std::optional<Failure> appendSynced(int fd, const QByteArray& line, const QString& path)
{
    struct stat info {};
    const QByteArray whole = line + '\n';
    if (::fstat(fd, &info) == 0 && info.st_size > 0) {
        char last = '\n';
        if (::pread(fd, &last, 1, info.st_size - 1) == 1 && last != '\n') {
            // A line cut short (a full disk, a crash) handed nothing out: it goes, so that a line cut
            // short never stands between whole ones.
            const qint64 tail = qMin<qint64>(info.st_size, 1 << 16);
            QByteArray text(qsizetype(tail), '\0');
            if (!readAt(fd, text, info.st_size - tail))
                return systemFailure(errno ? errno : EIO, path);
            const qsizetype lastEnd = text.lastIndexOf('\n');
            if (lastEnd < 0 && tail < info.st_size)
                return Failure{EINVAL, QStringLiteral("%1: its last line is longer than a journal's line")
                                           .arg(QDir::toNativeSeparators(path))};
            // With 100 bytes in the file and the last line end at index 79, the file is cut to 100
            // - 100 + 79 + 1 = 80 bytes. A file read whole without any line end has lastEnd -1 and
            // is cut to 0.
            if (::ftruncate(fd, info.st_size - tail + lastEnd + 1) != 0)
                return systemFailure(errno, path);
        }
    }
    ssize_t written = -1;
    do {
        written = ::write(fd, whole.constData(), size_t(whole.size()));
    } while (written < 0 && errno == EINTR);
    if (written < 0)
        return systemFailure(errno, path);
    // The part that was written stays as a tail without a line end, which the next append takes
    // off.
    if (written != whole.size())
        return Failure{ENOSPC, QStringLiteral("%1: only %2 of %3 bytes written")
                                   .arg(QDir::toNativeSeparators(path))
                                   .arg(written)
                                   .arg(whole.size())};
    if (::fsync(fd) != 0)
        return systemFailure(errno, path);
    return std::nullopt;
}

bool readAt(int fd, QByteArray& into, qint64 from)
{
    qsizetype done = 0;
    while (done < into.size()) {
        const ssize_t got = ::pread(fd, into.data() + done, size_t(into.size() - done), from + done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += got;
    }
    return true;
}

std::optional<Failure> readNewLines(int fd, qint64& offset, const QString& path, QList<QByteArray>& lines)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return systemFailure(errno, path);
    // The offset passes whole lines only, so the cut in appendSynced() never falls below it.
    if (info.st_size <= offset)
        return std::nullopt;
    QByteArray text(qsizetype(info.st_size - offset), '\0');
    if (!readAt(fd, text, offset))
        return systemFailure(errno ? errno : EIO, path);
    const qsizetype lastEnd = text.lastIndexOf('\n');
    if (lastEnd < 0)
        return std::nullopt;
    // Example: "ab\ncd\nef" read at offset 100 has lastEnd 5, gives "ab" and "cd" and moves the
    // offset to 106; "ef" waits.
    lines = text.left(lastEnd).split('\n');
    offset += lastEnd + 1;
    return std::nullopt;
}

} // namespace bl4410::journal
