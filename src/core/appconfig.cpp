/*
 * Turns the text of a configuration file into an AppConfig and finds the file to read. defaultPath
 * picks a path, load or loadChosen reads the file within a size limit, and parse walks its lines,
 * filling fields from a default-constructed AppConfig. A bad line does not stop the walk: it adds
 * a sentence to problems, and a bad port line also goes through refusePort, which drops the port's
 * mapping. A file that exists but cannot be read yields defaults with notRead set, so callers can
 * tell it from a missing one.
 */
#include "appconfig.h"

#include "core/keyvaluelines.h"
#include "core/storeurl.h"

#include "core/networkaddress.h"
#include "core/programfolders.h"
#include "core/regularfile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <algorithm>
#include <cctype>
#include <optional>

namespace bl4410 {

// Takes either letter case; parse stores the upper-case form, so a5c3 becomes A5C3.
bool AppConfig::isValidGuard(const QByteArray& guard)
{
    if (guard.size() != 4)
        return false;
    for (const char c : guard) {
        // The cast matters: isxdigit is undefined for negative values, which a byte above 127 is
        // where char is signed.
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

namespace {

bool isDecimal(const QByteArray& text)
{
    // all_of is true for an empty range, hence the separate test. Signs and blanks fail, which
    // toInt alone would let through.
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

namespace {

// The n of a `COM<n>` key (any case), n from 1 to 199 without leading zeros; nothing otherwise.
std::optional<int> comKeyNumber(const QByteArray& key)
{
    if (!key.toUpper().startsWith("COM"))
        return std::nullopt;
    const QByteArray digits = key.mid(3);
    // The length limit comes before toInt, so the number cannot overflow. COM0 and COM07 fail on
    // the leading zero, while COM200 passes here and fails the range check below.
    if (!isDecimal(digits) || digits.startsWith('0') || digits.size() > 3)
        return std::nullopt;
    const int number = digits.toInt();
    if (number < FirstComNumber || number > LastComNumber)
        return std::nullopt;
    return number;
}

QString comPortName(int number)
{
    return QStringLiteral("COM%1").arg(number);
}

} // namespace

QString AppConfig::stationName() const
{
    return station.isEmpty() ? QSysInfo::machineHostName() : station;
}

// parse tests each key that does not begin with COM against this list before it looks at the
// value. A new setting therefore needs an entry here as well as a branch in parse: without the
// entry its line is refused as unknown, without the branch its value is dropped silently.
const QList<QByteArray>& AppConfig::keys()
{
    static const QList<QByteArray> known{"entry_guard",    "production_log", "record_store", "record_folder",
                                         "record_command", "record_mqtt",    "record_cfx",   "record_mqtt_credentials",
                                         "transcript_log", "station"};
    return known;
}

// Reads no configuration file itself; sourceName only labels the problems. The checks run in a
// fixed order: '=' present, valid UTF-8, no control characters, not a repeat, known key, and only
// then the value. A line is reported for the first check it fails. The result can still depend on
// the disk, since a record_folder value is looked up there.
AppConfig AppConfig::parse(const QByteArray& content, const QString& sourceName)
{
    AppConfig config;
    // A port whose line is refused maps to nothing at all: falling back to the fixed table would
    // open whatever device stands there, which is not the one the operator wrote down.
    const auto refusePort = [&config](int number, const QString& problem) {
        config.problems << problem;
        // The first reason stays the port's reason; later ones are found in problems only.
        if (!config.refusedPorts.contains(number))
            config.refusedPorts.insert(number, problem);
        // A repeat also takes away what the first line mapped: after COM3 = /dev/ttyS0 and COM3 =
        // /dev/ttyS1, COM3 has no entry.
        config.portMap.remove(number);
    };
    QMap<QByteArray, int> firstLineOf; // key (COM<n> in upper case) -> the line that gave it first
    for (const KeyValueLine& entry : keyValueLines(content)) {
        const int lineNumber = entry.number;
        const QByteArray& line = entry.text;
        const QString where = QStringLiteral("%1 line %2").arg(sourceName).arg(lineNumber);
        // Without '=', the first word is taken as the key, so a port line missing it is still known.
        const QByteArray& key = entry.key;
        const std::optional<int> port = comKeyNumber(key);
        if (!entry.hasEquals) {
            const QString problem = QStringLiteral("%1: expected 'key = value'").arg(where);
            if (port)
                refusePort(*port, problem + QStringLiteral("; %1 cannot be used").arg(comPortName(*port)));
            else
                config.problems << problem;
            continue;
        }
        const QByteArray& value = entry.value;
        // A path read some other way would name another file than the one written.
        if (!entry.validUtf8) {
            const QString problem = QStringLiteral("%1: not valid UTF-8 text").arg(where);
            if (port)
                refusePort(*port, problem + QStringLiteral("; %1 cannot be used").arg(comPortName(*port)));
            else
                config.problems << problem;
            continue;
        }
        if (!entry.controlProblem.isEmpty()) {
            const QString problem =
                QStringLiteral("%1: %2, which no path or setting may contain").arg(where, entry.controlProblem);
            if (port)
                refusePort(*port, problem + QStringLiteral("; %1 cannot be used").arg(comPortName(*port)));
            else
                config.problems << problem;
            continue;
        }
        // Ports are compared by their canonical name, so com3 and COM3 are the same key. Other
        // keys are compared as written.
        const QByteArray seenKey = port ? comPortName(*port).toLatin1() : key;
        if (const auto first = firstLineOf.constFind(seenKey); first != firstLineOf.constEnd()) {
            if (port) {
                refusePort(*port, QStringLiteral("%1: %2 is mapped a second time (first on line %3); %2 cannot be used")
                                      .arg(where, comPortName(*port))
                                      .arg(first.value()));
            } else {
                config.problems << QStringLiteral("%1: '%2' is given a second time (first on line %3); this line is "
                                                  "not used")
                                       .arg(where, QString::fromUtf8(key))
                                       .arg(first.value());
            }
            continue;
        }
        // Noted before the value is checked, so a line with a bad value still claims its key: a
        // correct record_store line after a malformed one is reported as a repeat and not used.
        firstLineOf.insert(seenKey, lineNumber);
        // Keys such as COM200 or COMX are let through here, to get the port mapping message
        // further down instead of this one.
        if (!port && !key.toUpper().startsWith("COM") && !keys().contains(key)) {
            // A misspelt key would otherwise turn its setting off without a word.
            config.problems
                << QStringLiteral("%1: '%2' is not a key bl4410.conf knows").arg(where, QString::fromUtf8(key));
            continue;
        }
        if (key == "entry_guard") {
            if (isValidGuard(value)) {
                config.entryGuard = value.toUpper();
            } else {
                config.problems << QStringLiteral("%1: entry_guard must be four hexadecimal digits, not '%2'; "
                                                  "using %3")
                                       .arg(where, QString::fromLatin1(value), QString::fromLatin1(DefaultEntryGuard));
                config.entryGuard = DefaultEntryGuard;
            }
        } else if (key == "production_log") {
            config.productionLog = QString::fromUtf8(value);
        } else if (key == "station") {
            if (value.isEmpty())
                config.problems << QStringLiteral("%1: station is empty; using the host name").arg(where);
            else
                config.station = QString::fromUtf8(value);
        } else if (key == "record_store") {
            // The URL is parsed only to check it; the setting keeps the text as written.
            const StoreUrlParse parsed = parseStoreUrl(QString::fromUtf8(value));
            if (parsed.url)
                config.recordStore = QString::fromUtf8(value);
            else
                config.problems << QStringLiteral("%1: record_store %2").arg(where, parsed.problem);
        } else if (const std::optional<DestinationKind> kind = destinationKindOf(key)) {
            // With an empty base folder, a relative path stays as written.
            const DestinationParse parsed = parseDestination(*kind, value, QString());
            if (parsed.spec)
                config.recordDestinations << *parsed.spec;
            else
                config.problems << QStringLiteral("%1: %2 %3").arg(where, QString::fromUtf8(key), parsed.problem);
        } else if (key == "record_mqtt_credentials") {
            config.mqttCredentials = QString::fromUtf8(value);
        } else if (key == "transcript_log") {
            config.transcriptLog = QString::fromUtf8(value);
        } else if (key.toUpper().startsWith("COM")) {
            if (!port) {
                config.problems << QStringLiteral("%1: '%2' is not a port mapping 'COM<n> = device path'")
                                       .arg(where, QString::fromUtf8(line));
                continue;
            }
            if (value.isEmpty()) {
                refusePort(
                    *port,
                    QStringLiteral("%1: %2 is mapped to nothing; %2 cannot be used").arg(where, comPortName(*port)));
                continue;
            }
            const QString target = QString::fromUtf8(value);
            // Only values that look like network URLs are checked. Any other text is stored as a
            // device path without looking for the device, so a wrong path is no problem line here.
            if (looksLikeNetworkUrl(target)) {
                const NetworkAddressParse parsed = parseNetworkAddress(target);
                if (!parsed.address) {
                    refusePort(*port, QStringLiteral("%1: '%2' is not a network port: %3; %4 cannot be used")
                                          .arg(where, target, parsed.problem, comPortName(*port)));
                    continue;
                }
            }
            config.portMap.insert(*port, target);
        }
    }
    return config;
}

AppConfig AppConfig::load(const QString& path)
{
    // A missing file gives plain defaults and no problem. exists() follows links, so a link whose
    // target is gone counts as missing too.
    if (!QFileInfo::exists(path))
        return {};
    // Read whole or not at all: a file cut short would silently lose the mappings past the cut.
    constexpr qint64 MaxConfigBytes = 1 << 20;
    const RegularFileContent file = readRegularFile(path, MaxConfigBytes);
    if (file.failure) {
        AppConfig config;
        // Tells the caller that the defaults in this result are not what the file asked for.
        config.notRead = true;
        if (file.failure == FileReadFailure::TooLarge)
            config.problems << QStringLiteral("%1: larger than 1 MiB, not read; none of its settings apply").arg(path);
        else
            config.problems << QStringLiteral("%1: not read, %2; none of its settings apply").arg(path, file.reason);
        return config;
    }
    return parse(file.content, path);
}

AppConfig AppConfig::loadChosen(const QString& path)
{
    // An empty path means no file was found, which is fine, and load answers it with defaults. A
    // non-empty path that leads nowhere is reported below.
    if (path.isEmpty() || QFileInfo::exists(path))
        return load(path);
    AppConfig config;
    config.problems << QStringLiteral("%1: no such file; none of its settings apply").arg(path);
    return config;
}

QString AppConfig::defaultPath()
{
    // The named file is returned without checking that it exists, so the search folders do not
    // quietly replace a mistyped name; loadChosen then reports it.
    const QString named = qEnvironmentVariable("BL4410_CONFIG");
    if (!named.isEmpty())
        return named;
    return findConfigFile(configSearchFolders());
}

} // namespace bl4410
