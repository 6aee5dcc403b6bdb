#pragma once

#include "cli/cliarguments.h"
#include "core/appconfig.h"
#include "production/outbox.h"

#include <QTextStream>

#include <memory>

namespace bl4410 {

struct ProductionJob;

// bl4410-cli outbox [--config FILE] [--job FILE] [--send]: each destination of the station (and
// of the job), what waits for it, its last failure and its last delivery; with --send it first
// delivers what waits. Exit status 0, or 1 when records still wait after --send; 4 when the job
// cannot be read.
[[nodiscard]] int runOutbox(const CliRequest& request, QTextStream& out, QTextStream& err);

// The outbox of a write: the destinations of bl4410.conf and the job for `logPath`, delivering
// while the boards run. None when there is nothing to deliver.
[[nodiscard]] std::unique_ptr<Outbox> startWriteOutbox(const AppConfig& config, const ProductionJob* job,
                                                       const QString& logPath);
// After the runs: gives each destination a moment with the last records, then says on `err` what
// still waits ("bl4410-cli: 3 records waiting for ...").
void sayOutboxWaiting(Outbox* outbox, QTextStream& err);

} // namespace bl4410
