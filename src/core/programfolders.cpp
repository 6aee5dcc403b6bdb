#include "programfolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace bl4410 {

QString userConfigFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/bl4410");
}

QString systemConfigFolder()
{
    return QStringLiteral("/etc/bl4410");
}

bool isInstalledProgram(const QString& programFolder)
{
    const QDir folder(programFolder);
    return folder.dirName() == QLatin1String("bin") &&
           QFileInfo::exists(folder.filePath(QStringLiteral("../share/applications/" BL4410_DESKTOP_FILE)));
}

QStringList configSearchFolders()
{
    return {QCoreApplication::applicationDirPath(), userConfigFolder(), systemConfigFolder()};
}

QString findConfigFile(const QStringList& folders)
{
    for (const QString& folder : folders) {
        const QString path = folder + QStringLiteral("/bl4410.conf");
        // A file that is there but cannot be read is still the one meant: its reading says why.
        if (QFileInfo::exists(path))
            return path;
    }
    return {};
}

QString settingsLocation(const QString& programFolder, const QString& fileName, bool installed,
                         const QString& userFolder)
{
    // Saving replaces the file through a new one in the same folder, so the folder's permission
    // decides, not the file's.
    if (!installed && QFileInfo(programFolder).isWritable())
        return programFolder + QLatin1Char('/') + fileName;
    return userFolder + QLatin1Char('/') + fileName;
}

} // namespace bl4410
