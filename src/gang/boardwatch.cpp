#include "boardwatch.h"

#include "serial/boardprobe.h"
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
    if (!station.openPort(m_port))
        return;
    m_present = probeBoard(station).state != BoardState::NoAnswer;
}

} // namespace bl4410
