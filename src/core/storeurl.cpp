/*
 * Turns the text of a line database URL into host, port and database, or into a sentence saying
 * why it is refused. The checks run in order (scheme, user name, whole form, port range), and the
 * first that fails returns with `url` unset. text() joins the parts again without the scheme.
 */
#include "storeurl.h"

#include <QRegularExpression>

namespace bl4410 {

QString StoreUrl::text() const
{
    return QStringLiteral("%1:%2/%3").arg(host).arg(port).arg(database);
}

StoreUrlParse parseStoreUrl(const QString& text)
{
    StoreUrlParse parse;
    const QString scheme = QStringLiteral("postgresql://");
    if (!text.startsWith(scheme)) {
        parse.problem = QStringLiteral("'%1' is not postgresql://HOST[:PORT]/DB").arg(text);
        return parse;
    }
    const QString rest = text.mid(scheme.size());
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    const QString authority = slash < 0 ? rest : rest.left(slash);
    // Tested before the pattern, so that this refusal echoes only the scheme and dots: a password
    // typed in front of the host stays out of the message.
    if (authority.contains(QLatin1Char('@'))) {
        parse.problem = QStringLiteral("'%1' names a user or password; a line database URL names none: put the "
                                       "password in the PostgreSQL password file (~/.pgpass) or the service file, "
                                       "or use peer or certificate authentication")
                            .arg(text.left(scheme.size()) + QStringLiteral("..."));
        return parse;
    }
    // Host names and IPv4 addresses; letters, digits, dots, hyphens, underscores.
    static const QRegularExpression form(
        QStringLiteral("^([A-Za-z0-9_.-]+)(?::([0-9]{1,5}))?/([A-Za-z0-9_][A-Za-z0-9_$-]{0,62})$"));
    const QRegularExpressionMatch match = form.match(rest);
    if (!match.hasMatch()) {
        parse.problem = QStringLiteral("'%1' is not postgresql://HOST[:PORT]/DB").arg(text);
        return parse;
    }
    StoreUrl url;
    url.host = match.captured(1);
    // Without a port the default 5432 stands. The pattern takes at most five digits, so toInt()
    // cannot overflow, but 0 and 70000 still get as far as the range check.
    if (!match.captured(2).isEmpty()) {
        url.port = match.captured(2).toInt();
        if (url.port < 1 || url.port > 65535) {
            parse.problem = QStringLiteral("'%1': the port must be 1 to 65535").arg(text);
            return parse;
        }
    }
    url.database = match.captured(3);
    parse.url = url;
    return parse;
}

} // namespace bl4410
