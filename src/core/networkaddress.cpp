#include "networkaddress.h"

#include <algorithm>

namespace bl4410 {

namespace {

struct SchemeName {
    const char* prefix;
    NetworkScheme scheme;
};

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

bool isHostCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('.') || c == QLatin1Char('_');
}

bool isIpv6Character(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f')) ||
           c == QLatin1Char(':') || c == QLatin1Char('.');
}

} // namespace

QString NetworkAddress::hostPort() const
{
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
        address.host = rest.mid(1, close - 1);
        if (address.host.isEmpty())
            return refused(QStringLiteral("the host is empty"));
        if (!address.host.contains(QLatin1Char(':')) || !std::all_of(address.host.begin(), address.host.end(), isIpv6Character))
            return refused(QStringLiteral("'%1' is not an IPv6 address").arg(address.host));
        const QString after = rest.mid(close + 1);
        if (!after.startsWith(QLatin1Char(':')))
            return refused(QStringLiteral("no port (HOST:PORT)"));
        portText = after.mid(1);
    } else {
        const qsizetype colon = rest.lastIndexOf(QLatin1Char(':'));
        if (colon < 0)
            return refused(QStringLiteral("no port (HOST:PORT)"));
        address.host = rest.left(colon);
        portText = rest.mid(colon + 1);
        if (address.host.isEmpty())
            return refused(QStringLiteral("the host is empty"));
        if (address.host.contains(QLatin1Char(':')))
            return refused(QStringLiteral("an IPv6 address goes in brackets: [%1]").arg(address.host));
        if (!std::all_of(address.host.begin(), address.host.end(), isHostCharacter))
            return refused(QStringLiteral("'%1' is not a host name or address").arg(address.host));
    }
    if (portText.isEmpty())
        return refused(QStringLiteral("no port (HOST:PORT)"));
    if (portText.size() > 5 || !std::all_of(portText.begin(), portText.end(), [](QChar c) {
            return c >= QLatin1Char('0') && c <= QLatin1Char('9');
        }))
        return refused(QStringLiteral("the port must be a number from 1 to 65535, not '%1'").arg(portText));
    const int port = portText.toInt();
    if (port < 1 || port > 65535)
        return refused(QStringLiteral("the port must be a number from 1 to 65535, not '%1'").arg(portText));
    address.port = static_cast<quint16>(port);
    return NetworkAddressParse{address, QString()};
}

} // namespace bl4410
