#pragma once

#include "core/failure.h"

#include <QString>

namespace bl4410 {

// The message of an alert that reports a failure: "Error Code: ", the code (a non-negative code
// gets one space ahead of it, a negative one its minus sign), two CR LF pairs, the description,
// two more CR LF pairs and `text`. Shared by the alert window and the command line.
[[nodiscard]] QString FailureAlertText(const Failure& failure, const QString& text);

} // namespace bl4410
