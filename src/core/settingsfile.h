#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <optional>

namespace bl4410 {

inline constexpr int SettingsLineCount = 100;
// Slot n of the settings file is element n - 1; slot 1 is the remembered hex directory.
using Settings = std::array<QByteArray, SettingsLineCount>;

// True when `path` names an existing file that is not a directory and not hidden.
[[nodiscard]] bool FileExists(const QString& path);

// "load" (any letter case) fills `lines` from the file, creating it with two empty lines when
// it is missing or empty; lines the file does not have are empty. "save" writes exactly 100
// lines ending in CR LF, atomically, also over a read-only file. Any other mode does nothing
// and touches no file. Returns false when the file could not be created, read or written;
// after a failed load `lines` holds what could be read, empty lines otherwise. The file is only
// ever a regular file: a link, FIFO, device or folder on the path fails both modes untouched
// (settingsFileRefusal() says why).
bool SettingsFile(const QString& mode, const QString& path, Settings& lines);

// Why the settings file at `path` is not used ("it is a symbolic link, not a regular file", "it is
// larger than 1 MiB", ...); none when the path is free or holds a regular file that can be read.
[[nodiscard]] std::optional<QString> settingsFileRefusal(const QString& path);

// bl4410.ini where settingsLocation() puts it for this program; its folder is made when missing.
[[nodiscard]] QString settingsPath();

} // namespace bl4410
