#pragma once

#include "core/appconfig.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace bl4410 {

// Turns the port names the operator sees ("COM<n>", n from 1 to 199 without leading zeros) into
// device paths. On Linux a fixed table covers COM1-COM96 (ttyS, ttyUSB, ttyACM, 32 of each);
// `COM<n> = path` lines of bl4410.conf override it and may map any number up to 199. On Windows
// COM<n> is the system's own port. A name that already is a device path ("/...") or a network URL
// ("rfc2217://HOST:PORT", "tcp://HOST:PORT") passes through, so the command line can name any port;
// bl4410.conf may map a COM<n> to such a URL too. A COM<n> whose bl4410.conf line was refused maps to
// nothing, not to the fixed table: the device there is not the one the operator named.
class PortMap {
public:
    static constexpr int FirstPortNumber = FirstComNumber;
    static constexpr int LastPortNumber = LastComNumber;

    explicit PortMap(QMap<int, QString> overrides = {}, QMap<int, QString> refused = {});
    // The mappings of bl4410.conf, with the ports whose lines it refused.
    explicit PortMap(const AppConfig& config);

    // Nothing for a malformed name or a number no table or override maps.
    [[nodiscard]] std::optional<QString> devicePath(const QString& name) const;
    // Why a port name cannot be used at all (its bl4410.conf line was refused); nothing when it can.
    [[nodiscard]] std::optional<QString> refusal(const QString& name) const;
    // The number of "COM<n>", or nothing when the name is not exactly that form with n in 1..199.
    [[nodiscard]] static std::optional<int> portNumber(const QString& name);
    [[nodiscard]] static QString comName(int n);
    // What COM1 to COM199 map to, in number order, each once; names that map to nothing are left out.
    [[nodiscard]] QStringList devicePaths() const;
    // The adapter's own description for tooltips: "pseudo-terminal" for a pty, the USB or
    // platform description where the system has one, otherwise empty.
    [[nodiscard]] QString description(const QString& devicePath) const;

private:
    QMap<int, QString> m_overrides;
    QMap<int, QString> m_refused;
};

} // namespace bl4410
