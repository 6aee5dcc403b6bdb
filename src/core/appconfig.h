#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

namespace bl4410 {

inline const QByteArray DefaultEntryGuard("A5C3");

// bl4410.conf: read-only `key = value` lines, '#' starts a comment, unknown keys ignored.
// `entry_guard` is the four hexadecimal digits the application firmware wants behind "00FF";
// `COM<n> = path` maps a port name to any serial device. `production_log` and `transcript_log`
// name files that runs append their records to (none: nothing is recorded).
struct AppConfig {
    QByteArray entryGuard = DefaultEntryGuard;
    QString productionLog;
    QString transcriptLog;
    QMap<int, QString> portMap;
    QStringList problems; // one readable sentence per refused line

    [[nodiscard]] static AppConfig load(const QString& path);
    [[nodiscard]] static AppConfig parse(const QByteArray& content, const QString& sourceName);
    // bl4410.conf beside the executable.
    [[nodiscard]] static QString defaultPath();
    [[nodiscard]] static bool isValidGuard(const QByteArray& guard);
};

} // namespace bl4410
