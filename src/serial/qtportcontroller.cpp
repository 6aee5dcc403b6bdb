#include "serial/qtportcontroller.h"

#include "core/serialguard.h"

#include "serial/portholders.h"

#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <linux/serial.h>
#include <sys/ioctl.h>
#endif

namespace bl4410 {

namespace {

// Devices held open by any controller of this process, by real path. The command line runs
// stations on several threads, hence the lock.
class OpenDevices {
public:
    bool claim(const QString& device)
    {
        const QMutexLocker locker(&m_mutex);
        if (m_devices.contains(device))
            return false;
        m_devices.insert(device);
        return true;
    }
    void release(const QString& device)
    {
        const QMutexLocker locker(&m_mutex);
        m_devices.remove(device);
    }

private:
    QMutex m_mutex;
    QSet<QString> m_devices;
};

OpenDevices& openDevices()
{
    static OpenDevices devices;
    return devices;
}

// Errors after which the line is gone for good: the device vanished or refuses all transfers.
bool losesLine(QSerialPort::SerialPortError error)
{
    return error == QSerialPort::ReadError || error == QSerialPort::WriteError || error == QSerialPort::ResourceError;
}

struct ErrorKind {
    QSerialPort::SerialPortError error;
    FailureKind kind;
};

// QSerialPort's errors by the kind the front ends tell apart; any other error is FailureKind::Other.
constexpr ErrorKind ErrorKinds[] = {
    {QSerialPort::DeviceNotFoundError, FailureKind::NoDevice},
    {QSerialPort::PermissionError, FailureKind::Busy}, // an access refusal is told apart when opening
    {QSerialPort::OpenError, FailureKind::Busy},
    {QSerialPort::UnsupportedOperationError, FailureKind::SettingsRefused},
    {QSerialPort::NotOpenError, FailureKind::NotOpen},
    {QSerialPort::ReadError, FailureKind::LineLost},
    {QSerialPort::ResourceError, FailureKind::LineLost},
    {QSerialPort::WriteError, FailureKind::WriteFailed},
};

FailureKind kindOf(QSerialPort::SerialPortError error)
{
    for (const ErrorKind& row : ErrorKinds) {
        if (row.error == error)
            return row.kind;
    }
    return FailureKind::Other;
}

bool accessDenied([[maybe_unused]] const QString& path)
{
#ifdef Q_OS_UNIX
    return ::access(QFile::encodeName(path).constData(), R_OK | W_OK) != 0 && errno == EACCES;
#else
    return false;
#endif
}

// What stands on the path when it is not a character device ("a regular file", "a folder", ...):
// such a path can never be a serial port, and opening a FIFO would wait for a writer.
std::optional<QString> notCharacterDevice([[maybe_unused]] const QString& path)
{
#ifdef Q_OS_UNIX
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt; // the open reports it
    if (S_ISCHR(info.st_mode))
        return std::nullopt;
    if (S_ISREG(info.st_mode))
        return QStringLiteral("it is a regular file");
    if (S_ISDIR(info.st_mode))
        return QStringLiteral("it is a folder");
    if (S_ISFIFO(info.st_mode))
        return QStringLiteral("it is a FIFO (named pipe)");
    if (S_ISSOCK(info.st_mode))
        return QStringLiteral("it is a socket");
    return QStringLiteral("it is a block device");
#else
    return std::nullopt;
#endif
}

// Whether the character device is a terminal. Asked only after the port's own open failed, so
// this open can change no line state of a real port.
bool isTerminal([[maybe_unused]] const QString& path)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return true; // cannot tell: keep the port's own failure
    const bool terminal = ::isatty(fd) == 1;
    ::close(fd);
    return terminal;
#else
    return true;
#endif
}

} // namespace

QtPortController::QtPortController(PortMap map, QObject* parent)
    : PortController(parent)
    , m_map(std::move(map))
{
    connect(&m_port, &QSerialPort::readyRead, this, &PortController::received);
    connect(&m_port, &QSerialPort::errorOccurred, this, &QtPortController::onErrorOccurred);
}

QtPortController::~QtPortController()
{
    close();
}

