/*
 * Keeps a small text file with a byte offset into a log, and the times and reason of the last
 * delivery and failure. open() takes an exclusive flock and loads the file into the members;
 * readLines() then returns the whole lines past the offset, and advance() or noteFailure() changes
 * the members and rewrites the file through write(). The lock stays until close(), which the
 * destructor also calls, so reading lines and moving the offset belong between open() and close().
 */
#include "logcursor.h"

#include "production/journalfile.h"

#include <QDir>
#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bl4410 {

namespace {

// The offset's own fixed field, so a reader that knows only the offset reads it alone.
constexpr qint64 OffsetBytes = 20;
constexpr qint64 MaxCursorBytes = 4096;

QByteArray timeText(const QDateTime& time)
{
    return time.isValid() ? time.toUTC().toString(Qt::ISODateWithMs).toUtf8() : QByteArray("-");
}

QDateTime timeOf(const QByteArray& text)
{
    return text == "-" ? QDateTime() : QDateTime::fromString(QString::fromUtf8(text), Qt::ISODateWithMs);
}

} // namespace

LogCursor::~LogCursor()
{
    close();
}

void LogCursor::close()
{
    if (m_fd >= 0) {
        ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
    }
    m_fd = -1;
}

std::optional<Failure> LogCursor::open(const QString& cursorPath)
{
    close();
    m_path = cursorPath;
    m_offset = 0;
    m_lastDelivery = {};
    m_lastFailureTime = {};
    m_lastFailure.clear();
    const int fd = ::open(QFile::encodeName(cursorPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return journal::systemFailure(errno, QDir::toNativeSeparators(cursorPath));
    // flock() blocks until another holder lets go and can be broken off by a signal, hence the
    // retry on EINTR. errno is copied before ::close(), which may overwrite it.
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            const int error = errno;
            ::close(fd);
            return journal::systemFailure(error, QDir::toNativeSeparators(cursorPath));
        }
    }
    m_fd = fd;
    struct stat info {};
    // A file just created, or shorter than the fixed field, leaves the offset at 0, so the log is
    // read from its start.
    if (::fstat(fd, &info) != 0 || info.st_size < OffsetBytes)
        return std::nullopt;
    QByteArray text(qsizetype(std::min<qint64>(info.st_size, MaxCursorBytes)), '\0');
    if (!journal::readAt(fd, text, 0))
        return std::nullopt;
    m_offset = text.left(OffsetBytes).trimmed().toLongLong();
    // "delivered TIME\n" and "failed TIME REASON\n" follow the offset.
    for (const QByteArray& line : text.mid(OffsetBytes).split('\n')) {
        if (line.startsWith("delivered ")) {
            m_lastDelivery = timeOf(line.mid(10));
        } else if (line.startsWith("failed ")) {
            // The time holds no space, so the first space ends it and the reason may hold spaces
            // of its own.
            const QByteArray rest = line.mid(7);
            const qsizetype space = rest.indexOf(' ');
            m_lastFailureTime = timeOf(rest.left(space));
            m_lastFailure = space < 0 ? QString() : QString::fromUtf8(rest.mid(space + 1));
        }
    }
    return std::nullopt;
}

std::optional<Failure> LogCursor::readLines(const QString& logPath, QList<QByteArray>& lines)
{
    lines.clear();
    const int log = ::open(QFile::encodeName(logPath).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (log < 0)
        return errno == ENOENT ? std::nullopt
                               : std::optional(journal::systemFailure(errno, QDir::toNativeSeparators(logPath)));
    struct stat info {};
    QByteArray rest;
    if (::fstat(log, &info) == 0 && S_ISREG(info.st_mode)) {
        if (info.st_size < m_offset)
            m_offset = 0;
        rest.resize(qsizetype(info.st_size - m_offset));
        if (!journal::readAt(log, rest, m_offset))
            rest.clear();
    }
    ::close(log);
    // Cuts off an unfinished last line: "a\nb\npart" keeps "a\nb\n"; without a newline
    // lastIndexOf() gives -1 and nothing is left. The split ends with an empty piece after the
    // last newline, which removeLast() drops.
    rest.truncate(rest.lastIndexOf('\n') + 1);
    if (rest.isEmpty())
        return std::nullopt;
    lines = rest.split('\n');
    lines.removeLast();
    return std::nullopt;
}

qint64 LogCursor::recordCount(const QList<QByteArray>& lines)
{
    return std::count_if(lines.cbegin(), lines.cend(),
                         [](const QByteArray& line) { return !line.trimmed().isEmpty(); });
}

std::optional<Failure> LogCursor::advance(qint64 bytes, bool delivered)
{
    m_offset += bytes;
    if (delivered) {
        m_lastDelivery = QDateTime::currentDateTimeUtc();
        m_lastFailure.clear();
        m_lastFailureTime = {};
    }
    return write();
}

std::optional<Failure> LogCursor::noteFailure(const QString& reason)
{
    m_lastFailureTime = QDateTime::currentDateTimeUtc();
    // simplified() turns line breaks into spaces; a break inside the reason would split the entry
    // over two lines, and open() would lose the rest.
    m_lastFailure = reason.simplified();
    return write();
}

std::optional<Failure> LogCursor::write()
{
    if (m_fd < 0)
        return Failure{EBADF, QStringLiteral("%1: not open").arg(QDir::toNativeSeparators(m_path))};
    // Nineteen characters hold the largest qint64, so the field stays 20 bytes with its newline:
    // 1234 becomes 15 spaces, the digits and the newline.
    QByteArray text = QByteArray::number(m_offset).rightJustified(OffsetBytes - 1, ' ') + '\n';
    if (m_lastDelivery.isValid())
        text += "delivered " + timeText(m_lastDelivery) + '\n';
    if (m_lastFailureTime.isValid())
        text += "failed " + timeText(m_lastFailureTime) + ' ' + m_lastFailure.toUtf8().left(1000) + '\n';
    // The new text can be shorter than the old, as when a failure is cleared, so ftruncate()
    // removes the old tail after the overwrite.
    if (::pwrite(m_fd, text.constData(), size_t(text.size()), 0) != text.size() ||
        ::ftruncate(m_fd, text.size()) != 0 || ::fsync(m_fd) != 0)
        return journal::systemFailure(errno, QDir::toNativeSeparators(m_path));
    return std::nullopt;
}

} // namespace bl4410
