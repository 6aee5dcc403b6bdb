/*
 * Formats the run counters and program time as text, and picks the counter that a line's answer
 * belongs to.
 */
#include "runstatistics.h"

#include <QStringList>

namespace bl4410 {

QString RunStatistics::programTimeText() const
{
    if (!programtime)
        return QStringLiteral("---");
    return QString::number(*programtime, 'f', 3);
}

const RunCounter& counterForLineAnswer(const QByteArray& payload)
{
    for (const RunCounter& counter : RunCounters) {
        if (counter.answer && payload == responseCodeRow(*counter.answer).payload)
            return counter;
    }
    // Relies on dataerrors, the row without an answer, standing last in RunCounters; an empty
    // payload ends here too if no code matches it.
    return RunCounters.back();
}

QString countersRowText(const RunStatistics& statistics)
{
    QStringList parts;
    for (const RunCounter& counter : RunCounters)
        parts << QStringLiteral("%1 %2").arg(QLatin1String(counter.label)).arg(statistics.*counter.value);
    return parts.join(QStringLiteral("  "));
}

} // namespace bl4410
