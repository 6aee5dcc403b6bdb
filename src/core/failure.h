#pragma once

#include <QString>

namespace bl4410 {

// A failure as the failing operation reported it: a numeric code and its description.
// Made where it happens, reported once by the front end (alert, error list or exit status).
struct Failure {
    int code = 0;
    QString description;
};

} // namespace bl4410
