/*
 * Resolves operator port names to device paths or network URLs and describes the device behind a
 * path. The lookups by name parse it with portNumber() and then consult the refused lines, the
 * overrides and the platform's own rule, in that order. devicePaths() runs the same lookup over
 * the whole number range, so its list agrees with what opening by name would use. The two maps are
 * set at construction and only read here.
 */
#include "serial/portmap.h"

#include "core/networkaddress.h"
#include "core/serialguard.h"

#include <QFileInfo>
#include <QSerialPortInfo>

#include <array>

namespace bl4410 {

namespace {

struct DeviceRange {
    int firstNumber;
    int lastNumber;
    const char* devicePrefix; // device index 0 belongs to firstNumber
};

// On-board UARTs first, then USB serial adapters, then USB modem-class (CDC ACM) devices.
constexpr std::array<DeviceRange, 3> LinuxDeviceRanges{{
    {1, 32, "/dev/ttyS"},
    {33, 64, "/dev/ttyUSB"},
    {65, 96, "/dev/ttyACM"},
}};

} // namespace

PortMap::PortMap(QMap<int, QString> overrides, QMap<int, QString> refused)
    : m_overrides(std::move(overrides))
    , m_refused(std::move(refused))
{
}

PortMap::PortMap(const AppConfig& config)
    : PortMap(config.portMap, config.refusedPorts)
{
}

std::optional<QString> PortMap::refusal(const QString& name) const
{
    const std::optional<int> number = portNumber(name);
    if (!number)
        return std::nullopt;
    if (const auto it = m_refused.constFind(*number); it != m_refused.constEnd())
        return it.value();
    return std::nullopt;
}

std::optional<int> PortMap::portNumber(const QString& name)
{
    if (!name.startsWith(QLatin1String("COM")))
        return std::nullopt;
    const QStringView digits = QStringView(name).mid(3);
    // With at most three digits the conversion below cannot overflow; refusing a leading zero
    // leaves each port one spelling, so "COM08" is not taken for "COM8".
    if (digits.isEmpty() || digits.size() > 3 || digits.front() == QLatin1Char('0'))
        return std::nullopt;
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    }
    const int number = digits.toInt();
    if (number < FirstPortNumber || number > LastPortNumber)
        return std::nullopt;
    return number;
}

std::optional<QString> PortMap::devicePath(const QString& name) const
{
    // Paths and URLs return before the number checks, so a refused COM line does not block naming
    // its device directly.
    if (name.startsWith(QLatin1Char('/')) || looksLikeNetworkUrl(name))
        return name;
    const std::optional<int> number = portNumber(name);
    // Refusal is tested before the overrides, so a number present in both maps still gives
    // nothing.
    if (!number || m_refused.contains(*number))
        return std::nullopt;
    if (const auto it = m_overrides.constFind(*number); it != m_overrides.constEnd())
        return it.value();
#ifdef Q_OS_WIN
    return name;
#else
    for (const DeviceRange& range : LinuxDeviceRanges) {
        // COM40 falls in 33 to 64, so it becomes index 40 - 33 = 7, "/dev/ttyUSB7".
        if (*number >= range.firstNumber && *number <= range.lastNumber)
            return QString::fromLatin1(range.devicePrefix) + QString::number(*number - range.firstNumber);
    }
    return std::nullopt;
#endif
}

QString PortMap::comName(int n)
{
    return QStringLiteral("COM%1").arg(n);
}

QStringList PortMap::devicePaths() const
{
    QStringList paths;
    for (int number = FirstPortNumber; number <= LastPortNumber; ++number) {
        const std::optional<QString> path = devicePath(comName(number));
        // An override can repeat a table path: COM5 mapped to /dev/ttyUSB0 meets COM33's entry,
        // and the path keeps its earlier place.
        if (path && !paths.contains(*path))
            paths << *path;
    }
    return paths;
}

QString PortMap::description(const QString& devicePath) const
{
    // A network port has no adapter this machine can describe; its URL says what it is.
    if (looksLikeNetworkUrl(devicePath))
        return {};
    // Links are resolved first because the comparison below needs the real device name; a missing
    // device resolves to empty, and the given path is used.
    QString device = QFileInfo(devicePath).canonicalFilePath();
    if (device.isEmpty())
        device = devicePath;
    if (device.startsWith(QLatin1String("/dev/pts/")) || device == QLatin1String("/dev/ptmx"))
        return QStringLiteral("pseudo-terminal");
    // The system's port list opens every port of some drivers (8250 UARTs, to tell real ones from
    // phantoms): never under the test suite's guard.
    if (serialDevicesGuarded())
        return {};
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& info : ports) {
        if (info.systemLocation() != device && info.portName() != device)
            continue;
        if (!info.description().isEmpty())
            return info.description();
        return info.manufacturer();
    }
    return {};
}

} // namespace bl4410
