#pragma once

#include "protocol/responsecodes.h"

#include <QByteArray>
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
// summary give it, with the answer to a file line that it counts.
struct RunCounter {
    const char* name;
    int RunStatistics::*value;
    std::optional<BootCode> answer; // none: every other answer is a rejected line
    const char* label;              // where a row of counters has little room
};

// The six counters in the order of RunStatistics: the one mapping from a line's answer to what
// it counts.
inline constexpr std::array<RunCounter, 6> RunCounters{{
    {"blockswritten", &RunStatistics::blockswritten, BootCode::Ba, "Ba"},
    {"highrompointers", &RunStatistics::highrompointers, BootCode::Bx, "Bx"},
    {"highromblocks", &RunStatistics::highromblocks, BootCode::Bh, "Bh"},
    {"commentlines", &RunStatistics::commentlines, BootCode::Bi, "Bi"},
    {"eofrecords", &RunStatistics::eofrecords, BootCode::Bc, "Bc"},
    {"dataerrors", &RunStatistics::dataerrors, std::nullopt, "err"},
}};

// The counter an answer to a file line goes to: one of the five counted codes, else dataerrors.
[[nodiscard]] const RunCounter& counterForLineAnswer(const QByteArray& payload);
// The counters as a short row: "Ba 3  Bx 1  Bh 0  Bi 0  Bc 1  err 0".
[[nodiscard]] QString countersRowText(const RunStatistics& statistics);

} // namespace bl4410
