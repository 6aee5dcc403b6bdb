/*
 * Creates a pseudo-terminal pair, publishes the slave's device path as a symlink, and reads line
 * settings and unread byte counts back through the slave. open() must succeed before link(),
 * because the link's target is the path open() recorded. Setup steps that fail return a Failure,
 * while the two queries fall back to an empty or zero result. The recorded path outlives close(),
 * so unlink() can still recognise its own link once both descriptors are gone.
 */
#include "pseudoterminal.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace bl4410 {

namespace {

Failure systemFailure(const QString& what)
{
    // Saved first, since the string work below may overwrite errno.
    const int error = errno;
    return Failure{error, QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(error)))};
}

} // namespace

PseudoTerminal::~PseudoTerminal()
{
    close();
    unlink();
}

std::optional<Failure> PseudoTerminal::open()
{
    if (::openpty(&m_master, &m_slave, nullptr, nullptr, nullptr) != 0)
        return systemFailure(QStringLiteral("openpty"));
    ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
    ::fcntl(m_slave, F_SETFD, FD_CLOEXEC);
    // Adds O_NONBLOCK to the flags already set, so reading an empty line or writing to a full one
    // fails with EAGAIN instead of stalling the caller's loop.
    if (::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK) != 0)
        return systemFailure(QStringLiteral("fcntl"));

    termios raw{};
    if (::tcgetattr(m_slave, &raw) != 0)
        return systemFailure(QStringLiteral("tcgetattr"));
    ::cfmakeraw(&raw);
    // A blocking read on the slave returns as soon as one byte is there, with no timer involved.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ::cfsetispeed(&raw, B115200);
    ::cfsetospeed(&raw, B115200);
    if (::tcsetattr(m_slave, TCSANOW, &raw) != 0)
        return systemFailure(QStringLiteral("tcsetattr"));

    const char* name = ::ttyname(m_slave);
    if (name == nullptr)
        return systemFailure(QStringLiteral("ttyname"));
    // ttyname() returns a static buffer that a later call may overwrite, hence the copy.
    m_devicePath = QString::fromLocal8Bit(name);
    return std::nullopt;
}

std::optional<Failure> PseudoTerminal::link(const QString& path)
{
    const QFileInfo existing(path);
    // exists() follows links, so a dangling one gives false here and is replaced like a working
    // one.
    if (existing.exists() && !existing.isSymLink())
        return Failure{EEXIST, QStringLiteral("%1 exists and is not a link").arg(path)};
    // Made beside the final name and renamed over it, so the path never names nothing or a half-made link.
    const QByteArray target = QFile::encodeName(m_devicePath);
    const QByteArray finalName = QFile::encodeName(path);
    // The process id keeps two boards started at once from using the same temporary name.
    const QByteArray tempName = finalName + ".new" + QByteArray::number(::getpid());
    ::unlink(tempName.constData());
    if (::symlink(target.constData(), tempName.constData()) != 0)
        return systemFailure(QStringLiteral("cannot link %1").arg(path));
    if (::rename(tempName.constData(), finalName.constData()) != 0) {
        // Built before the cleanup, whose own unlink could change errno.
        const Failure failure = systemFailure(QStringLiteral("cannot link %1").arg(path));
        ::unlink(tempName.constData());
        return failure;
    }
    m_linkPath = path;
    return std::nullopt;
}

void PseudoTerminal::unlink()
{
    if (m_linkPath.isEmpty())
        return;
    // Another board may have taken the name over since.
    const QByteArray linkName = QFile::encodeName(m_linkPath);
    char target[4096];
    const ssize_t length = ::readlink(linkName.constData(), target, sizeof target);
    // readlink() adds no terminating zero, so the length bounds the comparison; a link that is
    // already gone gives -1 and is left alone.
    if (length > 0 && QByteArray(target, length) == QFile::encodeName(m_devicePath))
        ::unlink(linkName.constData());
    m_linkPath.clear();
}

void PseudoTerminal::close()
{
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
    // Marks both ends closed, so a second call, such as the destructor's, cannot close a reused
    // descriptor number.
    m_master = -1;
    m_slave = -1;
}

int PseudoTerminal::unreadByHost() const
{
    int count = 0;
    if (m_slave < 0 || ::ioctl(m_slave, FIONREAD, &count) != 0)
        return 0;
    return count;
}

namespace {

struct SpeedRow {
    speed_t code;
    int baud;
};

constexpr SpeedRow Speeds[] = {
    {B50, 50},       {B75, 75},         {B110, 110},       {B134, 134},       {B150, 150},
    {B200, 200},     {B300, 300},       {B600, 600},       {B1200, 1200},     {B1800, 1800},
    {B2400, 2400},   {B4800, 4800},     {B9600, 9600},     {B19200, 19200},   {B38400, 38400},
    {B57600, 57600}, {B115200, 115200}, {B230400, 230400}, {B460800, 460800}, {B921600, 921600},
};

struct SizeRow {
    tcflag_t flag;
    char bits;
};

constexpr SizeRow Sizes[] = {{CS5, '5'}, {CS6, '6'}, {CS7, '7'}, {CS8, '8'}};

} // namespace

QByteArray PseudoTerminal::lineSettings() const
{
    termios line{};
    if (m_slave < 0 || ::tcgetattr(m_slave, &line) != 0)
        return {};
    const speed_t speed = ::cfgetospeed(&line);
    // Fallback for a code the table lacks: the raw speed_t value is shown.
    QByteArray text = QByteArray::number(static_cast<qulonglong>(speed));
    for (const SpeedRow& row : Speeds) {
        if (row.code == speed)
            text = QByteArray::number(row.baud);
    }
    text += ' ';
    for (const SizeRow& row : Sizes) {
        // CSIZE is a multi-bit field, so it is masked and compared whole; testing single flags
        // would confuse CS8 with CS6.
        if ((line.c_cflag & CSIZE) == row.flag)
            text += row.bits;
    }
    text += (line.c_cflag & PARENB) ? ((line.c_cflag & PARODD) ? 'O' : 'E') : 'N';
    text += (line.c_cflag & CSTOPB) ? '2' : '1';
    return text;
}

} // namespace bl4410
