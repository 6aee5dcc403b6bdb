#include "portwatcher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSocketNotifier>

#ifdef BL4410_HAVE_LIBUDEV
#include <libudev.h>
#endif

#include <sys/stat.h>

namespace bl4410 {

namespace {

// The actions that make a port come or go; "change" and "bind" leave the node as it was.
const QByteArray SerialSubsystem = QByteArrayLiteral("tty");
const QList<QByteArray> PortActions{QByteArrayLiteral("add"), QByteArrayLiteral("remove"), QByteArrayLiteral("move")};

bool comesOrGoes(const DeviceEvent& event)
{
    return event.subsystem == SerialSubsystem && PortActions.contains(event.action);
}

#ifdef BL4410_HAVE_LIBUDEV
// Events after udev has handled them, so the node carries its permissions and the links in
// /dev/serial exist. Where no udev daemon runs (a container) the monitor stays silent and the
// folder watch alone tells.
class UdevEvents : public DeviceEventSource {
public:
    UdevEvents(udev* context, udev_monitor* monitor)
        : m_context(context)
        , m_monitor(monitor)
    {
    }
    ~UdevEvents() override
    {
        udev_monitor_unref(m_monitor);
        udev_unref(m_context);
    }
    UdevEvents(const UdevEvents&) = delete;
    UdevEvents& operator=(const UdevEvents&) = delete;

    static std::unique_ptr<UdevEvents> open()
    {
        udev* context = udev_new();
        if (!context)
            return nullptr;
        udev_monitor* monitor = udev_monitor_new_from_netlink(context, "udev");
        if (!monitor) {
            udev_unref(context);
            return nullptr;
        }
        auto events = std::make_unique<UdevEvents>(context, monitor);
        if (udev_monitor_filter_add_match_subsystem_devtype(monitor, SerialSubsystem.constData(), nullptr) < 0 ||
            udev_monitor_enable_receiving(monitor) < 0 || udev_monitor_get_fd(monitor) < 0)
            return nullptr;
        return events;
    }

    int descriptor() const override { return udev_monitor_get_fd(m_monitor); }

    // The monitor's socket does not block: nothing pending gives nothing.
    std::optional<DeviceEvent> receive() override
    {
        udev_device* device = udev_monitor_receive_device(m_monitor);
        if (!device)
            return std::nullopt;
        auto text = [](const char* value) { return value ? QByteArray(value) : QByteArray(); };
        DeviceEvent event{text(udev_device_get_action(device)), text(udev_device_get_subsystem(device)),
                          text(udev_device_get_devnode(device))};
        udev_device_unref(device);
        return event;
    }

private:
    udev* m_context;
    udev_monitor* m_monitor;
};
#endif

// The folder to watch for a path in `wanted` to come or go: that folder, or the nearest one above
// it that exists (a /dev/serial/by-id that the first adapter will make).
QString watchableFolder(const QString& wanted)
{
    QString folder = QDir::cleanPath(wanted);
    while (!QFileInfo(folder).isDir()) {
        const QString above = QFileInfo(folder).absolutePath();
        if (above == folder)
            return {};
        folder = above;
    }
    return folder;
}

} // namespace

std::unique_ptr<DeviceEventSource> systemDeviceEvents()
{
#ifdef BL4410_HAVE_LIBUDEV
    return UdevEvents::open();
#else
    return nullptr;
#endif
}

PortWatcher::PortWatcher(const PortMap& map, QObject* parent)
    : PortWatcher(map, systemDeviceEvents(), parent)
{
}

PortWatcher::PortWatcher(const PortMap& map, std::unique_ptr<DeviceEventSource> source, QObject* parent)
    : QObject(parent)
    , m_source(std::move(source))
{
    if (m_source && m_source->descriptor() >= 0) {
        m_notifier = new QSocketNotifier(m_source->descriptor(), QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &PortWatcher::deviceEventsReady);
    }
    QSet<QString> folders;
    for (const QString& path : map.devicePaths()) {
        if (QDir::isAbsolutePath(path))
            folders.insert(QFileInfo(path).absolutePath());
    }
    m_wantedFolders = folders.values();
    m_wantedFolders.sort();
    connect(&m_folders, &QFileSystemWatcher::directoryChanged, this, &PortWatcher::folderChanged);
    watchFolders();
}

PortWatcher::~PortWatcher() = default;

QByteArray deviceIdentity(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat link {};
    struct stat device {};
    if (name.isEmpty() || ::lstat(name.constData(), &link) != 0 || ::stat(name.constData(), &device) != 0)
        return {};
    // The device by its inode, not its change time: udev setting a node's owner or mode again (a
    // rule re-run) leaves it the same device. A link is never changed in place, so its change time
    // tells a link made anew even where the file system hands out the freed inode again.
    QByteArray identity = QByteArray::number(static_cast<qulonglong>(device.st_dev)) + ':' +
                          QByteArray::number(static_cast<qulonglong>(device.st_ino)) + ' ';
    if (S_ISLNK(link.st_mode))
        identity += QByteArray::number(static_cast<qulonglong>(link.st_dev)) + ':' +
                    QByteArray::number(static_cast<qulonglong>(link.st_ino)) + ':' +
                    QByteArray::number(static_cast<qlonglong>(link.st_ctim.tv_sec)) + '.' +
                    QByteArray::number(static_cast<qlonglong>(link.st_ctim.tv_nsec)) + ' ';
    return identity + QByteArray::number(static_cast<qulonglong>(device.st_rdev));
}

void PortWatcher::deviceEventsReady()
{
    bool changed = false;
    while (const std::optional<DeviceEvent> event = m_source->receive())
        changed = changed || comesOrGoes(*event);
    if (changed)
        announce();
}

void PortWatcher::folderChanged()
{
    // A folder that was missing may exist now (or one watched may be gone): watch what is there.
    watchFolders();
    announce();
}

void PortWatcher::watchFolders()
{
    QSet<QString> wanted;
    for (const QString& folder : m_wantedFolders) {
        const QString watchable = watchableFolder(folder);
        if (!watchable.isEmpty())
            wanted.insert(watchable);
    }
    const QStringList watched = m_folders.directories();
    for (const QString& folder : watched) {
        if (!wanted.contains(folder))
            m_folders.removePath(folder);
    }
    for (const QString& folder : wanted) {
        if (!watched.contains(folder))
            m_folders.addPath(folder);
    }
}

// Events that arrive in one pass of the event loop give one signal.
void PortWatcher::announce()
{
    if (m_announcing)
        return;
    m_announcing = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_announcing = false;
            Q_EMIT portsChanged();
        },
        Qt::QueuedConnection);
}

} // namespace bl4410
