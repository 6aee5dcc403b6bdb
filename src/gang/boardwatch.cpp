#include "boardwatch.h"

#include "production/boardprobe.h"
#include "serial/anyportcontroller.h"
#include "serial/operatorstation.h"
#include "serial/portholders.h"
#include "serial/portwatcher.h"
#include "serial/qtportcontroller.h"
#include "serial/quietstationview.h"

namespace bl4410 {

BoardWatch::BoardWatch(int slot, QString port, PortMap map, QByteArray entryGuard, QObject* parent)
    : StationThread(parent)
    , m_slot(slot)
    , m_port(std::move(port))
    , m_map(std::move(map))
    , m_entryGuard(std::move(entryGuard))
{
}

void BoardWatch::work()
{
    const QString device = m_map.devicePath(m_port).value_or(QString());
    m_identityBefore = deviceIdentity(device);
    lookAtPort(device);
    m_identityAfter = deviceIdentity(device);
}

void BoardWatch::lookAtPort(const QString& device)
{
    // A program reading the port would take the probe's answer: its silence says nothing.
    const auto inUse = [&] {
        if (const std::optional<PortHolder> holder = otherProcessHolding(device)) {
            m_look = PortLook::InUse;
            m_holder = QStringLiteral("%1 is in use by %2").arg(m_port, holder->text());
            return true;
        }
        return false;
    };
    if (inUse())
        return;
    QuietStationView view;
    OperatorStation station(std::make_unique<AnyPortController>(m_map), m_map, m_entryGuard, &view);
    if (!station.openPort(m_port)) {
        // Only a device that is not there says the board has gone; a port held by another window
        // or program says nothing about the board.
        const std::optional<Failure>& failure = station.portFailure();
        const bool gone =
            failure && (failure->kind == FailureKind::NoDevice || failure->kind == FailureKind::UnknownPort);
        m_look = gone ? PortLook::PortGone : PortLook::Unknown;
        if (!gone && !inUse() && failure && failure->code == QtPortController::PortLockedCode) {
            // Another bl4410 program holds the port's lock: the failure names it.
            m_look = PortLook::InUse;
            m_holder = failure->description;
        }
        return;
    }
    const bool answered = probeBoard(station).state != BoardState::NoAnswer;
    // A line lost under the probe is told by the next look, which finds the port gone or back.
    if (station.portFailure())
        m_look = PortLook::Unknown;
    else if (answered)
        m_look = PortLook::Answered;
    else if (!inUse())
        m_look = PortLook::Silent;
}

} // namespace bl4410
