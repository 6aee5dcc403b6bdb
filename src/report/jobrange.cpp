#include "jobrange.h"

#include "core/regularfile.h"

#include <QFileInfo>

#include <limits>

namespace bl4410 {

quint64 JobRange::size() const
{
    if (!hasSerials || last < first || step == 0)
        return 0;
    const quint64 steps = (last - first) / step;
    return steps == std::numeric_limits<quint64>::max() ? steps : steps + 1;
}

std::variant<JobRange, QString> readJobRange(const QString& path)
{
    const RegularFileContent file = readRegularFile(path, 1 << 20);
    if (file.failure)
        return file.reason.isEmpty() ? QStringLiteral("too large for a job file") : file.reason;
    JobRange range;
    range.name = QFileInfo(path).fileName();
    if (range.name.endsWith(QLatin1String(JobFileSuffix)))
        range.name.chop(qsizetype(sizeof(JobFileSuffix) - 1));
    bool hasFirst = false;
    bool hasLast = false;
    int number = 0;
    for (QByteArray line : file.content.split('\n')) {
        ++number;
        const qsizetype hash = line.indexOf('#');
        if (hash >= 0)
            line.truncate(hash);
        const qsizetype eq = line.indexOf('=');
        if (eq < 0)
            continue;
        const QByteArray key = line.left(eq).trimmed();
        const QByteArray value = line.mid(eq + 1).trimmed();
        bool ok = true;
        if (key == "serial_first") {
            range.first = value.toULongLong(&ok);
            hasFirst = ok;
        } else if (key == "serial_last") {
            range.last = value.toULongLong(&ok);
            hasLast = ok;
        } else if (key == "serial_step") {
            range.step = value.toULongLong(&ok);
            ok = ok && range.step > 0;
        } else if (key == "serial_failed") {
            ok = value == "burn" || value == "reuse";
            range.burn = value != "reuse";
        }
        if (!ok)
            return QStringLiteral("line %1: '%2' is not a value of %3")
                .arg(number)
                .arg(QString::fromUtf8(value), QString::fromUtf8(key));
    }
    range.hasSerials = hasFirst && hasLast;
    return range;
}

} // namespace bl4410
