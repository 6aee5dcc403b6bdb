#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace bl4410 {

// A program that has a port's device open, or holds its lock.
struct PortHolder {
    qint64 pid = 0;
    QString name; // the program's name as the system knows it

    // "NAME (PID)"
    [[nodiscard]] QString text() const;
};

// Another process that has the device open right now (Linux: a descriptor of it under
// /proc/PID/fd), or nothing. Processes this user may not look into are not seen; the process that
// holds a pseudo-terminal's master (a simulated board, a serial server) is its far end, not a
// reader. A program reading the port takes the board's answers, so a silent board behind it says
// nothing.
[[nodiscard]] std::optional<PortHolder> otherProcessHolding(const QString& devicePath);

// The port's lock across programs: while one program holds it, no other bl4410 program opens or
// watches the port. Within one program it is shared by the opens (which keep each other out
// themselves) and at most one watcher (an auto-mode slot, which holds it between its looks and
// runs); a second watcher is refused as another program would be. It is let go when the last
// holder in the program lets go, or the program ends.
// A lock is named by a path: a port is locked under the path its name maps to and under the device
// that path leads to, so a program naming the port by its link and one naming the device meet.
class PortLock {
public:
    // `key` is taken as it stands (see keyOf()). `watcher`: who watches the port for as long as
    // this lock lives; none for an open.
    explicit PortLock(QString key, const void* watcher = nullptr);
    ~PortLock();
    PortLock(const PortLock&) = delete;
    PortLock& operator=(const PortLock&) = delete;

    [[nodiscard]] bool held() const { return m_held; }
    // Who holds it, when this program could not take it.
    [[nodiscard]] const std::optional<PortHolder>& holder() const { return m_holder; }
    [[nodiscard]] const QString& key() const { return m_key; }

    // The keys a mapped path locks under: the path, and the device it leads to when that is
    // another path and is there.
    [[nodiscard]] static QStringList keysOf(const QString& devicePath);

private:
    QString m_key;
    const void* m_watcher = nullptr;
    bool m_held = false;
    std::optional<PortHolder> m_holder;
};

} // namespace bl4410
