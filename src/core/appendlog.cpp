#include "appendlog.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bl4410 {

namespace {

Failure systemFailure(int error)
{
    return Failure{error, QString::fromLocal8Bit(std::strerror(error))};
}

} // namespace

AppendLog::~AppendLog()
{
    close();
}

std::optional<Failure> AppendLog::open(const QString& path)
{
    close();
    if (path.isEmpty())
        return Failure{ENOENT, QStringLiteral("no file named")};
    // Non-blocking, so a FIFO without a reader cannot hang the open; it is refused just below.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0)
        return systemFailure(errno);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return Failure{EINVAL, QStringLiteral("not a regular file")};
    }
    ::fcntl(fd, F_SETFL, O_WRONLY | O_APPEND);
    m_fd = fd;
    m_path = path;
    return std::nullopt;
}

void AppendLog::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

std::optional<Failure> AppendLog::append(const QByteArray& line, bool sync) const
{
    if (m_fd < 0)
        return Failure{EBADF, QStringLiteral("not open")};
    const QByteArray whole = line + '\n';
    ssize_t written = -1;
    do {
        written = ::write(m_fd, whole.constData(), size_t(whole.size()));
    } while (written < 0 && errno == EINTR);
    if (written < 0)
        return systemFailure(errno);
    // Only a full disk cuts a write to a regular file short; the part line is left as it is,
    // since writing the rest later could land behind another writer's line.
    if (written != whole.size())
        return Failure{ENOSPC, QStringLiteral("only %1 of %2 bytes written").arg(written).arg(whole.size())};
    if (sync && ::fsync(m_fd) != 0)
        return systemFailure(errno);
    return std::nullopt;
}

} // namespace bl4410
