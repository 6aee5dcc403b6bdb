/*
 * Checks the places records are sent to and turns each into a DestinationSpec. One table ties each
 * kind to its configuration key, URL scheme, default port and expected form, and the lookups and
 * messages draw on it. destinationKindOf maps a key to a kind, and parseDestination then checks
 * the value: folders against the disk, broker URLs through parseBrokerUrl. A refused value comes
 * back as a problem text without a spec.
 */
#include "destinationspec.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <sys/stat.h>

namespace bl4410 {

namespace {

struct KindRow {
    DestinationKind kind;
    const char* key;
    const char* scheme; // URL destinations
    int defaultPort;
    const char* form;
};

// A new kind needs a row here and a case in both switches below. Without a row, rowOf falls back
// to the folder row and reports the wrong key.
const KindRow KindRows[] = {
    {DestinationKind::Folder, "record_folder", nullptr, 0, "DIR"},
    {DestinationKind::Command, "record_command", nullptr, 0, "PROGRAM"},
    {DestinationKind::Mqtt, "record_mqtt", "mqtt", 1883, "mqtt://HOST[:PORT]/PREFIX"},
    {DestinationKind::Cfx, "record_cfx", "amqp", 5672, "amqp://HOST[:PORT]/ADDRESS"},
};

const KindRow& rowOf(DestinationKind kind)
{
    for (const KindRow& row : KindRows) {
        if (row.kind == kind)
            return row;
    }
    return KindRows[0];
}

// What stands at `path` when it is not a folder (a link is not followed): empty when it is one or
// when nothing is there.
QString notAFolder(const QString& path)
{
    struct stat info {};
    // Any lstat failure counts as nothing there, so a folder that does not exist yet is accepted.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    if (S_ISLNK(info.st_mode))
        return QStringLiteral("a link");
    if (S_ISFIFO(info.st_mode))
        return QStringLiteral("a FIFO");
    if (S_ISDIR(info.st_mode))
        return {};
    if (S_ISREG(info.st_mode))
        return QStringLiteral("a file");
    return QStringLiteral("a device or socket");
}

} // namespace

QString DestinationSpec::key() const
{
    return QLatin1String(rowOf(kind).key);
}

QString DestinationSpec::name() const
{
    switch (kind) {
    case DestinationKind::Folder:
        return QStringLiteral("the folder %1").arg(QDir::toNativeSeparators(value));
    case DestinationKind::Command:
        return QStringLiteral("the command %1").arg(QDir::toNativeSeparators(value));
    case DestinationKind::Mqtt:
        return QStringLiteral("MQTT %1").arg(value);
    case DestinationKind::Cfx:
        return QStringLiteral("CFX %1").arg(value);
    }
    // Reached only when kind holds a value outside the enumerators.
    return value;
}

std::optional<DestinationKind> destinationKindOf(const QByteArray& key)
{
    for (const KindRow& row : KindRows) {
        if (key == row.key)
            return row.kind;
    }
    return std::nullopt;
}

BrokerUrlParse parseBrokerUrl(const QString& text, DestinationKind kind)
{
    const KindRow& row = rowOf(kind);
    BrokerUrlParse parse;
    const QString scheme = QLatin1String(row.scheme) + QStringLiteral("://");
    const QString form = QStringLiteral("'%1' is not %2").arg(text, QLatin1String(row.form));
    if (!text.startsWith(scheme)) {
        parse.problem = form;
        return parse;
    }
    const QString rest = text.mid(scheme.size());
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    // Only the part ahead of the first slash is searched, so an @ in the path is allowed. The
    // message quotes just the scheme, which keeps the user and password out of it.
    if ((slash < 0 ? rest : rest.left(slash)).contains(QLatin1Char('@'))) {
        parse.problem = QStringLiteral("'%1...' names a user or password; the URL names none: put them in the file "
                                       "record_mqtt_credentials names")
                            .arg(scheme);
        return parse;
    }
    // Host names, IPv4 and [IPv6] addresses; the path: printable, no MQTT wildcards, no query or fragment.
    static const QRegularExpression shape(
        QStringLiteral("^([A-Za-z0-9_.-]+|\\[[0-9A-Fa-f:.]+\\])(?::([0-9]{1,5}))?/([^#?+ \\x00-\\x1f\\x7f]+)$"));
    const QRegularExpressionMatch match = shape.match(rest);
    if (!match.hasMatch() || match.captured(3).startsWith(QLatin1Char('/')) ||
        match.captured(3).endsWith(QLatin1Char('/'))) {
        parse.problem = form;
        return parse;
    }
    BrokerUrl url;
    url.host = match.captured(1);
    if (url.host.startsWith(QLatin1Char('[')))
        url.host = url.host.mid(1, url.host.size() - 2);
    url.port = row.defaultPort;
    if (!match.captured(2).isEmpty()) {
        url.port = match.captured(2).toInt();
        // The pattern admits at most five digits, so toInt cannot overflow, but 0 and 65536 to
        // 99999 still get this far.
        if (url.port < 1 || url.port > 65535) {
            parse.problem = QStringLiteral("'%1': the port must be 1 to 65535").arg(text);
            return parse;
        }
    }
    url.path = match.captured(3);
    parse.url = url;
    return parse;
}

DestinationParse parseDestination(DestinationKind kind, const QByteArray& value, const QString& baseDir)
{
    DestinationParse parse;
    const QString text = QString::fromUtf8(value);
    if (text.isEmpty()) {
        parse.problem = QStringLiteral("names nothing");
        return parse;
    }
    DestinationSpec spec;
    spec.kind = kind;
    spec.value = text;
    switch (kind) {
    case DestinationKind::Folder:
    case DestinationKind::Command:
        // Resolves a relative path against baseDir: out/../rec under /srv/line becomes
        // /srv/line/rec. This comes before the folder check, so the check looks at the path that
        // is stored.
        if (!baseDir.isEmpty())
            spec.value = QDir::cleanPath(QDir(baseDir).absoluteFilePath(text));
        if (kind == DestinationKind::Folder) {
            if (const QString what = notAFolder(spec.value); !what.isEmpty()) {
                parse.problem =
                    QStringLiteral("%1 is %2, not a folder").arg(QDir::toNativeSeparators(spec.value), what);
                return parse;
            }
        }
        break;
    case DestinationKind::Mqtt:
    case DestinationKind::Cfx:
        // Only the verdict is used; the spec keeps the URL as text.
        if (const BrokerUrlParse url = parseBrokerUrl(text, kind); !url.url) {
            parse.problem = url.problem;
            return parse;
        }
        break;
    }
    parse.spec = spec;
    return parse;
}

// Keeps the order, with existing entries first. Because specs grows during the loop, duplicates
// within more are dropped too.
void addDestinations(QList<DestinationSpec>& specs, const QList<DestinationSpec>& more)
{
    for (const DestinationSpec& spec : more) {
        if (!specs.contains(spec))
            specs << spec;
    }
}

} // namespace bl4410
