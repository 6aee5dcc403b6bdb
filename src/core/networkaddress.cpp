/*
 * Parses the URL of a network serial port into scheme, host and port, and writes such an address
 * back as text. parseNetworkAddress() works from left to right and returns at the first fault with
 * its reason: the scheme is looked up in a table, the host goes to the IPv6 check when bracketed
 * and to hostProblem() otherwise, and the port comes last. All checks work on the text alone, so
 * no name is looked up here.
 */
#include "networkaddress.h"

#include <QList>
#include <QStringView>

#include <algorithm>

#ifdef Q_OS_WIN
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

namespace bl4410 {

namespace {

struct SchemeName {
    const char* prefix;
    NetworkScheme scheme;
};

// The prefixes must be lower case, because the parser compares lowercased text with them;
// prefixOf() uses the same rows to write a URL.
constexpr SchemeName SchemeNames[] = {
    {"rfc2217://", NetworkScheme::Rfc2217},
    {"tcp://", NetworkScheme::Raw},
};

const char* prefixOf(NetworkScheme scheme)
{
    for (const SchemeName& row : SchemeNames) {
        if (row.scheme == scheme)
            return row.prefix;
    }
    return "";
}

NetworkAddressParse refused(const QString& reason)
{
    return NetworkAddressParse{std::nullopt, reason};
}

// QChar::isDigit() would also accept the decimal digits of other scripts, which must not pass in
// an address.
bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool isAsciiLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

bool allDigits(QStringView text)
{
    // std::all_of is true for an empty range, so emptiness is ruled out first.
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), isAsciiDigit);
}

// Four decimal parts 0-255 without leading zeros. The system's own reader also takes octal
// ("010" is 8), hexadecimal ("0x7f") and fewer parts ("2130706433"), each reaching another host
// than the one a reader of the text would think of.
bool isDottedQuad(QStringView host)
{
    const QList<QStringView> parts = host.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    return std::all_of(parts.begin(), parts.end(), [](QStringView part) {
        // The length is limited before toInt(), which therefore cannot overflow. "0" and "255"
        // pass, "010" fails for its leading zero and "256" for its value.
        return allDigits(part) && part.size() <= 3 && !(part.size() > 1 && part.front() == QLatin1Char('0')) &&
               part.toInt() <= 255;
    });
}

// Why the text is neither a dotted IPv4 address nor a valid host name; empty when it is one.
// Host names are ASCII letters, digits and hyphens in dot-separated labels of 1 to 63, no label
// starting or ending with a hyphen, 253 characters in all; the last label is not all digits, so
// a number that is not a dotted IPv4 address is never taken as a name.
QString hostProblem(const QString& host)
{
    const QString refusal = QStringLiteral("'%1' is not a host name or IPv4 address").arg(host);
    // An address is accepted first, since its all-digit last part would be refused by the host
    // name rules below.
    if (isDottedQuad(host))
        return {};
    if (host.size() > 253)
        return refusal + QStringLiteral(" (longer than 253 characters)");
    const QList<QStringView> labels = QStringView(host).split(QLatin1Char('.'));
    for (const QStringView label : labels) {
        if (label.isEmpty() || label.size() > 63)
            return refusal + QStringLiteral(" (each part between dots holds 1 to 63 characters)");
        if (!std::all_of(label.begin(), label.end(),
                         [](QChar c) { return isAsciiLetter(c) || isAsciiDigit(c) || c == QLatin1Char('-'); }))
            return refusal + QStringLiteral(" (only ASCII letters, digits, hyphens and dots)");
        // front() and back() need a label that is not empty, which the length check above ensures.
        if (label.front() == QLatin1Char('-') || label.back() == QLatin1Char('-'))
            return refusal + QStringLiteral(" (no part starts or ends with a hyphen)");
    }
    if (allDigits(labels.constLast()) || labels.constLast().startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        return refusal + QStringLiteral(" (an IPv4 address is four decimal numbers 0-255 without leading zeros)");
    return {};
}

bool isIpv6Address(const QString& host)
{
    // The system's own reader, on ASCII only: it decides what the connection would reach.
    if (!std::all_of(host.begin(), host.end(), [](QChar c) { return c.unicode() < 0x80; }))
        return false;
    in6_addr address{};
    // After the ASCII check above, toLatin1() changes no character, so the text checked is the one
    // the user gave.
    return ::inet_pton(AF_INET6, host.toLatin1().constData(), &address) == 1;
}

} // namespace

