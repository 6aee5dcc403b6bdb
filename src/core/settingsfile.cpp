#include "settingsfile.h"

#include "core/programfolders.h"
#include "core/regularfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace bl4410 {

namespace {

const QByteArray NewFileContent("\r\n\r\n");
// Far more than 100 lines can take; a larger file is refused rather than read in part.
constexpr qint64 MaxSettingsBytes = 1 << 20;

bool load(const QString& path, Settings& lines)
{
    lines.fill({});
    // A link, FIFO, device or folder on the path is left as it is, and never opened: a FIFO would
    // block the start-up. Only a missing or empty file is created anew; a hidden file whose lines
    // would be lost is read, not replaced.
    if (notRegularFile(path, Links::Refuse))
        return false;
    const QFileInfo info(path);
    bool ok = true;
    if (!info.exists() || info.size() == 0)
        ok = !replaceRegularFile(path, NewFileContent);

    const RegularFileContent file = readRegularFile(path, MaxSettingsBytes, Links::Refuse);
    if (file.failure)
        return false;
    // Lines end at CR, CR LF or the end of the file; at most 100 are read.
    const QByteArray& content = file.content;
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
    QByteArray content;
    for (const QByteArray& line : lines)
        content += line + "\r\n";
    return !replaceRegularFile(path, content);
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

std::optional<QString> settingsFileRefusal(const QString& path)
{
    if (std::optional<QString> refusal = notRegularFile(path, Links::Refuse))
        return refusal;
    // Too large to be read whole: saving the defaults over it would lose what it holds.
    if (QFileInfo(path).size() > MaxSettingsBytes)
        return QStringLiteral("it is larger than 1 MiB");
    return std::nullopt;
}

QString settingsPath()
{
    const QString dir = QCoreApplication::applicationDirPath();
    const QString name = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName() + ".ini";
    QString path = settingsLocation(dir, name, isInstalledProgram(dir), userConfigFolder());
    QDir().mkpath(QFileInfo(path).path());
    return path;
}

} // namespace bl4410
