/*
 * Keeps one function-local static object per shared option, built on the first call, so callers
 * get a reference to the same object.
 */
#include "commandline.h"

namespace bl4410 {

const QCommandLineOption& helpOption()
{
    static const QCommandLineOption option(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                           QStringLiteral("show this text"));
    return option;
}

const QCommandLineOption& versionOption()
{
    static const QCommandLineOption option(QStringLiteral("version"), QStringLiteral("show the program's version"));
    return option;
}

} // namespace bl4410
