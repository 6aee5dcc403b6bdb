#pragma once

#include "gang/boardpresence.h"
#include "serial/portmap.h"
#include "serial/stationthread.h"

#include <QByteArray>
#include <QString>

namespace bl4410 {

// One look at a slot's port for auto mode, on a station thread of its own so the window never
// waits: the port opened and a board asked with the probe (which changes nothing on the board).
class BoardWatch : public StationThread {
    Q_OBJECT
public:
    BoardWatch(int slot, QString port, PortMap map, QByteArray entryGuard, QObject* parent = nullptr);

    [[nodiscard]] int slot() const { return m_slot; }
    // Valid once the thread has finished.
    [[nodiscard]] PortLook look() const { return m_look; }

protected:
    void work() override;

private:
    const int m_slot;
    const QString m_port;
    const PortMap m_map;
    const QByteArray m_entryGuard;
    PortLook m_look = PortLook::Unknown;
};

} // namespace bl4410
