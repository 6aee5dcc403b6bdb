#pragma once

#include "serial/portmap.h"

#include <QByteArray>
#include <QFileSystemWatcher>
#include <QObject>
#include <QStringList>

#include <memory>
#include <optional>

class QSocketNotifier;

namespace bl4410 {

// One device event as the system announces it.
struct DeviceEvent {
    QByteArray action;     // "add", "remove", "change", ...
    QByteArray subsystem;  // "tty", "usb", ...
    QByteArray deviceNode; // "/dev/ttyUSB0"; empty for devices without a node
};

// Where device events come from: a descriptor that becomes readable when one is pending.
class DeviceEventSource {
public:
    virtual ~DeviceEventSource() = default;
    [[nodiscard]] virtual int descriptor() const = 0;
    // The next pending event; nothing when none is pending.
    [[nodiscard]] virtual std::optional<DeviceEvent> receive() = 0;
};

// What tells the device at `path` from another that took its place under the same name: the
// inode and number of the device (a node made anew) and, where `path` is a link, the link's inode
// and change time (a link made anew); empty when nothing is there. A board swapped between two
// looks keeps its port's name but not this.
[[nodiscard]] QByteArray deviceIdentity(const QString& path);

// The system's monitor of serial (tty) devices: udev's, where the program was built with libudev
// and the system lets it listen; else nothing.
[[nodiscard]] std::unique_ptr<DeviceEventSource> systemDeviceEvents();

// Tells when a serial port may have come or gone, without polling: device events read in the
// event loop as their descriptor becomes readable, and a watch on the folders of the paths the
// port map names, which is how a link in /dev/serial/by-id or a simulated board's link shows
// (neither raises a tty event). A folder that does not exist yet is watched through the nearest
// one that does, and watched itself once it appears. Events that come together give one signal.
class PortWatcher : public QObject {
    Q_OBJECT
public:
    // Device events from the system.
    explicit PortWatcher(const PortMap& map, QObject* parent = nullptr);
    // Device events from `source` (none: folders only).
    PortWatcher(const PortMap& map, std::unique_ptr<DeviceEventSource> source, QObject* parent = nullptr);
    ~PortWatcher() override;

    [[nodiscard]] bool hasDeviceEvents() const { return m_notifier != nullptr; }
    [[nodiscard]] QStringList watchedFolders() const { return m_folders.directories(); }

Q_SIGNALS:
    void portsChanged();

private:
    void deviceEventsReady();
    void folderChanged();
    void watchFolders();
    void announce();

    std::unique_ptr<DeviceEventSource> m_source;
    QSocketNotifier* m_notifier = nullptr;
    QFileSystemWatcher m_folders;
    QStringList m_wantedFolders;
    bool m_announcing = false;
};

} // namespace bl4410
