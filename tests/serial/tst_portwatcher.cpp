// The port watcher: device events read as their descriptor becomes readable, and the folders of
// mapped paths watched, including one that does not exist yet.
//
// No tty device can be made to come or go inside a test's namespace (a pseudo-terminal raises no
// device event, and containers run no udev daemon), so device events come from a stand-in for
// udev's monitor: a datagram socket the test writes kernel uevent text into, as the kernel sends
// it on its netlink socket, which the stand-in parses the way the monitor hands events on.

#include "serial/portwatcher.h"
#include "support/isolatedports.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace bl4410;

namespace {

// udev's monitor, fed uevent text: "ACTION@DEVPATH", then KEY=VALUE fields, each ended by NUL.
class UeventSource : public DeviceEventSource {
public:
    UeventSource() { ::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, m_fds); }
    ~UeventSource() override
    {
        ::close(m_fds[0]);
        ::close(m_fds[1]);
    }
    UeventSource(const UeventSource&) = delete;
    UeventSource& operator=(const UeventSource&) = delete;

    int descriptor() const override { return m_fds[0]; }
    std::optional<DeviceEvent> receive() override
    {
        char buffer[4096];
        const ssize_t size = ::recv(m_fds[0], buffer, sizeof buffer, 0);
        if (size <= 0)
            return std::nullopt;
        ++m_received;
        DeviceEvent event;
        for (const QByteArray& field : QByteArray(buffer, size).split('\0')) {
            if (field.startsWith("ACTION="))
                event.action = field.mid(7);
            else if (field.startsWith("SUBSYSTEM="))
                event.subsystem = field.mid(10);
            else if (field.startsWith("DEVNAME="))
                event.deviceNode = "/dev/" + field.mid(8);
        }
        return event;
    }

    // What the kernel's netlink socket would carry.
    [[nodiscard]] bool send(const QByteArray& uevent) const
    {
        return ::send(m_fds[1], uevent.constData(), size_t(uevent.size()), 0) == uevent.size();
    }
    [[nodiscard]] int received() const { return m_received; }

private:
    int m_fds[2] = {-1, -1};
    int m_received = 0;
};

QByteArray uevent(const char* action, const char* devpath, const char* subsystem, const QByteArray& more)
{
    return QByteArray(action) + '@' + devpath + '\0' + "ACTION=" + action + '\0' + "DEVPATH=" + devpath + '\0' +
           "SUBSYSTEM=" + subsystem + '\0' + more + "SEQNUM=4711" + '\0';
}

const char* const UsbSerialPath = "/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/ttyUSB0/tty/ttyUSB0";
constexpr char UsbSerialText[] = "MAJOR=188\0MINOR=0\0DEVNAME=ttyUSB0\0";
const QByteArray UsbSerialFields(UsbSerialText, sizeof UsbSerialText - 1);
constexpr char UsbInterfaceText[] = "DEVTYPE=usb_interface\0PRODUCT=403/6001/600\0";

} // namespace

namespace {

// Whether a file written now shows a later change time than the link at `link` (written again
// and again at `scratch` until it does, for at most 10 s).
bool changeTimeClockPassed(const QString& link, const QString& scratch)
{
    struct stat old {};
    if (::lstat(QFile::encodeName(link).constData(), &old) != 0)
        return false;
    const auto later = [&old](const struct stat& now) {
        return now.st_ctim.tv_sec > old.st_ctim.tv_sec ||
               (now.st_ctim.tv_sec == old.st_ctim.tv_sec && now.st_ctim.tv_nsec > old.st_ctim.tv_nsec);
    };
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        QFile file(scratch);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append) || file.write("x", 1) != 1)
            return false;
        file.close();
        struct stat now {};
        if (::stat(QFile::encodeName(scratch).constData(), &now) == 0 && later(now))
            return true;
    }
    return false;
}

} // namespace

class TestPortWatcher : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void deviceEvents_data();
    void deviceEvents();
    void systemMonitorOpensWhereTheSystemHasOne();
    void mappedLinkComingAndGoing();
    void folderMadeLaterIsWatchedWhenItAppears();
    void deviceIdentityTellsAnotherDevice();
};

void TestPortWatcher::deviceEvents_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("announced");
    QTest::newRow("usb serial adapter plugged in") << uevent("add", UsbSerialPath, "tty", UsbSerialFields) << true;
    QTest::newRow("usb serial adapter pulled out") << uevent("remove", UsbSerialPath, "tty", UsbSerialFields) << true;
    QTest::newRow("tty renamed") << uevent("move", UsbSerialPath, "tty", UsbSerialFields) << true;
    QTest::newRow("tty settings changed") << uevent("change", UsbSerialPath, "tty", UsbSerialFields) << false;
    QTest::newRow("usb interface, not a port")
        << uevent("add", "/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0", "usb",
                  QByteArray(UsbInterfaceText, sizeof UsbInterfaceText - 1))
        << false;
}

