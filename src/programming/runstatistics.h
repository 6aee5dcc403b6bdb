#pragma once

#include <QString>

#include <array>
#include <optional>

namespace bl4410 {

// The six counters and the program time of one operator window.
struct RunStatistics {
    int blockswritten = 0;             // lines answered "Ba"
    int highrompointers = 0;           // lines answered "Bx"
    int highromblocks = 0;             // lines answered "Bh"
    int commentlines = 0;              // lines answered "Bi"
    int eofrecords = 0;                // lines answered "Bc"
    int dataerrors = 0;                // numbered error-list entries
    std::optional<double> programtime; // seconds; none shows "---"

    [[nodiscard]] QString programTimeText() const;
    friend bool operator==(const RunStatistics&, const RunStatistics&) = default;
};

// A counter by the name the windows' boxes, the production record and the command line's
// summary give it.
struct RunCounter {
    const char* name;
    int RunStatistics::*value;
};

// The six counters in the order of RunStatistics.
inline constexpr std::array<RunCounter, 6> RunCounters{{
    {"blockswritten", &RunStatistics::blockswritten},
    {"highrompointers", &RunStatistics::highrompointers},
    {"highromblocks", &RunStatistics::highromblocks},
    {"commentlines", &RunStatistics::commentlines},
    {"eofrecords", &RunStatistics::eofrecords},
    {"dataerrors", &RunStatistics::dataerrors},
}};

} // namespace bl4410
