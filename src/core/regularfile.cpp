#include "regularfile.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace bl4410 {

namespace {

RegularFileContent refused(FileReadFailure failure, const QString& reason)
{
    return RegularFileContent{{}, failure, reason};
}

#ifdef Q_OS_UNIX
QString notRegular(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("it is a folder, not a file");
    if (S_ISFIFO(mode))
        return QStringLiteral("it is a FIFO (named pipe), not a regular file");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("it is a device, not a regular file");
    if (S_ISSOCK(mode))
        return QStringLiteral("it is a socket, not a regular file");
    return QStringLiteral("it is not a regular file");
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The descriptor of the regular file at `path`, opened without waiting on anything else.
std::optional<int> openRegular(const QString& path, RegularFileContent& refusal)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat before {};
    if (::stat(native.constData(), &before) != 0) {
        refusal =
            refused(FileReadFailure::CannotOpen, QStringLiteral("it cannot be opened: %1").arg(systemError(errno)));
        return std::nullopt;
    }
    if (!S_ISREG(before.st_mode)) {
        refusal = refused(FileReadFailure::NotRegular, notRegular(before.st_mode));
        return std::nullopt;
    }
    // Non-blocking, in case the path was swapped for a FIFO since the look above; the type of
    // what was opened is what counts.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        refusal =
            refused(FileReadFailure::CannotOpen, QStringLiteral("it cannot be opened: %1").arg(systemError(errno)));
        return std::nullopt;
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        refusal = refused(FileReadFailure::NotRegular, notRegular(opened.st_mode));
        ::close(fd);
        return std::nullopt;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}
#endif

} // namespace

RegularFileContent readRegularFile(const QString& path, qint64 limit)
{
    QFile file;
#ifdef Q_OS_UNIX
    RegularFileContent refusal;
    const std::optional<int> fd = openRegular(path, refusal);
    if (!fd)
        return refusal;
    if (!file.open(*fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(*fd);
        return refused(FileReadFailure::CannotOpen, QStringLiteral("it cannot be opened: %1").arg(file.errorString()));
    }
#else
    const QFileInfo info(path);
    if (info.isDir())
        return refused(FileReadFailure::NotRegular, QStringLiteral("it is a folder, not a file"));
    if (info.exists() && !info.isFile())
        return refused(FileReadFailure::NotRegular, QStringLiteral("it is not a regular file"));
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly))
        return refused(FileReadFailure::CannotOpen, QStringLiteral("it cannot be opened: %1").arg(file.errorString()));
#endif
    if (file.size() > limit)
        return refused(FileReadFailure::TooLarge, QString());
    // One byte more than the size shows a file that grew meanwhile.
    QByteArray content = file.read(file.size() + 1);
    if (file.error() != QFileDevice::NoError)
        return refused(FileReadFailure::CannotRead, QStringLiteral("it cannot be read: %1").arg(file.errorString()));
    if (content.size() > limit)
        return refused(FileReadFailure::TooLarge, QString());
    return RegularFileContent{std::move(content), std::nullopt, QString()};
}

FailureKind failureKind(FileReadFailure failure)
{
    switch (failure) {
    case FileReadFailure::NotRegular:
        return FailureKind::FileNotRegular;
    case FileReadFailure::TooLarge:
        return FailureKind::FileTooLong;
    case FileReadFailure::CannotOpen:
    case FileReadFailure::CannotRead:
        break;
    }
    return FailureKind::FileUnreadable;
}

} // namespace bl4410
