#pragma once

#include "gang/boardpresence.h"
#include "gang/boardwatch.h"
#include "serial/portholders.h"
#include "serial/portmap.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace bl4410 {

// What auto mode needs to know of the window's slots (numbered from 1).
struct AutoModeSlots {
    std::function<int()> count;            // the slots in use
    std::function<QString(int slot)> port; // the slot's port; empty: none
    std::function<bool(int slot)> running; // a run is under way on the slot
};

// Auto mode: looks at each idle slot's port now and then (and at once when ports come or go), one
// look at a time per slot on a thread of its own, and tells when a board came (to be programmed)
// or went (its result is cleared). While it watches a port it holds the port's lock, so another
// bl4410 program neither watches nor programs it; a port another program holds or has open is
// waited for, never taken for an empty one.
class AutoModeWatcher : public QObject {
    Q_OBJECT
public:
    AutoModeWatcher(int maxSlots, AutoModeSlots slotInfo, PortMap map, QByteArray entryGuard, int pollMs);
    // Waits for the looks under way; they end by themselves.
    ~AutoModeWatcher() override;

    // Turning it either way forgets what was seen: boards already there are not programmed.
    void setOn(bool on);
    [[nodiscard]] bool isOn() const { return m_on; }
    // No look starts any more.
    void end();
    // No looks come at the poll's pace (ports that come or go still bring one).
    void stopPolling() { m_timer.stop(); }
    [[nodiscard]] bool looking(int slot) const;
    // The slot's board was programmed (a run reached it).
    void programmed(int slot);
    // A run could not open the port: its board is still to be programmed.
    void notReached(int slot);
    // The slot's port changed: what was seen was another board.
    void forget(int slot);
    // The ports there now: a slot whose port has gone counts its board as gone, so the board that
    // comes next on it is programmed as new; the others are looked at now, not at the next poll.
    // `swapped` are ports there now whose device went and came since the last change: their
    // boards are gone too, and the boards there now are new.
    void portsChanged(const QStringList& present, const QStringList& swapped = {});

Q_SIGNALS:
    void boardCame(int slot);
    void boardWent(int slot);
    // A look at the slot's port found a board answering, or none.
    void boardLooked(int slot, bool present);
    // Another program has the slot's port ("COM5 is in use by NAME (PID)"): the slot waits, its
    // board neither gone nor come. Empty when the port is free again.
    void portInUse(int slot, const QString& text);

private:
    struct Slot {
        BoardPresence presence;            // whether the board is there
        std::unique_ptr<BoardWatch> watch; // a look under way
        bool lookAgain = false;            // a port came or went during that look
        // What stood behind the port's name as the last look ended; none before the first look.
        std::optional<QByteArray> identity;
        bool wentMeanwhile = false;                   // the port was seen going (or swapped) since the last look
        std::vector<std::unique_ptr<PortLock>> locks; // held for as long as the slot watches its port
        QString inUse;                                // what portInUse last said
    };

    void look();
    // Takes (or keeps) the lock of the slot's port; false when another program holds it.
    bool lockPort(int slot, const QString& port);
    void release(Slot& slot);
    void setInUse(int slot, const QString& text);
    void lookDone(int slot);
    void tell(int slot, BoardPresence::Change change);

    AutoModeSlots m_slotInfo;
    PortMap m_map;
    QByteArray m_entryGuard;
    std::vector<Slot> m_slots;
    QTimer m_timer;
    bool m_on = false;
    bool m_ended = false;
};

} // namespace bl4410
