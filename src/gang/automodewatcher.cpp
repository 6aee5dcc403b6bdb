#include "automodewatcher.h"

#include <utility>

namespace bl4410 {

AutoModeWatcher::AutoModeWatcher(int maxSlots, AutoModeSlots slotInfo, PortMap map, QByteArray entryGuard, int pollMs)
    : m_slotInfo(std::move(slotInfo))
    , m_map(std::move(map))
    , m_entryGuard(std::move(entryGuard))
    , m_slots(static_cast<size_t>(maxSlots))
{
    connect(&m_timer, &QTimer::timeout, this, &AutoModeWatcher::look);
    m_timer.setInterval(pollMs);
}

AutoModeWatcher::~AutoModeWatcher()
{
    m_timer.stop();
    for (Slot& slot : m_slots) {
        if (slot.watch)
            slot.watch->wait();
    }
}

void AutoModeWatcher::setOn(bool on)
{
    for (Slot& slot : m_slots)
        slot.presence.reset();
    m_on = on;
    if (on && !m_ended) {
        m_timer.start();
        look();
    } else {
        m_timer.stop();
    }
}

void AutoModeWatcher::end()
{
    m_ended = true;
    m_timer.stop();
}

bool AutoModeWatcher::looking(int slot) const
{
    return static_cast<bool>(m_slots.at(slot - 1).watch);
}

void AutoModeWatcher::programmed(int slot)
{
    m_slots.at(slot - 1).presence.programmed();
}

void AutoModeWatcher::notReached(int slot)
{
    m_slots.at(slot - 1).presence.notReached();
}

void AutoModeWatcher::forget(int slot)
{
    m_slots.at(slot - 1).presence.reset();
}

// Each slot with a port and no run gets one look at a time; what a look finds is handled in
// lookDone().
void AutoModeWatcher::look()
{
    if (!m_on || m_ended)
        return;
    for (int slot = 1; slot <= m_slotInfo.count(); ++slot) {
        Slot& s = m_slots.at(slot - 1);
        const QString port = m_slotInfo.port(slot);
        if (m_slotInfo.running(slot) || s.watch || port.isEmpty())
            continue;
        s.watch = std::make_unique<BoardWatch>(slot, port, m_map, m_entryGuard);
        connect(s.watch.get(), &QThread::finished, this, [this, slot] { lookDone(slot); });
        s.watch->start();
    }
}

void AutoModeWatcher::lookDone(int slot)
{
    Slot& s = m_slots.at(slot - 1);
    if (!s.watch)
        return;
    s.watch->wait();
    const PortLook portLook = s.watch->look();
    s.watch.reset();
    const BoardPresence::Change change = s.presence.look(portLook);
    if (m_on && !m_slotInfo.running(slot))
        tell(slot, change);
    Q_EMIT boardLooked(slot, s.presence.present());
    if (std::exchange(s.lookAgain, false))
        look();
}

// Boards already there when auto mode was turned on are not programmed again; a board that comes
// (or answers again after it had gone) is. A result stays until its board goes away.
void AutoModeWatcher::tell(int slot, BoardPresence::Change change)
{
    if (change == BoardPresence::Change::Came)
        Q_EMIT boardCame(slot);
    else if (change == BoardPresence::Change::Went)
        Q_EMIT boardWent(slot);
}

void AutoModeWatcher::portsChanged(const QStringList& present, const QStringList& swapped)
{
    if (!m_on)
        return;
    for (int slot = 1; slot <= m_slotInfo.count(); ++slot) {
        Slot& s = m_slots.at(slot - 1);
        const QString port = m_slotInfo.port(slot);
        if (m_slotInfo.running(slot) || port.isEmpty())
            continue;
        if (swapped.contains(port))
            tell(slot, s.presence.look(PortLook::PortGone));
        if (s.watch)
            s.lookAgain = true;
        else if (!present.contains(port))
            tell(slot, s.presence.look(PortLook::PortGone));
    }
    look();
}

} // namespace bl4410
