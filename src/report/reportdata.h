#pragma once

#include "report/linefigures.h"

#include <QByteArray>

namespace bl4410 {

// The report's figures as one JSON object, for a program that reads the live report.
[[nodiscard]] QByteArray reportData(const LineReport& report);

} // namespace bl4410
