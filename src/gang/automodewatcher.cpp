#include "automodewatcher.h"

#include "core/networkaddress.h"

#include <algorithm>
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
    for (int slot = 1; slot <= static_cast<int>(m_slots.size()); ++slot) {
        Slot& s = m_slots.at(slot - 1);
        s.presence.reset();
        s.identity.reset();
        s.wentMeanwhile = false;
        if (!on)
            release(s);
        setInUse(slot, QString());
    }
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
    for (Slot& slot : m_slots)
        release(slot);
}

void AutoModeWatcher::release(Slot& slot)
{
    slot.locks.clear();
}

bool AutoModeWatcher::lockPort(int slot, const QString& port)
{
    Slot& s = m_slots.at(slot - 1);
    const QString device = m_map.devicePath(port).value_or(QString());
    // A network port has no device here to lock; a name mapped to nothing has nothing to keep.
    if (device.isEmpty() || looksLikeNetworkUrl(device)) {
        release(s);
        return true;
    }
    // The mapped path is held from the first look on; the device it leads to, while it is there.
    const QStringList keys = PortLock::keysOf(device);
    std::vector<std::unique_ptr<PortLock>> kept;
    for (const QString& key : keys) {
        const auto held =
            std::find_if(s.locks.begin(), s.locks.end(), [&](const auto& lock) { return lock && lock->key() == key; });
        if (held != s.locks.end()) {
            kept.push_back(std::move(*held));
            continue;
        }
        auto lock = std::make_unique<PortLock>(key, &s);
        if (!lock->held()) {
            release(s);
            setInUse(slot,
                     QStringLiteral("%1 is in use by %2").arg(port, lock->holder().value_or(PortHolder{}).text()));
            return false;
        }
        kept.push_back(std::move(lock));
    }
    s.locks = std::move(kept);
    return true;
}

void AutoModeWatcher::setInUse(int slot, const QString& text)
{
    Slot& s = m_slots.at(slot - 1);
    if (s.inUse == text)
        return;
    s.inUse = text;
    Q_EMIT portInUse(slot, text);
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
    Slot& s = m_slots.at(slot - 1);
    s.presence.reset();
    s.identity.reset();
    s.wentMeanwhile = false;
    release(s);
    setInUse(slot, QString());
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
        if (port.isEmpty())
            release(s);
        if (m_slotInfo.running(slot) || s.watch || port.isEmpty())
            continue;
        if (!lockPort(slot, port))
            continue;
        s.watch = std::make_unique<BoardWatch>(slot, port, m_map, m_entryGuard);
        connect(s.watch.get(), &QThread::finished, this, [this, slot] { lookDone(slot); });
        s.watch->start();
    }
    // Slots no longer in use watch nothing.
    for (int slot = m_slotInfo.count() + 1; slot <= static_cast<int>(m_slots.size()); ++slot)
        release(m_slots.at(slot - 1));
}

void AutoModeWatcher::lookDone(int slot)
{
    Slot& s = m_slots.at(slot - 1);
    if (!s.watch)
        return;
    s.watch->wait();
    const PortLook portLook = s.watch->look();
    // The device behind the name went at some moment since the last look: as the look began, during
    // it, or as the port watcher saw. The board there now is another, whatever the look found.
    const QByteArray before = s.watch->identityBefore();
    const bool wentMeanwhile = std::exchange(s.wentMeanwhile, false) || (s.identity && *s.identity != before) ||
                               before != s.watch->identityAfter();
    s.identity = s.watch->identityAfter();
    setInUse(slot, portLook == PortLook::InUse ? s.watch->holder() : QString());
    s.watch.reset();
    const BoardPresence::Change change = s.presence.look(portLook, wentMeanwhile);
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
        const bool went = swapped.contains(port) || !present.contains(port);
        // A look under way may have seen the board before it went, or the new one: either way
        // what it found is taken as the new board's.
        if (went)
            s.wentMeanwhile = true;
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
