#pragma once

#include <QString>

#include <optional>

namespace bl4410 {

// How a network port carries the serial line: a raw byte stream, or Telnet with the COM-PORT
// option (which also sets the far line's rate and framing).
enum class NetworkScheme { Raw, Rfc2217 };

// A network port named by "rfc2217://HOST:PORT" or "tcp://HOST:PORT". HOST is a dotted IPv4 address
// (four decimal parts 0-255, no leading zeros), a valid host name (ASCII letters, digits and
// hyphens) or a bracketed IPv6 address; PORT is 1 to 65535. Anything else is refused before any
// name lookup, so a text never reaches another host than the one it reads as.
struct NetworkAddress {
    NetworkScheme scheme = NetworkScheme::Raw;
    QString host; // without the brackets of an IPv6 address
    quint16 port = 0;

    // "HOST:PORT" as messages name it (an IPv6 address in brackets).
    [[nodiscard]] QString hostPort() const;
    [[nodiscard]] QString url() const;
};

struct NetworkAddressParse {
    std::optional<NetworkAddress> address;
    QString problem; // why a text that looks like a URL is refused; empty when it parsed
};

// Whether the text is meant as a network URL ("scheme://..."), well formed or not: such a text
// is never taken as a device path.
[[nodiscard]] bool looksLikeNetworkUrl(const QString& text);
// The address of a URL, or the reason it is refused (no port, port 0 or above 65535, an empty
// host, a scheme other than rfc2217 and tcp).
[[nodiscard]] NetworkAddressParse parseNetworkAddress(const QString& text);

} // namespace bl4410
