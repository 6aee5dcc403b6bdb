#include "operatorstation.h"

#include "core/controlchars.h"
#include "core/networkaddress.h"
#include "core/wait.h"
#include "programming/responsewait.h"
#include "protocol/extractresponse.h"
#include "protocol/frames.h"
#include "protocol/receivebuffer.h"
#include "serial/qtportcontroller.h"
#include "serial/quietstationview.h"

#include <QFileInfo>
#include <QSerialPortInfo>

#include <algorithm>

namespace bl4410 {

namespace {

const QString ScanSettings = QStringLiteral("19200,n,8,1");
const QString WorkingSettings = QStringLiteral("115200,n,8,1");
constexpr int FirstPortNumber = 1;
constexpr int LastPortNumber = 199;
const QByteArray StartMarker(1, ResponseStart);
const QByteArray EndMarker(1, LineEnd);

// Stands in for a window that has gone away, so a run that is still unwinding touches nothing.
QuietStationView& detachedView()
{
    static QuietStationView view;
    return view;
}

QString permissionHint(const QString& devicePath)
{
    const QFileInfo device(devicePath);
    const QString group = device.group();
    // Joining the device's group (dialout, uucp) is the usual cure; joining root, or a group with
    // no name, would grant far more than serial access, so that is left to an administrator.
    if (group.isEmpty() || device.groupId() == 0)
        return QStringLiteral("%1 exists but cannot be opened: permission denied. Its permissions need an "
                              "administrator: a udev rule that lets your user open it.")
            .arg(devicePath);
    return QStringLiteral("%1 exists but cannot be opened: permission denied. Add your user to the group "
                          "that owns it (sudo usermod -aG %2 $USER) and log in again.")
        .arg(devicePath, group);
}

bool devicePresent(const QString& device)
{
#ifdef Q_OS_WIN
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    return std::any_of(ports.begin(), ports.end(), [&](const QSerialPortInfo& info) {
        return info.portName() == device || info.systemLocation() == device;
    });
#else
    // A dangling link (a simulated board that has ended) is not there.
    return QFileInfo::exists(device);
#endif
}

} // namespace

QList<PortEntry> refreshedPorts(const PortMap& map, const QList<PortEntry>& listed, QStringList& present)
{
    QList<PortEntry> ports;
    QStringList now;
    QtPortController trial(map);
    for (int number = FirstPortNumber; number <= LastPortNumber; ++number) {
        const QString name = PortMap::comName(number);
        const std::optional<QString> device = map.devicePath(name);
        // A network port is listed as mapped, as the scan lists it: no device comes or goes.
        if (device && looksLikeNetworkUrl(*device)) {
            ports << PortEntry{name, *device, map.description(*device)};
            continue;
        }
        if (!device || !devicePresent(*device))
            continue;
        now << name;
        const auto known = std::find_if(listed.begin(), listed.end(), [&](const PortEntry& entry) {
            return entry.name == name && entry.devicePath == *device;
        });
        if (known != listed.end()) {
            ports << *known;
            continue;
        }
        if (present.contains(name))
            continue;
        const bool opens = !trial.open(name, ScanSettings);
        trial.close();
        if (opens)
            ports << PortEntry{name, *device, map.description(*device)};
    }
    present = now;
    return ports;
}

OperatorStation::OperatorStation(std::unique_ptr<PortController> port, PortMap map, QByteArray entryGuard,
                                 StationView* view, QObject* parent)
    : QObject(parent)
    , m_port(std::move(port))
    , m_map(std::move(map))
    , m_view(view ? view : &detachedView())
    , m_run(*this, *m_view, std::move(entryGuard))
{
    connect(m_port.get(), &PortController::received, this, &OperatorStation::receiveHandler);
}

OperatorStation::~OperatorStation()
{
    m_port->close();
}

void OperatorStation::portScan()
{
    m_view->showScanning(true);
    processPendingEvents();
    QList<PortEntry> found;
    QList<UnopenedPort> unopened;
    QStringList hints;
    for (int number = FirstPortNumber; number <= LastPortNumber; ++number) {
        const QString name = PortMap::comName(number);
        const QString target = m_map.devicePath(name).value_or(QString());
        // A network port is listed as mapped, without connecting: a scan that waited on every
        // server out of reach would take seconds each, and would reset each server's line.
        if (looksLikeNetworkUrl(target)) {
            found.append(PortEntry{name, target, m_map.description(target)});
            continue;
        }
        m_port->close();
        const std::optional<Failure> failure = m_port->open(name, ScanSettings);
        m_port->close();
        const QString device = m_map.devicePath(name).value_or(QString());
        if (!failure)
            found.append(PortEntry{name, device, m_map.description(device)});
        else if (!device.isEmpty() && QFileInfo::exists(device))
            unopened.append(UnopenedPort{PortEntry{name, device, m_map.description(device)}, *failure});
        else if (m_map.refusal(name))
            unopened.append(UnopenedPort{PortEntry{name, QStringLiteral("(refused)"), {}}, *failure});
        if (failure && QtPortController::isPermissionFailure(*failure))
            hints.append(permissionHint(device));
        processPendingEvents();
    }
    m_view->showScanning(false);
    m_port->close();
    m_ports = found;
    m_unopened = unopened;
    m_presentNames.clear();
    for (const PortEntry& entry : found)
        m_presentNames << entry.name;
    for (const UnopenedPort& entry : unopened)
        m_presentNames << entry.port.name;
    m_view->showPortList(m_ports);
    m_view->showPortHint(hints.join(QLatin1Char('\n')));
    setPortSelection(0);
}

void OperatorStation::portSelected(int entry)
{
    // A verdict belongs to the board on one port: another port's board has none yet. ("Select",
    // or a lost port, brings no other board: the last verdict stays.)
    const QString chosen = entry > 0 && entry <= m_ports.size() ? m_ports.at(entry - 1).name : QString();
    if (!chosen.isEmpty() && (!portopen || chosen != m_openName))
        m_view->clearRunEnd();
    if (entry <= 0 || entry > m_ports.size()) {
        if (portopen) {
            m_port->close();
            portopen = false;
        }
        return;
    }
    openPort(m_ports.at(entry - 1).name);
}

bool OperatorStation::openPort(const QString& name)
{
    m_port->close();
    std::optional<Failure> failure = m_port->open(name, WorkingSettings);
    if (!failure)
        failure = m_port->postOpen1();
    if (!failure)
        failure = m_port->postOpen2();
    if (!failure) {
        portopen = true;
        m_openName = name;
        m_portLostAt.reset();
        m_portFailure.reset();
        return true;
    }
    m_portFailure = failure;
    m_view->alert(QStringLiteral("PortSelect error"), QString(), 2, *failure);
    m_port->close();
    portopen = false;
    setPortSelection(0);
    return false;
}

void OperatorStation::refreshPorts()
{
    QList<PortEntry> ports = refreshedPorts(m_map, m_ports, m_presentNames);
    const auto isOpenPort = [this](const PortEntry& entry) { return entry.name == m_openName; };
    if (portopen && std::none_of(ports.begin(), ports.end(), isOpenPort)) {
        const auto known = std::find_if(m_ports.begin(), m_ports.end(), isOpenPort);
        const PortEntry entry = known != m_ports.end() ? *known : PortEntry{m_openName, m_port->devicePath(), {}};
        const std::optional<int> number = PortMap::portNumber(entry.name);
        const auto after = std::find_if(ports.begin(), ports.end(), [&](const PortEntry& e) {
            return number && PortMap::portNumber(e.name).value_or(0) > *number;
        });
        ports.insert(after, entry);
    }
    const auto sameEntry = [](const PortEntry& a, const PortEntry& b) {
        return a.name == b.name && a.devicePath == b.devicePath;
    };
    // The watch is coarse; a list that has not changed is left as the operator sees it.
    if (std::equal(ports.begin(), ports.end(), m_ports.begin(), m_ports.end(), sameEntry))
        return;
    m_ports = ports;
    m_view->showPortList(m_ports);
    const auto chosen = std::find_if(m_ports.begin(), m_ports.end(), isOpenPort);
    // Shown only: with no port open, "Select" needs no handling, and an open port stays as it is.
    m_view->showPortSelection(portopen ? int(chosen - m_ports.begin()) + 1 : 0);
}

void OperatorStation::setPortSelection(int entry)
{
    m_view->showPortSelection(entry);
    portSelected(entry);
}

void OperatorStation::portListKey(int key)
{
    if (key == CR)
        portScan();
}

void OperatorStation::comWrite(const QByteArray& frame, int waitHundredths)
{
    if (!portopen || m_abandoned)
        return;
    m_display.transmitted = shownFrame(frame);
    m_view->showTransmitted(m_display.transmitted);
    if (const std::optional<Failure> failure = m_port->write(frame)) {
        serialFailure(QStringLiteral("ComWrite error"), *failure);
        return;
    }
    if (waitHundredths > 0)
        Delay(waitHundredths);
}

void OperatorStation::receiveHandler()
{
    if (!portopen)
        return; // nothing is expected on a port no one has chosen
    QByteArray data;
    if (const std::optional<Failure> failure = m_port->read(data)) {
        serialFailure(QStringLiteral("PortController error"), *failure);
        return;
    }
    rxbuffer += data;
    boundReceiveBuffer(rxbuffer);
    process(255, {});
}

void OperatorStation::serialFailure(const QString& title, const Failure& failure)
{
    // Taken before the alert: a run's program time ends here, not when the operator closes it.
    if (portopen)
        m_portLostAt = Clock::now();
    m_portFailure = failure;
    m_view->alert(title, QString(), 2, failure);
    setPortSelection(0);
    m_port->close();
    portopen = false;
}

void OperatorStation::process(int index, const QByteArray& /*datain*/)
{
    const bool quiet = !m_view->showProgressChecked();
    if (!quiet && index != 255)
        return;
    // Every complete response of the piece is taken and the last one stays the answer, so a
    // second answer in one read never waits for the next read. An empty one ("!" then CR, as
    // line noise makes) is passed over: it neither ends the loop nor replaces an answer.
    // The last call meets no complete response and only trims what waits for its CR.
    bool more = true;
    while (more) {
        more = holdsCompleteResponse(rxbuffer);
        const QByteArray response = ExtractResponse(StartMarker, EndMarker, rxbuffer);
        if (response.isEmpty())
            continue;
        lastresponse = response;
        if (quiet)
            continue; // nothing is shown
        m_display.received = QStringLiteral("!") + QString::fromLatin1(response) + QStringLiteral("[cr]");
        m_view->showReceived(m_display.received);
        if (const std::optional<DecodedResponse> decoded = decodeResponse(response)) {
            m_display.code = decoded->code;
            m_display.colour = decoded->colour;
            m_display.explanation = decoded->explanation;
            m_view->showResponseCode(m_display.code, m_display.colour, m_display.explanation);
        }
    }
}

void OperatorStation::reset_responses()
{
    m_display.code = QStringLiteral("-");
    m_display.colour = ClearedWhite;
    m_display.explanation = QStringLiteral("---");
    m_display.received.clear();
    m_display.transmitted.clear();
    showDisplay();
    processPendingEvents();
}

void OperatorStation::showDisplay()
{
    m_view->showResponseCode(m_display.code, m_display.colour, m_display.explanation);
    m_view->showReceived(m_display.received);
    m_view->showTransmitted(m_display.transmitted);
}

void OperatorStation::abandon()
{
    m_abandoned = true;
    stopflag = true;
    m_view = &detachedView();
    m_run.abandon();
}

ResponseWaitResult OperatorStation::sendAndWait(const QByteArray& frame, std::chrono::milliseconds limit,
                                                const std::function<bool()>& answered)
{
    return responseWait([&] { comWrite(frame, 0); }, limit, answered, lastresponse, stopflag, m_now);
}

QByteArray OperatorStation::ask(const QByteArray& frame, std::chrono::milliseconds limit)
{
    reset_responses();
    stopflag = false;
    (void)sendAndWait(frame, limit, [this] { return !lastresponse.isEmpty(); });
    return lastresponse;
}

void OperatorStation::closePort()
{
    m_port->close();
    portopen = false;
}

} // namespace bl4410