std::optional<Failure> QtPortController::open(const QString& name, const QString& settingsText)
{
    close();

    if (const std::optional<QString> refusal = m_map.refusal(name))
        return Failure{UnknownPortCode, QStringLiteral("%1 cannot be used: %2").arg(name, *refusal),
                       FailureKind::UnknownPort};
    const std::optional<QString> mapped = m_map.devicePath(name);
    if (!mapped || mapped->isEmpty())
        return Failure{UnknownPortCode, QStringLiteral("%1 is not a known port").arg(name), FailureKind::UnknownPort};
    SerialSettings settings;
    if (std::optional<Failure> failure = SerialSettings::parse(settingsText, settings))
        return failure;

    // A missing device is refused before QSerialPort takes a lock file for it: the scan tries
    // 199 names and most of them name nothing.
    const QString device = QFileInfo(*mapped).canonicalFilePath();
    if (device.isEmpty())
        return Failure{QSerialPort::DeviceNotFoundError, QStringLiteral("No such file or directory (%1)").arg(*mapped),
                       FailureKind::NoDevice};
    if (const std::optional<QString> kind = notCharacterDevice(device))
        return Failure{NotSerialDeviceCode, QStringLiteral("%1 is not a serial device: %2").arg(*mapped, *kind),
                       FailureKind::NoDevice};
    if (const std::optional<QString> guarded = guardedSerialOpen(device))
        return Failure{QSerialPort::PermissionError, *guarded, FailureKind::Permission};
    if (!openDevices().claim(device)) {
        return Failure{QSerialPort::PermissionError, QStringLiteral("%1 is already open in this program").arg(device),
                       FailureKind::Busy};
    }
    // Another bl4410 program watching or using the port holds its lock, between its opens too.
    std::vector<std::unique_ptr<PortLock>> locks;
    QStringList keys = PortLock::keysOf(*mapped);
    if (!keys.contains(device))
        keys << device;
    for (const QString& key : keys) {
        locks.push_back(std::make_unique<PortLock>(key));
        if (!locks.back()->held()) {
            const PortHolder holder = locks.back()->holder().value_or(PortHolder{});
            locks.clear();
            openDevices().release(device);
            return Failure{PortLockedCode, QStringLiteral("%1 is in use by %2").arg(name, holder.text()),
                           FailureKind::Busy};
        }
    }

    m_opening = true;
    m_port.setPortName(device);
    std::optional<Failure> failure;
    if (!m_port.open(QIODevice::ReadWrite)) {
        if (m_port.error() == QSerialPort::PermissionError && accessDenied(device))
            failure = Failure{PermissionDeniedCode, QStringLiteral("Permission denied (%1)").arg(device),
                              FailureKind::Permission};
        else if (m_port.error() == QSerialPort::PermissionError)
            // Not a refusal of access: another process holds the device's lock file.
            failure = Failure{m_port.error(), QStringLiteral("%1 is in use by another program").arg(device),
                              FailureKind::Busy};
        else if (!isTerminal(device))
            failure = Failure{NotSerialDeviceCode,
                              QStringLiteral("%1 is not a serial device: it is a device of another kind").arg(*mapped),
                              FailureKind::NoDevice};
        else
            failure = portFailure(device, QString());
    } else {
        failure = applySettings(device, settings);
        if (failure)
            failure->kind = FailureKind::SettingsRefused;
        if (failure)
            m_port.close();
    }
    m_port.clearError();
    m_opening = false;

    if (failure) {
        openDevices().release(device);
        return failure;
    }
    m_path = device;
    m_name = name;
    m_locks = std::move(locks);
    return std::nullopt;
}

std::optional<Failure> QtPortController::applySettings(const QString& device, const SerialSettings& settings)
{
    if (!m_port.setBaudRate(settings.baudRate))
        return portFailure(device, QStringLiteral("setting the rate %1").arg(settings.baudRate));
    if (!m_port.setDataBits(settings.dataBits))
        return portFailure(device, QStringLiteral("setting %1 data bits").arg(static_cast<int>(settings.dataBits)));
    if (!m_port.setParity(settings.parity))
        return portFailure(device, QStringLiteral("setting the parity"));
    if (!m_port.setStopBits(settings.stopBits))
        return portFailure(device, QStringLiteral("setting the stop bits"));
    if (!m_port.setFlowControl(QSerialPort::NoFlowControl))
        return portFailure(device, QStringLiteral("turning off flow control"));
    return std::nullopt;
}

