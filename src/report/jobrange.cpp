/*
 * Reads from a job file the serial number range a report needs, and counts the numbers in it.
 */
#include "jobrange.h"

#include "production/productionjob.h"

namespace bl4410 {

SerialNumber JobRange::size() const
{
    if (!hasSerials || last < first || step == 0)
        return 0;
    // Both ends belong to the range: 10 to 20 in steps of 3 gives 10 / 3 + 1 = 4 numbers, 10, 13,
    // 16 and 19.
    return (last - first) / step + 1;
}

std::variant<JobRange, QString> readJobRange(const QString& path)
{
    const JobLoad load = loadJob(path);
    if (!load.job)
        return load.problems.join(QLatin1Char('\n'));
    JobRange range;
    range.name = load.job->name;
    if (const std::optional<SerialSpec>& serial = load.job->serial) {
        range.hasSerials = true;
        range.first = serial->first;
        range.last = serial->last;
        range.step = serial->step;
        range.burn = !serial->reuseFailed;
    }
    return range;
}

} // namespace bl4410
