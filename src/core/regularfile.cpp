/*
 * Opens, reads, checks and replaces files by path while accepting only regular ones. On Unix the
 * type is looked at before opening and again on the open descriptor, since the path may change in
 * between; elsewhere QFileInfo supplies the answer. Reading goes through openRegularFile(), while
 * replacing writes a temporary file beside the target and renames it over the path. Failures come
 * back as values, with a reason worded as a clause that starts with "it", except for TooLarge,
 * whose reason is empty.
 */
#include "regularfile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstdlib>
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
    // A link shows up here only when the mode came from lstat(); stat() reports the type of the
    // link's target.
    if (S_ISLNK(mode))
        return QStringLiteral("it is a symbolic link, not a regular file");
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
std::optional<int> openRegular(const QString& path, Links links, RegularFileContent& refusal)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat before {};
    const int looked =
        links == Links::Follow ? ::stat(native.constData(), &before) : ::lstat(native.constData(), &before);
    if (looked != 0) {
        refusal =
            refused(FileReadFailure::CannotOpen, QStringLiteral("it cannot be opened: %1").arg(systemError(errno)));
        return std::nullopt;
    }
    // Checked before open(), because merely opening a device can have an effect on it.
    if (!S_ISREG(before.st_mode)) {
        refusal = refused(FileReadFailure::NotRegular, notRegular(before.st_mode));
        return std::nullopt;
    }
    // Non-blocking, in case the path was swapped for a FIFO since the look above; the type of
    // what was opened is what counts.
    const int fd = ::open(native.constData(),
                          O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (links == Links::Refuse ? O_NOFOLLOW : 0));
    if (fd < 0) {
        // O_NOFOLLOW makes open() fail with ELOOP when the last part of the path is a link.
        // lstat() saw a regular file a moment ago, so the link was put there since, and it gets
        // the same wording as one found at once.
        if (errno == ELOOP && links == Links::Refuse) {
            refusal = refused(FileReadFailure::NotRegular, notRegular(S_IFLNK));
            return std::nullopt;
        }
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
    // The descriptor now belongs to the caller, who has to close it.
    return fd;
}
#endif

} // namespace

// An empty result means success and leaves `file` open for reading; a value is the refusal, ready
// to be returned as it is.
std::optional<RegularFileContent> openRegularFile(const QString& path, QFile& file, [[maybe_unused]] Links links)
{
#ifdef Q_OS_UNIX
    RegularFileContent refusal;
    const std::optional<int> fd = openRegular(path, links, refusal);
    if (!fd)
        return refusal;
    // AutoCloseHandle hands the descriptor to `file`, which closes it from then on. When this open
    // fails the descriptor is still held here and has to be closed by hand.
    if (!file.open(*fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(*fd);
        return refused(FileReadFailure::CannotOpen, QStringLiteral("it cannot be opened: %1").arg(file.errorString()));
    }
#else
    const QFileInfo info(path);
    if (info.isDir())
        return refused(FileReadFailure::NotRegular, QStringLiteral("it is a folder, not a file"));
    if ((info.exists() && !info.isFile()) || (links == Links::Refuse && info.isSymLink()))
        return refused(FileReadFailure::NotRegular, QStringLiteral("it is not a regular file"));
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly))
        return refused(FileReadFailure::CannotOpen, QStringLiteral("it cannot be opened: %1").arg(file.errorString()));
#endif
    return std::nullopt;
}

RegularFileContent readRegularFile(const QString& path, qint64 limit, Links links)
{
    QFile file;
    if (std::optional<RegularFileContent> refusal = openRegularFile(path, file, links))
        return std::move(*refusal);
    if (file.size() > limit)
        return refused(FileReadFailure::TooLarge, QString());
    // One byte more than the size shows a file that grew meanwhile.
    QByteArray content = file.read(file.size() + 1);
    // read() returns whatever it got, so an error part way through shows only in error().
    if (file.error() != QFileDevice::NoError)
        return refused(FileReadFailure::CannotRead, QStringLiteral("it cannot be read: %1").arg(file.errorString()));
    // The size was checked before reading, but the file may have grown: with a limit of 100 and a
    // size of 100, one added byte makes 101 here and is refused.
    if (content.size() > limit)
        return refused(FileReadFailure::TooLarge, QString());
    return RegularFileContent{std::move(content), std::nullopt, QString()};
}

