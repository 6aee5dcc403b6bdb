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
    // What stood behind the port's name as the look began and as it ended (deviceIdentity()):
    // different when the device went and came during the look.
    [[nodiscard]] const QByteArray& identityBefore() const { return m_identityBefore; }
    [[nodiscard]] const QByteArray& identityAfter() const { return m_identityAfter; }
    // For PortLook::InUse: "COM5 is in use by NAME (PID)", naming the program that has it.
    [[nodiscard]] const QString& holder() const { return m_holder; }

protected:
    void work() override;

private:
    void lookAtPort(const QString& device);

private:
    const int m_slot;
    const QString m_port;
    const PortMap m_map;
    const QByteArray m_entryGuard;
    PortLook m_look = PortLook::Unknown;
    QByteArray m_identityBefore;
    QByteArray m_identityAfter;
    QString m_holder;
};

} // namespace bl4410
