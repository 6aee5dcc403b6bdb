#pragma once

#include "production/serialnumber.h"

#include <QString>

#include <variant>

namespace bl4410 {

// What a report needs of a job file (NAME.bl4410job): its name and its serial numbers' range and
// policy, so the numbers left and burnt can be counted.
struct JobRange {
    QString name;            // the job file's name without its suffix
    bool hasSerials = false; // false: a job without serial numbers
    SerialNumber first = 0;
    SerialNumber last = 0;
    SerialNumber step = 1;
    bool burn = true; // serial_failed = burn (the default): a failed number is never handed out again

    // How many numbers the range holds.
    [[nodiscard]] SerialNumber size() const;
};

// The range of the job file at `path`, read by the parser every program opens jobs with, so a job
// they refuse is refused here too, with their words. The firmware the job names need not be on
// this computer: a report is often drawn away from the line.
[[nodiscard]] std::variant<JobRange, QString> readJobRange(const QString& path);

} // namespace bl4410
