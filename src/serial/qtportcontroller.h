#pragma once

#include "serial/portcontroller.h"
#include "serial/portmap.h"
#include "serial/serialsettings.h"

#include <QSerialPort>

#include <memory>
#include <vector>

namespace bl4410 {

class PortLock;

// The serial port of one operator station over QSerialPort.
//
// Failure codes: the value of QSerialPort::SerialPortError where QSerialPort reported the failure
// (1 DeviceNotFoundError, 2 PermissionError, ..., 10 NotOpenError), with its text in the
// description, or one of the codes below.
//
// A device is opened under its real path (symlinks resolved), so QSerialPort's lock file, which
// other processes honour, is keyed on the device itself; within this process a registry of open
// devices refuses a second open, whichever name or link it comes through.
//
// When the far end vanishes (adapter unplugged, simulator gone) QSerialPort reports a read error
// with a misleading text but keeps the port open and lets writes "succeed"; this class closes the
// port itself, keeps the failure, raises `received` once so the receive handler's next `read`
// reports it, and reports it to `write` as well until `close` or the next `open`.
class QtPortController : public PortController {
    Q_OBJECT
public:
    // The name is neither "COM<n>" with a mapped number nor a device path.
    static constexpr int UnknownPortCode = 1001;
    // The settings text is malformed (SerialSettings::MalformedCode).
    static constexpr int MalformedSettingsCode = SerialSettings::MalformedCode;
    // The device exists but this user may not open it (typically not in the dialout group).
    static constexpr int PermissionDeniedCode = 1003;
    // The path names something that is not a serial device (a file, a folder, /dev/null).
    static constexpr int NotSerialDeviceCode = 1005;
    // Another program holds the port's lock (it watches or uses the port).
    static constexpr int PortLockedCode = 1006;

    explicit QtPortController(PortMap map, QObject* parent = nullptr);
    // Frees the port without an explicit close.
    ~QtPortController() override;

    [[nodiscard]] std::optional<Failure> open(const QString& name, const QString& settings) override;
    void close() override;
    [[nodiscard]] std::optional<Failure> write(const QByteArray& data) override;
    [[nodiscard]] std::optional<Failure> read(QByteArray& data) override;
    [[nodiscard]] std::optional<Failure> postOpen1() override;
    [[nodiscard]] std::optional<Failure> postOpen2() override;
    [[nodiscard]] bool isOpen() const override;
    [[nodiscard]] QString devicePath() const override;

    // True for the failure of an open refused by the device's permissions, so a scan can hint at
    // the group the user lacks.
    [[nodiscard]] static bool isPermissionFailure(const Failure& failure);

private:
    void onErrorOccurred(QSerialPort::SerialPortError error);
    [[nodiscard]] std::optional<Failure> applySettings(const QString& device, const SerialSettings& settings);
    [[nodiscard]] Failure portFailure(const QString& device, const QString& action) const;
    [[nodiscard]] std::optional<Failure> notUsable() const;
    void releaseDevice();

    PortMap m_map;
    QSerialPort m_port;
    // QSerialPort::portName() is "pts/N" for /dev/pts/N, so the opened path is kept here.
    std::vector<std::unique_ptr<PortLock>> m_locks; // the port's locks across programs, while open
    QString m_path;
    // The name it was opened by ("COM8"), as the operator knows it: failures under an open port
    // name it so, not by the device behind it.
    QString m_name;
    bool m_opening = false;
    std::optional<Failure> m_lineFailure;
};

} // namespace bl4410
