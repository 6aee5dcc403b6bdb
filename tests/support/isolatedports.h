#pragma once

// The port map every test uses: each name COM1 to COM199 points at a path inside a folder the
// test owns, where nothing exists, unless the test maps it to its own device (a simulated board,
// a pty peer). A scan then sees exactly the test's devices, and no test ever opens this
// machine's own serial ports (opening one toggles DTR on whatever board is plugged in).
// Header-only, Qt Core only.

#include <QByteArray>
#include <QDir>
#include <QMap>
#include <QString>

namespace bl4410::testports {

inline constexpr int FirstNumber = 1;
inline constexpr int LastNumber = 199; // the last name the port list shows

// COM<n> -> path, for a PortMap or an AppConfig's portMap.
[[nodiscard]] inline QMap<int, QString> isolatedMap(const QString& folder, const QMap<int, QString>& mapped = {})
{
    QMap<int, QString> map;
    for (int n = FirstNumber; n <= LastNumber; ++n)
        map.insert(n, QDir(folder).filePath(QStringLiteral("no-device/COM%1").arg(n)));
    for (auto it = mapped.cbegin(); it != mapped.cend(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

// The same map as `COM<n> = path` lines of bl4410.conf, for the programs a test starts.
[[nodiscard]] inline QByteArray isolatedConfLines(const QString& folder, const QMap<int, QString>& mapped = {})
{
    const QMap<int, QString> map = isolatedMap(folder, mapped);
    QByteArray lines;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        lines += "COM" + QByteArray::number(it.key()) + " = " + it.value().toUtf8() + '\n';
    return lines;
}

} // namespace bl4410::testports