std::optional<QString> notRegularFile(const QString& path, Links links)
{
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    const int looked = links == Links::Follow ? ::stat(native.constData(), &info) : ::lstat(native.constData(), &info);
    // A path that cannot be looked up counts as no objection, so an empty result does not prove
    // that the file exists.
    if (looked != 0 || S_ISREG(info.st_mode))
        return std::nullopt;
    return notRegular(info.st_mode);
#else
    const QFileInfo info(path);
    if (links == Links::Refuse && info.isSymLink())
        return QStringLiteral("it is a symbolic link, not a regular file");
    if (!info.exists() || info.isFile())
        return std::nullopt;
    return info.isDir() ? QStringLiteral("it is a folder, not a file") : QStringLiteral("it is not a regular file");
#endif
}

std::optional<Failure> replaceRegularFile(const QString& path, const QByteArray& content)
{
    // Without this check the rename below would replace a link or FIFO at the path with a regular
    // file.
    if (const std::optional<QString> reason = notRegularFile(path, Links::Refuse))
        return Failure{EINVAL, *reason, FailureKind::FileNotRegular};
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(path);
    struct stat old {};
    const bool existed = ::lstat(native.constData(), &old) == 0;
    // A name of its own in the same folder, made anew (mkstemp never opens an existing path), so
    // the rename below stays on one file system and replaces the path itself, never a link's target.
    QByteArray temporary = QFile::encodeName(QFileInfo(path).absolutePath() + QLatin1Char('/') + QLatin1Char('.') +
                                             QFileInfo(path).fileName()) +
                           ".XXXXXX";
    // The call writes the chosen name over the X's in `temporary`, so the later unlink and rename
    // use the real one. For "/cfg/a.ini" it starts with "/cfg/.a.ini.".
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return Failure{errno, systemError(errno), FailureKind::FileUnreadable};
    // The error is passed by value because close() and unlink() may change errno. Use this only
    // while fd is open.
    const auto fail = [&](int error) {
        ::close(fd);
        ::unlink(temporary.constData());
        return Failure{error, systemError(error), FailureKind::FileUnreadable};
    };
    // The temporary file starts out readable and writable by its owner alone, so the old
    // permissions are put back, with owner read and write added: 0444 becomes 0644. fchmod()
    // ignores the umask, so a new file gets exactly 0644.
    const mode_t mode = existed ? ((old.st_mode & 07777) | S_IRUSR | S_IWUSR) : 0644;
    if (::fchmod(fd, mode) != 0)
        return fail(errno);
    qsizetype done = 0;
    while (done < content.size()) {
        // write() may take only part of the data, so the loop goes on from `done`. Empty content
        // skips the loop and gives an empty file.
        const ssize_t written = ::write(fd, content.constData() + done, size_t(content.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        // A write of zero bytes is treated as a full disk; trying again could loop forever.
        if (written <= 0)
            return fail(written < 0 ? errno : ENOSPC);
        done += written;
    }
    // The data has to reach the disk before the rename, or a crash could leave the path naming an
    // incomplete file.
    if (::fsync(fd) != 0)
        return fail(errno);
    // close() can still report a delayed write error. fail() is not used from here on, because it
    // would close the descriptor a second time.
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        return Failure{error, systemError(error), FailureKind::FileUnreadable};
    }
    // The rename swaps the file in one step: another program opening the path gets either the
    // whole old content or the whole new one.
    if (::rename(temporary.constData(), native.constData()) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        return Failure{error, systemError(error), FailureKind::FileUnreadable};
    }
    return std::nullopt;
#else
    // QSaveFile refuses to open over a file that is not writable, so the owner's permissions are
    // added first.
    QFile::setPermissions(path, QFile::permissions(path) | QFile::ReadOwner | QFile::WriteOwner);
    QSaveFile file(path);
    // commit() runs only after a complete write; without it QSaveFile discards its temporary file
    // and the old one stays.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
        return Failure{0, file.errorString(), FailureKind::FileUnreadable};
    return std::nullopt;
#endif
}

FailureKind failureKind(FileReadFailure failure)
{
    // With no default label, a compiler can warn when a new FileReadFailure is not handled here;
    // it would be reported as FileUnreadable.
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
