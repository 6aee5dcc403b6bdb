#pragma once

#include "core/failure.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace bl4410 {

// A raw pseudo-terminal whose slave end is published as a symlink. The board keeps its own slave
// descriptor open, so a host that closes its port never leaves the master reading EIO.
class PseudoTerminal {
public:
    PseudoTerminal() = default;
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    // Opens the pair, sets the slave raw (8 bits, no echo, no line editing) and makes the master
    // non-blocking.
    [[nodiscard]] std::optional<Failure> open();
    // Points `path` at the slave, replacing an old symlink there; refuses any other file.
    [[nodiscard]] std::optional<Failure> link(const QString& path);
    // Removes the symlink if it still points at this terminal.
    void unlink();
    // Both ends: a host holding the slave sees its device vanish.
    void close();

    [[nodiscard]] int master() const { return m_master; }
    [[nodiscard]] const QString& devicePath() const { return m_devicePath; }
    // The line settings the host has set on its end, as "115200 8N1"; empty when they cannot be read.
    // A pseudo-terminal keeps the rate and stop bits a host sets; it refuses other data sizes and parity.
    [[nodiscard]] QByteArray lineSettings() const;
    // Bytes written to the master that the host has not read yet.
    [[nodiscard]] int unreadByHost() const;

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_devicePath;
    QString m_linkPath;
};

} // namespace bl4410
