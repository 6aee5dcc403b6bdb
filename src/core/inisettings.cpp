/*
 * Keeps settings in a map and uses QSettings only to turn that map into INI text and back. load()
 * checks the path, reads the bytes and parses them; value() and setValue() touch nothing but the
 * map; save() renders the map and replaces the file when the text differs from m_saved. A refusal
 * found by load() lasts until the next load() and makes save() fail, so load() belongs before the
 * first save().
 */
#include "inisettings.h"

#include "core/regularfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QSettings>
#include <QTemporaryDir>
#include <cerrno>

namespace bl4410 {

namespace {

// A settings file of a few lines; anything larger is not one.
constexpr qint64 MaxIniBytes = 1 << 20;

// QSettings reads and writes only named files, and follows links there: it serves here only on a
// private copy in a folder of this process's own.
QVariantMap parseIni(const QByteArray& content)
{
    QTemporaryDir dir;
    QVariantMap values;
    if (!dir.isValid())
        return values;
    const QString copy = dir.filePath(QStringLiteral("settings.ini"));
    QFile file(copy);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return values;
    // Closing flushes the buffered bytes; QSettings opens the copy by name and would otherwise
    // miss them.
    file.close();
    const QSettings settings(copy, QSettings::IniFormat);
    for (const QString& key : settings.allKeys())
        values.insert(key, settings.value(key));
    return values;
}

std::optional<QByteArray> iniText(const QVariantMap& values)
{
    QTemporaryDir dir;
    if (!dir.isValid())
        return std::nullopt;
    const QString copy = dir.filePath(QStringLiteral("settings.ini"));
    {
        QSettings settings(copy, QSettings::IniFormat);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            settings.setValue(it.key(), it.value());
        // Forces the write now, so that status() can report a failure and the file is complete
        // before it is read back below.
        settings.sync();
        if (settings.status() != QSettings::NoError)
            return std::nullopt;
    }
    const RegularFileContent written = readRegularFile(copy, MaxIniBytes, Links::Refuse);
    if (written.failure)
        return std::nullopt;
    return written.content;
}

} // namespace

IniSettings::IniSettings(QString path)
    : m_path(std::move(path))
{
}

void IniSettings::load()
{
    m_values.clear();
    m_saved.clear();
    // A missing path gives no reason here, hence the separate existence test that follows.
    m_refusal = notRegularFile(m_path, Links::Refuse);
    if (m_refusal || !QFile::exists(m_path))
        return;
    const RegularFileContent file = readRegularFile(m_path, MaxIniBytes, Links::Refuse);
    if (file.failure) {
        // readRegularFile() leaves the reason empty for TooLarge, so the wording for the limit is
        // supplied here.
        m_refusal = file.failure == FileReadFailure::TooLarge ? QStringLiteral("it is larger than 1 MiB") : file.reason;
        return;
    }
    m_saved = file.content;
    m_values = parseIni(file.content);
}

QVariant IniSettings::value(const QString& key, const QVariant& defaultValue) const
{
    return m_values.value(key, defaultValue);
}

void IniSettings::setValue(const QString& key, const QVariant& value)
{
    m_values.insert(key, value);
}

std::optional<Failure> IniSettings::save()
{
    if (m_refusal)
        return Failure{EINVAL, *m_refusal, FailureKind::FileNotRegular};
    const std::optional<QByteArray> text = iniText(m_values);
    if (!text)
        return Failure{EIO, QStringLiteral("the settings could not be put into words"), FailureKind::Other};
    // The existence test makes an unchanged text be written again when the file was deleted since
    // it was loaded.
    if (*text == m_saved && QFile::exists(m_path))
        return std::nullopt;
    // On a new user's first day the per-user configuration folder may not be there yet.
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    if (std::optional<Failure> failure = replaceRegularFile(m_path, *text))
        return failure;
    m_saved = *text;
    return std::nullopt;
}

} // namespace bl4410
