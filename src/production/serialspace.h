#pragma once

#include "production/productionjob.h"

#include <QString>

namespace bl4410 {

// Numbers are unique within a number space (`serial_space`, by default the job's own name): the
// local journal and the line database are keyed by it. Two jobs of two spaces that put numbers of
// meeting ranges into the same firmware at the same address would give two boards one number,
// unless both name their spaces on purpose (two products that really reuse numbers).

// Why `job` may not run beside `other`, naming both; empty when it may.
[[nodiscard]] QString spaceOverlap(const ProductionJob& job, const ProductionJob& other);

// The first job in `job`'s folder (a job file that reads) that overlaps it so; empty: none.
[[nodiscard]] QString folderSpaceOverlap(const ProductionJob& job);

// "the numbers 1 to 99 of space WIDGET (job WIDGET, named by the job)" for a refusal.
[[nodiscard]] QString spaceText(const ProductionJob& job);

} // namespace bl4410
