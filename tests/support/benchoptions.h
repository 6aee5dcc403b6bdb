#pragma once

// A benchmark's options on its command line: `--NAME N` for a size other than its own.
// Header-only, Qt Core only.

#include <QString>
#include <QStringList>

namespace bl4410 {

// The number after `option` ("--records 50000"), else `fallback`; a value that is not a
// positive number is refused (the benchmark ends naming it).
[[nodiscard]] inline qint64 numberOption(const QStringList& args, const QString& option, qint64 fallback)
{
    const qsizetype at = args.indexOf(option);
    if (at < 0)
        return fallback;
    bool ok = false;
    const qint64 value = args.value(at + 1).toLongLong(&ok);
    if (!ok || value <= 0)
        qFatal("%s needs a positive number, not '%s'", qPrintable(option), qPrintable(args.value(at + 1)));
    return value;
}

} // namespace bl4410
