#pragma once

#include <QString>
#include <QTextStream>

namespace bl4410 {

// bl4410-cli job recover JOB: rebuilds the job's serial journal from its production logs (the
// job's production_log and `configLog`, bl4410.conf's) and what still reads of the old journal;
// every number the logs name is marked as its newest record left it, every number below the
// highest one known that nothing names is marked unknown (a run that never ended may have put it
// on a board), and the old journal is kept beside the new one. A job whose numbers come from a
// line database has its lease journal moved aside instead: the numbers leased to it stay taken
// on the server. Says what it did on `out`; returns the exit status.
// `station`: the station whose lease journal a job of the line database has.
[[nodiscard]] int runJobRecover(const QString& jobPath, const QString& configLog, const QString& station,
                                QTextStream& out, QTextStream& err);

} // namespace bl4410
