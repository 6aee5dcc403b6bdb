#pragma once

#include <QString>
#include <QStringList>

namespace bl4410 {

// Where the programs find their files. A program counts as installed when it stands in the bin
// folder of a prefix whose share/applications holds the tester's desktop entry, as `cmake
// --install` and the Debian package lay it out; a program anywhere else (build/bin, a copied
// folder) is not installed.

// $XDG_CONFIG_HOME/bl4410 (usually ~/.config/bl4410), the same for every bl4410 program.
[[nodiscard]] QString userConfigFolder();
// The configuration folder of the whole machine.
[[nodiscard]] QString systemConfigFolder();
[[nodiscard]] bool isInstalledProgram(const QString& programFolder);

// The folders bl4410.conf is looked for in, in order: beside the program, the per-user
// configuration folder, the machine's.
[[nodiscard]] QStringList configSearchFolders();
// bl4410.conf in the first of `folders` that holds one; empty when none does.
[[nodiscard]] QString findConfigFile(const QStringList& folders);

// The settings file `fileName`: beside the program while it is not installed and may write its
// own folder (a read-only file there is made writable when saved), in `userFolder` otherwise.
// An installed program never writes beside itself, not even as root.
[[nodiscard]] QString settingsLocation(const QString& programFolder, const QString& fileName, bool installed,
                                       const QString& userFolder);

} // namespace bl4410