void TestPortWatcher::deviceEvents()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, announced);
    QTemporaryDir dir;
    auto source = std::make_unique<UeventSource>();
    UeventSource* events = source.get();
    PortWatcher watcher(PortMap(testports::isolatedMap(dir.path())), std::move(source));
    QVERIFY(watcher.hasDeviceEvents());
    QSignalSpy changed(&watcher, &PortWatcher::portsChanged);

    QVERIFY(events->send(text));
    QTRY_COMPARE(events->received(), 1);
    // The signal is queued behind the read: one more pass delivers it, if there is one.
    QCoreApplication::processEvents();
    QCOMPARE(changed.count(), announced ? 1 : 0);
}

void TestPortWatcher::systemMonitorOpensWhereTheSystemHasOne()
{
    const std::unique_ptr<DeviceEventSource> monitor = systemDeviceEvents();
    if (!monitor)
        QSKIP("this machine gives no udev monitor (built without libudev, or netlink refused)");
    // What the event loop watches is the kernel's device announcements: a netlink socket, open
    // and not blocking, so a read with nothing pending returns at once instead of freezing the window.
    const int descriptor = monitor->descriptor();
    int domain = -1;
    socklen_t size = sizeof domain;
    QCOMPARE(::getsockopt(descriptor, SOL_SOCKET, SO_DOMAIN, &domain, &size), 0);
    QCOMPARE(domain, AF_NETLINK);
    const int flags = ::fcntl(descriptor, F_GETFL);
    QVERIFY(flags != -1 && (flags & O_NONBLOCK) != 0);
    // Whatever the machine has pending reads as events with an action, then reading stops.
    while (const std::optional<DeviceEvent> event = monitor->receive())
        QVERIFY(!event->action.isEmpty());
}

void TestPortWatcher::mappedLinkComingAndGoing()
{
    QTemporaryDir dir;
    QTemporaryDir devices;
    const QString link = devices.filePath(QStringLiteral("board"));
    PortWatcher watcher(PortMap(testports::isolatedMap(dir.path(), {{5, link}})), std::unique_ptr<DeviceEventSource>());
    QVERIFY(!watcher.hasDeviceEvents());
    QVERIFY(watcher.watchedFolders().contains(devices.path()));
    QSignalSpy changed(&watcher, &PortWatcher::portsChanged);

    QVERIFY(QFile::link(QStringLiteral("/dev/null"), link));
    QVERIFY(changed.wait(5000));
    const int afterComing = changed.count();
    QVERIFY(QFile::remove(link));
    QTRY_VERIFY(changed.count() > afterComing);
}

void TestPortWatcher::folderMadeLaterIsWatchedWhenItAppears()
{
    QTemporaryDir dir;
    const QString byId = dir.filePath(QStringLiteral("serial/by-id"));
    const QString link = byId + QStringLiteral("/usb-FTDI_FT232R_A12345-if00-port0");
    PortWatcher watcher(PortMap({{7, link}}), std::unique_ptr<DeviceEventSource>());
    QVERIFY(watcher.watchedFolders().contains(dir.path()));
    QSignalSpy changed(&watcher, &PortWatcher::portsChanged);

    QVERIFY(QDir().mkpath(byId));
    QTRY_VERIFY(watcher.watchedFolders().contains(byId));
    const int beforeLink = changed.count();
    QVERIFY(QFile::link(QStringLiteral("/dev/null"), link));
    QTRY_VERIFY(changed.count() > beforeLink);
}

// Regular files stand in for device nodes: what is compared is the same.
void TestPortWatcher::deviceIdentityTellsAnotherDevice()
{
    QTemporaryDir dir;
    const QString device = dir.filePath(QStringLiteral("ttyUSB0"));
    const QString other = dir.filePath(QStringLiteral("ttyUSB1"));
    const QString link = dir.filePath(QStringLiteral("by-id-board"));
    for (const QString& path : {device, other}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QVERIFY(QFile::link(device, link));
    const QByteArray first = deviceIdentity(link);
    QVERIFY(!first.isEmpty());
    QCOMPARE(deviceIdentity(link), first);

    // udev setting the node's mode again leaves it the same device.
    QVERIFY(QFile::setPermissions(device, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QCOMPARE(deviceIdentity(link), first);

    // The link made anew to the same node: a board that went and came. Unplugging and plugging in
    // again takes far longer than one tick of the file system's change-time clock; made within the
    // same tick, a link could get the freed inode and the same change time. So the new link is made
    // once a file written now shows a later change time than the old link's.
    QVERIFY(changeTimeClockPassed(link, dir.filePath(QStringLiteral("tick"))));
    QVERIFY(QFile::remove(link));
    QVERIFY(QFile::link(device, link));
    const QByteArray remade = deviceIdentity(link);
    QVERIFY(remade != first);

    // The same name leading to another node.
    QVERIFY(QFile::remove(link));
    QVERIFY(QFile::link(other, link));
    QVERIFY(deviceIdentity(link) != remade);
    QVERIFY(deviceIdentity(device) != deviceIdentity(other));

    QVERIFY(QFile::remove(link));
    QVERIFY(deviceIdentity(link).isEmpty());
    QVERIFY(deviceIdentity(QString()).isEmpty());
}

QTEST_GUILESS_MAIN(TestPortWatcher)
#include "tst_portwatcher.moc"
