#include "appconfig.h"

#include "core/storeurl.h"

#include "core/networkaddress.h"
#include "core/programfolders.h"
#include "core/regularfile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <cctype>

namespace bl4410 {

bool AppConfig::isValidGuard(const QByteArray& guard)
{
    if (guard.size() != 4)
        return false;
    for (const char c : guard) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

namespace {

bool isValidUtf8(const QByteArray& text)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(text); // decoding happens on the conversion
    return !decoder.hasError();
}

bool isDecimal(const QByteArray& text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

AppConfig AppConfig::parse(const QByteArray& content, const QString& sourceName)
{
    AppConfig config;
    int lineNumber = 0;
    for (QByteArray line : content.split('\n')) {
        ++lineNumber;
        const qsizetype hash = line.indexOf('#');
        if (hash >= 0)
            line.truncate(hash);
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        const qsizetype eq = line.indexOf('=');
        const QString where = QStringLiteral("%1 line %2").arg(sourceName).arg(lineNumber);
        if (eq < 0) {
            config.problems << QStringLiteral("%1: expected 'key = value'").arg(where);
            continue;
        }
        const QByteArray key = line.left(eq).trimmed();
        const QByteArray value = line.mid(eq + 1).trimmed();
        // A path read some other way would name another file than the one written.
        if (!isValidUtf8(line)) {
            config.problems << QStringLiteral("%1: not valid UTF-8 text").arg(where);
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
        } else if (key == "record_store") {
            const StoreUrlParse parsed = parseStoreUrl(QString::fromUtf8(value));
            if (parsed.url)
                config.recordStore = QString::fromUtf8(value);
            else
                config.problems << QStringLiteral("%1: record_store %2").arg(where, parsed.problem);
        } else if (key == "transcript_log") {
            config.transcriptLog = QString::fromUtf8(value);
        } else if (key.toUpper().startsWith("COM")) {
            bool ok = false;
            const int number = key.mid(3).toInt(&ok);
            if (!ok || !isDecimal(key.mid(3)) || number < FirstComNumber || number > LastComNumber || key.mid(3).startsWith('0') ||
                value.isEmpty()) {
                config.problems << QStringLiteral("%1: '%2' is not a port mapping 'COM<n> = device path'")
                                       .arg(where, QString::fromLatin1(line));
                continue;
            }
            const QString target = QString::fromUtf8(value);
            if (looksLikeNetworkUrl(target)) {
                const NetworkAddressParse parsed = parseNetworkAddress(target);
                if (!parsed.address) {
                    config.problems << QStringLiteral("%1: '%2' is not a network port: %3")
                                           .arg(where, target, parsed.problem);
                    continue;
                }
            }
            config.portMap.insert(number, target);
        } else {
            // A misspelt key would otherwise turn its setting off without a word.
            config.problems << QStringLiteral("%1: '%2' is not a key bl4410.conf knows").arg(where, QString::fromUtf8(key));
        }
    }
    return config;
}

AppConfig AppConfig::load(const QString& path)
{
    if (!QFileInfo::exists(path))
        return {};
    // Read whole or not at all: a file cut short would silently lose the mappings past the cut.
    constexpr qint64 MaxConfigBytes = 1 << 20;
    const RegularFileContent file = readRegularFile(path, MaxConfigBytes);
    if (file.failure) {
        AppConfig config;
        if (file.failure == FileReadFailure::TooLarge)
            config.problems << QStringLiteral("%1: larger than 1 MiB, not read; none of its settings apply").arg(path);
        else
            config.problems << QStringLiteral("%1: not read, %2; none of its settings apply").arg(path, file.reason);
        return config;
    }
    return parse(file.content, path);
}

QString AppConfig::defaultPath()
{
    return findConfigFile(configSearchFolders());
}

} // namespace bl4410
