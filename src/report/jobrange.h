#pragma once

#include <QString>

#include <variant>

namespace bl4410 {

// What a report needs of a job file (NAME.bl4410job): its name and its serial numbers' range and
// policy, so the numbers left and burnt can be counted. Only these keys are read here; the job
// itself is checked where it is run.
struct JobRange {
    QString name;                 // the job file's name without ".bl4410job"
    bool hasSerials = false;      // false: a job without serial numbers
    quint64 first = 0;
    quint64 last = 0;
    quint64 step = 1;
    bool burn = true;             // serial_failed = burn (the default): a failed number is never handed out again

    // How many numbers the range holds.
    [[nodiscard]] quint64 size() const;
};

inline constexpr char JobFileSuffix[] = ".bl4410job";

// The range of the job file at `path`, or why it cannot be read.
[[nodiscard]] std::variant<JobRange, QString> readJobRange(const QString& path);

} // namespace bl4410
