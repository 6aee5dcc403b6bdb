#pragma once

// How every benchmark states its figures: the median of several rounds, rounds that did not
// complete shown with their reason and left out, and each target judged MET or MISSED. The first
// line says how loaded the machine was, since the figures mean little without it.

#include <QFile>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace bl4410 {

// At least this many complete rounds before a median counts.
inline constexpr int MinimumRounds = 5;

// The machine's load averages, as the kernel gives them.
inline void printMachineLoad(const char* bench)
{
    QFile loadavg(QStringLiteral("/proc/loadavg"));
    const QByteArray load = loadavg.open(QIODevice::ReadOnly) ? loadavg.readAll().trimmed() : QByteArray("unknown");
    std::printf("%s: load averages %s at the start (figures from a loaded machine are slower)\n", bench,
                load.constData());
}

class Samples {
public:
    explicit Samples(QString name)
        : m_name(std::move(name))
    {
    }
    void add(double value) { m_values.push_back(value); }
    // A round that did not complete: counted apart, never in the median.
    void addIncomplete(const QString& why)
    {
        m_incomplete << why;
        std::printf("  %s: round left out: %s\n", qPrintable(m_name), qPrintable(why));
    }
    [[nodiscard]] bool enough() const { return int(m_values.size()) >= MinimumRounds; }
    [[nodiscard]] double median() const
    {
        if (m_values.empty())
            return 0;
        std::vector<double> sorted = m_values;
        std::sort(sorted.begin(), sorted.end());
        const size_t n = sorted.size();
        return n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    }
    [[nodiscard]] double minimum() const
    {
        return m_values.empty() ? 0 : *std::min_element(m_values.begin(), m_values.end());
    }
    [[nodiscard]] double maximum() const
    {
        return m_values.empty() ? 0 : *std::max_element(m_values.begin(), m_values.end());
    }
    [[nodiscard]] int count() const { return int(m_values.size()); }
    [[nodiscard]] int incomplete() const { return int(m_incomplete.size()); }
    [[nodiscard]] const QString& name() const { return m_name; }

    // "NAME: median M UNIT (MIN to MAX) over N rounds, K incomplete left out"
    void print(const char* unit, double scale = 1, int decimals = 3) const
    {
        std::printf("%s: median %.*f %s (%.*f to %.*f) over %d rounds, %d incomplete left out%s\n", qPrintable(m_name),
                    decimals, median() * scale, unit, decimals, minimum() * scale, decimals, maximum() * scale, count(),
                    incomplete(), enough() ? "" : " (too few rounds for a median that counts)");
    }

private:
    QString m_name;
    std::vector<double> m_values;
    QStringList m_incomplete;
};

// Prints "WHAT: VALUE, target at most TARGET: MET" (or MISSED; MISSED too without enough rounds)
// and says whether it was met.
inline bool judgeAtMost(const char* what, double value, double target, const char* unit, bool enoughRounds = true)
{
    const bool met = enoughRounds && value <= target;
    std::printf("%s: %.3f%s%s, target at most %.3f%s%s: %s\n", what, value, *unit ? " " : "", unit, target,
                *unit ? " " : "", unit,
                met            ? "MET"
                : enoughRounds ? "MISSED"
                               : "MISSED (rounds missing or incomplete)");
    return met;
}

} // namespace bl4410