Failure QtPortController::portFailure(const QString& device, const QString& action) const
{
    if (action.isEmpty())
        return Failure{m_port.error(), QStringLiteral("%1 (%2)").arg(m_port.errorString(), device),
                       kindOf(m_port.error())};
    return Failure{m_port.error(), QStringLiteral("%1 (%2, %3)").arg(m_port.errorString(), device, action),
                   kindOf(m_port.error())};
}

void QtPortController::close()
{
    m_lineFailure.reset();
    if (m_port.isOpen())
        m_port.close();
    m_port.clearError();
    releaseDevice();
}

void QtPortController::releaseDevice()
{
    if (!m_path.isEmpty()) {
        openDevices().release(m_path);
        m_path.clear();
    }
    m_locks.clear();
}

std::optional<Failure> QtPortController::notUsable() const
{
    if (m_lineFailure)
        return m_lineFailure;
    if (!m_port.isOpen())
        return Failure{QSerialPort::NotOpenError, QStringLiteral("The port is not open"), FailureKind::NotOpen};
    return std::nullopt;
}

std::optional<Failure> QtPortController::write(const QByteArray& data)
{
    if (std::optional<Failure> failure = notUsable())
        return failure;
    if (m_port.write(data) != data.size()) {
        Failure failure = portFailure(m_name, QStringLiteral("writing"));
        failure.kind = FailureKind::WriteFailed;
        return failure;
    }
    // Hand the bytes to the driver now rather than on the next event-loop pass; a vanished far
    // end shows up here as a write error.
    m_port.flush();
    return notUsable();
}

std::optional<Failure> QtPortController::read(QByteArray& data)
{
    if (std::optional<Failure> failure = notUsable())
        return failure;
    data = m_port.readAll();
    return std::nullopt;
}

std::optional<Failure> QtPortController::postOpen1()
{
    if (std::optional<Failure> failure = notUsable())
        return failure;
#ifdef Q_OS_LINUX
    // Without low latency a USB adapter's driver may hold received bytes back for several
    // milliseconds, which adds up over thousands of short answers. Drivers without the request
    // (pseudo-terminals, many USB chips) are left as they are.
    serial_struct serial{};
    if (::ioctl(m_port.handle(), TIOCGSERIAL, &serial) == 0) {
        serial.flags |= ASYNC_LOW_LATENCY;
        ::ioctl(m_port.handle(), TIOCSSERIAL, &serial);
    }
#endif
    return std::nullopt;
}

std::optional<Failure> QtPortController::postOpen2()
{
    if (std::optional<Failure> failure = notUsable())
        return failure;
    std::optional<Failure> failure;
    if (!m_port.clear(QSerialPort::AllDirections))
        failure = portFailure(m_path, QStringLiteral("discarding stale data"));
    m_port.clearError();
    return failure;
}

bool QtPortController::isOpen() const
{
    return m_port.isOpen() && !m_lineFailure;
}

QString QtPortController::devicePath() const
{
    return isOpen() ? m_path : QString();
}

bool QtPortController::isPermissionFailure(const Failure& failure)
{
    return failure.code == PermissionDeniedCode;
}

void QtPortController::onErrorOccurred(QSerialPort::SerialPortError error)
{
    // During open the caller inspects each step's result itself.
    if (m_opening || error == QSerialPort::NoError)
        return;
    if (!losesLine(error) || m_lineFailure || m_path.isEmpty()) {
        // DTR/RTS requests on a pseudo-terminal end here; the error would otherwise stay set.
        m_port.clearError();
        return;
    }
    m_lineFailure =
        Failure{error, QStringLiteral("The connection to %1 was lost (%2)").arg(m_name, m_port.errorString()),
                FailureKind::LineLost};
    // Closing stops the read notifier, which would otherwise fire again at once, for ever.
    if (m_port.isOpen())
        m_port.close();
    m_port.clearError();
    releaseDevice();
    // Queued: this runs inside QSerialPort's own notification, and the receive handler may show
    // a modal alert or destroy this controller.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_lineFailure)
                Q_EMIT received();
        },
        Qt::QueuedConnection);
}

} // namespace bl4410
