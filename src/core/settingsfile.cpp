#include "settingsfile.h"

#include "core/programfolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace bl4410 {

namespace {

const QByteArray NewFileContent("\r\n\r\n");

bool createWithTwoEmptyLines(const QString& path)
{
    QSaveFile file(path);
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(NewFileContent);
    return file.commit();
}

bool load(const QString& path, Settings& lines)
{
    lines.fill({});
    // Only a missing or empty file is created anew: a directory, or a hidden file whose lines
    // would be lost, is left as it is.
    const QFileInfo info(path);
    bool ok = true;
    if (!info.exists() || (info.isFile() && info.size() == 0))
        ok = createWithTwoEmptyLines(path);

    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return false;
    // Lines end at CR, CR LF or the end of the file; at most 100 are read.
    const QByteArray content = file.read(1 << 20);
    qsizetype pos = 0;
    int slot = 0;
    while (slot < SettingsLineCount) {
        qsizetype end = content.indexOf('\r', pos);
        const bool lastLine = end < 0;
        if (lastLine)
            end = content.size();
        lines[slot++] = content.mid(pos, end - pos);
        if (lastLine)
            break;
        pos = end + 1;
        if (pos < content.size() && content.at(pos) == '\n')
            ++pos;
        if (pos >= content.size())
            break;
    }
    return ok;
}

bool save(const QString& path, const Settings& lines)
{
    QFile::setPermissions(path, QFile::permissions(path) | QFile::ReadOwner | QFile::WriteOwner);
    QSaveFile file(path);
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    for (const QByteArray& line : lines) {
        file.write(line);
        file.write("\r\n");
    }
    return file.commit();
}

} // namespace

bool FileExists(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return info.exists() && info.isFile() && !info.isHidden();
}

bool SettingsFile(const QString& mode, const QString& path, Settings& lines)
{
    const QString lower = mode.toLower();
    if (lower == QLatin1String("load"))
        return load(path, lines);
    if (lower == QLatin1String("save"))
        return save(path, lines);
    return true;
}

QString settingsPath()
{
    const QString dir = QCoreApplication::applicationDirPath();
    const QString name = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName() + ".ini";
    const QString path = settingsLocation(dir, name, isInstalledProgram(dir), userConfigFolder());
    QDir().mkpath(QFileInfo(path).path());
    return path;
}

} // namespace bl4410
