/*
 * Renders version numbers in two forms, padded by VersionString() and plain in the `--version`
 * text: 2.5.0 is "2.05.00" in the first and "2.5.0" in the second.
 */
#include "version.h"

#include "core/buildversion.h"

namespace bl4410 {

namespace {
QString lastTwoDigits(int number)
{
    // The zeros ensure there are two characters to take: 7 gives "007" and then "07", while 123
    // keeps only "23".
    return (QStringLiteral("00") + QString::number(number)).right(2);
}
} // namespace

QString VersionString(int major, int minor, int revision)
{
    return QString::number(major) + QLatin1Char('.') + lastTwoDigits(minor) + QLatin1Char('.') +
           lastTwoDigits(revision);
}

QString VersionString()
{
    return VersionString(BL4410_VERSION_MAJOR, BL4410_VERSION_MINOR, BL4410_VERSION_PATCH);
}

QString VersionText(const QString& program)
{
    return QStringLiteral("%1 %2.%3.%4\n"
                          "Copyright (c) bl4410 developers\n\n"
                          "MIT License: free to use, copy, modify and distribute; no warranty.\n")
        .arg(program)
        .arg(BL4410_VERSION_MAJOR)
        .arg(BL4410_VERSION_MINOR)
        .arg(BL4410_VERSION_PATCH);
}

} // namespace bl4410
