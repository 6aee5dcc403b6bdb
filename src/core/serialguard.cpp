#include "serialguard.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace bl4410 {

namespace {

QByteArray guardFile()
{
    return qgetenv("BL4410_SERIAL_GUARD");
}

// A terminal line of the machine: a UART, a USB adapter, a Bluetooth port, a console.
bool machineDevice(const QString& device)
{
    if (!device.startsWith(QLatin1String("/dev/")) || device.startsWith(QLatin1String("/dev/pts/")))
        return false;
    const QString name = QFileInfo(device).fileName();
    return name.startsWith(QLatin1String("tty")) || name.startsWith(QLatin1String("rfcomm")) ||
           name.startsWith(QLatin1String("cu."));
}

} // namespace

bool serialDevicesGuarded()
{
    return !guardFile().isEmpty();
}

std::optional<QString> guardedSerialOpen(const QString& device)
{
    const QByteArray file = guardFile();
    if (file.isEmpty() || !machineDevice(device))
        return std::nullopt;
    const QString program = QCoreApplication::instance() != nullptr
                                ? QFileInfo(QCoreApplication::applicationFilePath()).fileName()
                                : QStringLiteral("(a program)");
    const QByteArray line =
        QStringLiteral("%1 (pid %2) tried to open %3\n").arg(program).arg(::getpid()).arg(device).toUtf8();
    // One write of a short line to a file opened for appending: lines of programs at once never mix.
    QDir().mkpath(QFileInfo(QFile::decodeName(file)).absolutePath());
    const int fd = ::open(file.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        ssize_t written = -1;
        do {
            written = ::write(fd, line.constData(), size_t(line.size()));
        } while (written < 0 && errno == EINTR);
        ::close(fd);
    }
    return QStringLiteral("%1 is a serial device of this machine, which no test may open (BL4410_SERIAL_GUARD)")
        .arg(device);
}

} // namespace bl4410
