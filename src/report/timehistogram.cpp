/*
 * Keeps counts in a map ordered by time, so one walk finds the median and the last key is the
 * slowest time.
 */
#include "timehistogram.h"

namespace bl4410 {

void TimeHistogram::addMs(qint64 ms, qint64 count)
{
    const auto found = m_counts.try_emplace(ms, 0).first;
    found->second += count;
    // A used-up entry must go: slowestSeconds takes the last key as a time that occurred.
    if (found->second <= 0)
        m_counts.erase(found);
}

qint64 TimeHistogram::count() const
{
    qint64 total = 0;
    for (const auto& [ms, count] : m_counts)
        total += count;
    return total;
}

std::optional<double> TimeHistogram::medianSeconds() const
{
    const qint64 total = count();
    if (total == 0)
        return std::nullopt;
    // Zero-based ranks of the middle times: 5 times give 2 and 2, 4 times give 1 and 2.
    const qint64 low = (total - 1) / 2;
    const qint64 high = total / 2;
    std::optional<qint64> lowValue;
    qint64 seen = 0;
    for (const auto& [ms, count] : m_counts) {
        seen += count;
        if (!lowValue && seen > low)
            lowValue = ms;
        if (seen > high)
            return (double(*lowValue) + double(ms)) / 2.0 / 1000.0;
    }
    return std::nullopt;
}

std::optional<double> TimeHistogram::slowestSeconds() const
{
    if (m_counts.empty())
        return std::nullopt;
    return double(m_counts.rbegin()->first) / 1000.0;
}

} // namespace bl4410
