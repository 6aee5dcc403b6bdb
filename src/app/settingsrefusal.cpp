/*
 * Words the message about an unused settings file and, only when there is a refusal, shows it in
 * alert mode 3, which beeps and aligns the text left.
 */
#include "settingsrefusal.h"

#include "app/showalert.h"

#include <QDir>

namespace bl4410 {

QString settingsRefusalText(const QString& path, const QString& refusal)
{
    return QStringLiteral("The settings file %1 is not used: %2. The program works with its defaults and "
                          "leaves the file as it is.")
        .arg(QDir::toNativeSeparators(path), refusal);
}

void reportSettingsRefusal(const QString& path, const std::optional<QString>& refusal)
{
    if (refusal)
        ShowAlert(QStringLiteral("Settings file"), settingsRefusalText(path, *refusal), 3);
}

} // namespace bl4410