QString NetworkAddress::hostPort() const
{
    // Only an IPv6 host can contain a colon once parsed. Host "::1" with port 4000 becomes
    // "[::1]:4000", where the brackets keep the port apart.
    const QString shownHost = host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(host) : host;
    return QStringLiteral("%1:%2").arg(shownHost).arg(port);
}

QString NetworkAddress::url() const
{
    return QString::fromLatin1(prefixOf(scheme)) + hostPort();
}

bool looksLikeNetworkUrl(const QString& text)
{
    return text.contains(QLatin1String("://"));
}

NetworkAddressParse parseNetworkAddress(const QString& text)
{
    const qsizetype separator = text.indexOf(QLatin1String("://"));
    if (separator < 0)
        return refused(QStringLiteral("not a network URL (rfc2217://HOST:PORT or tcp://HOST:PORT)"));
    NetworkAddress address;
    const QString scheme = text.left(separator + 3).toLower();
    bool known = false;
    for (const SchemeName& row : SchemeNames) {
        if (scheme == QLatin1String(row.prefix)) {
            address.scheme = row.scheme;
            known = true;
        }
    }
    if (!known)
        return refused(QStringLiteral("the scheme must be rfc2217:// or tcp://"));

    const QString rest = text.mid(separator + 3);
    QString portText;
    if (rest.startsWith(QLatin1Char('['))) {
        const qsizetype close = rest.indexOf(QLatin1Char(']'));
        if (close < 0)
            return refused(QStringLiteral("the IPv6 address has no closing ']'"));
        // For "[::1]:4000" the bracket closes at 4, so 3 characters from position 1 give "::1",
        // and ":4000" is left for the port.
        address.host = rest.mid(1, close - 1);
        if (address.host.isEmpty())
            return refused(QStringLiteral("the host is empty"));
        if (!isIpv6Address(address.host))
            return refused(QStringLiteral("'%1' is not an IPv6 address").arg(address.host));
        const QString after = rest.mid(close + 1);
        if (!after.startsWith(QLatin1Char(':')))
            return refused(QStringLiteral("no port (HOST:PORT)"));
        portText = after.mid(1);
    } else {
        // The last colon is used so that an IPv6 address without brackets is recognised:
        // "::1:4000" splits into "::1" and "4000", and the colon left in the host leads to the
        // hint about brackets.
        const qsizetype colon = rest.lastIndexOf(QLatin1Char(':'));
        if (colon < 0)
            return refused(QStringLiteral("no port (HOST:PORT)"));
        address.host = rest.left(colon);
        portText = rest.mid(colon + 1);
        if (address.host.isEmpty())
            return refused(QStringLiteral("the host is empty"));
        if (address.host.contains(QLatin1Char(':')))
            return refused(QStringLiteral("an IPv6 address goes in brackets: [%1]").arg(address.host));
        if (const QString problem = hostProblem(address.host); !problem.isEmpty())
            return refused(problem);
    }
    if (portText.isEmpty())
        return refused(QStringLiteral("no port (HOST:PORT)"));
    // Five digits are at most 99999, which toInt() holds. Signs, spaces and a trailing path such
    // as "80/x" are refused here too.
    if (portText.size() > 5 || !std::all_of(portText.begin(), portText.end(),
                                            [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }))
        return refused(QStringLiteral("the port must be a number from 1 to 65535, not '%1'").arg(portText));
    const int port = portText.toInt();
    // Catches 0 and the five-digit values above 65535, which the cast to quint16 would otherwise
    // wrap: 65536 would become 0.
    if (port < 1 || port > 65535)
        return refused(QStringLiteral("the port must be a number from 1 to 65535, not '%1'").arg(portText));
    address.port = static_cast<quint16>(port);
    return NetworkAddressParse{address, QString()};
}

} // namespace bl4410
