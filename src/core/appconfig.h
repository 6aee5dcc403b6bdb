#pragma once

#include "core/destinationspec.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

namespace bl4410 {

inline const QByteArray DefaultEntryGuard("A5C3");
// The port names the port list can show: COM1 to COM199.
inline constexpr int FirstComNumber = 1;
inline constexpr int LastComNumber = 199;

// bl4410.conf: read-only `key = value` lines, '#' starts a comment; a key it does not know, or a
// line that is not valid UTF-8, is a problem line.
// `entry_guard` is the four hexadecimal digits the application firmware wants behind "00FF";
// `COM<n> = path` maps a port name (n from 1 to 199) to any serial device, or to a network port
// (`rfc2217://HOST:PORT`, `tcp://HOST:PORT`; a malformed URL is a problem line and maps nothing). A file that cannot be
// read whole (missing is fine) is refused as a whole, with a problem naming it. A key given twice,
// or a line holding a control character, is a problem line; the first line of a key stands, and a
// port whose line is refused cannot be used at all. `record_store` names the line database records
// are forwarded to (a malformed URL is a problem line). `record_folder`, `record_command`,
// `record_mqtt` and `record_cfx` name where each record also goes (a malformed URL, or a folder that
// is a link, FIFO or file, is a problem line); `record_mqtt_credentials` names the file holding the
// broker's user and password (`username = ...`, `password = ...`). `production_log`
// and `transcript_log` name files that runs append their records to (none: nothing is recorded).
struct AppConfig {
    QByteArray entryGuard = DefaultEntryGuard;
    QString productionLog;
    QString transcriptLog;
    // `station = NAME`: the name this computer's records, leases and line database rows carry; empty:
    // the host name (stationName()). bl4410-cli's --station stands in for it.
    QString station;
    QString recordStore; // `record_store = postgresql://HOST[:PORT]/DB`: records also go to the line database
    QList<DestinationSpec> recordDestinations; // in the order of their lines
    QString mqttCredentials;
    QMap<int, QString> portMap;
    // COM<n> whose line was refused (malformed, empty, repeated): the port is not usable at all,
    // with this problem line as the reason; it never falls back to the fixed table.
    QMap<int, QString> refusedPorts;
    // The file exists but could not be used (too large, unreadable): whether records were meant to
    // be kept is unknown.
    bool notRead = false;
    QStringList problems; // one readable sentence per refused line

    [[nodiscard]] static AppConfig load(const QString& path);
    // As load, for a file the user named (bl4410-cli's --config, BL4410_CONFIG): one that is not
    // there is a problem, not an empty configuration.
    [[nodiscard]] static AppConfig loadChosen(const QString& path);
    [[nodiscard]] static AppConfig parse(const QByteArray& content, const QString& sourceName);
    // The bl4410.conf to read: the file the environment variable BL4410_CONFIG names when it is set
    // and not empty (every program, so a test or a second line set-up runs with a file of its own);
    // otherwise the first found beside the program, in the per-user configuration folder, in
    // /etc/bl4410; empty when there is none.
    [[nodiscard]] static QString defaultPath();
    [[nodiscard]] static bool isValidGuard(const QByteArray& guard);
    // The station: `station`, else the host name.
    [[nodiscard]] QString stationName() const;
    // The keys the file may hold besides the port mappings `COM<n>`; any other is a problem line.
    // Its manual page, bl4410.conf(5), describes every one (tests/docs checks it).
    [[nodiscard]] static const QList<QByteArray>& keys();
};

} // namespace bl4410
