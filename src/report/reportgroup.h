#pragma once

#include "report/linefigures.h"
#include "report/markupwriter.h"

#include <QString>
#include <QTimeZone>

namespace bl4410 {

// "Job NAME", or "Firmware PATH" for a group without a job.
[[nodiscard]] QString groupTitle(const GroupFigures& group);

// One group's section of the report page: its summary, hours, yield per station and place,
// failures, refused runs and time without the line database, throughput and cycle time, serial
// numbers and program times, each chart beside the table of its numbers.
void groupPart(MarkupWriter& out, const GroupFigures& group, int index, const QTimeZone& zone);

} // namespace bl4410
