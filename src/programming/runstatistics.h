#pragma once

#include <QString>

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

} // namespace bl4410
