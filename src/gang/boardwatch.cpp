#include "boardwatch.h"

#include "production/boardprobe.h"
#include "serial/operatorstation.h"
#include "serial/anyportcontroller.h"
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
    QuietStationView view;
    OperatorStation station(std::make_unique<AnyPortController>(m_map), m_map, m_entryGuard, &view);
    if (!station.openPort(m_port)) {
        // Only a device that is not there says the board has gone; a port held by another window
        // or program says nothing about the board.
        const std::optional<Failure>& failure = station.portFailure();
        const bool gone = failure && (failure->kind == FailureKind::NoDevice || failure->kind == FailureKind::UnknownPort);
        m_look = gone ? PortLook::PortGone : PortLook::Unknown;
        return;
    }
    const bool answered = probeBoard(station).state != BoardState::NoAnswer;
    // A line lost under the probe is told by the next look, which finds the port gone or back.
    if (station.portFailure())
        m_look = PortLook::Unknown;
    else
        m_look = answered ? PortLook::Answered : PortLook::Silent;
}

} // namespace bl4410
