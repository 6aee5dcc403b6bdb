#pragma once

#include <QtGlobal>

#include <map>
#include <optional>

namespace bl4410 {

// Program times in milliseconds, as records carry them, by how often each came: the median
// needs every time, and this holds each distinct one once, so its size is bounded by the spread
// of the times, not by how many there are.
class TimeHistogram {
public:
    void add(double seconds) { ++m_counts[qRound64(seconds * 1000)]; }
    // Takes in (or with a negative count, takes back) a time in milliseconds.
    void addMs(qint64 ms, qint64 count = 1);
    [[nodiscard]] qint64 count() const;
    // The one middle time, or the mean of the two; none before the first time.
    [[nodiscard]] std::optional<double> medianSeconds() const;
    [[nodiscard]] std::optional<double> slowestSeconds() const;

private:
    std::map<qint64, qint64> m_counts;
};

} // namespace bl4410
