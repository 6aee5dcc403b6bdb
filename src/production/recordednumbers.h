#pragma once

#include "production/productionjob.h"
#include "production/serialnumber.h"
#include "production/serialstore.h"

#include <QString>
#include <QStringList>

#include <map>

namespace bl4410 {

// A number the production logs record for a job: as its newest record left it, and where.
struct RecordedNumber {
    SerialState state = SerialState::Unknown;
    QString label;
    QString log;
    qint64 line = 0; // of the newest record, counted from 1
};

struct RecordedNumbers {
    std::map<SerialNumber, RecordedNumber> numbers;
    QStringList unread; // "LOG: not read, why" for a log that is there but cannot be read
};

// The logs a job's records may stand in: the job's production_log and bl4410.conf's, each once;
// those that are not there are left out.
[[nodiscard]] QStringList jobRecordLogs(const ProductionJob& job, const QString& configLog);

// Every number the logs record for the job named `jobName`. Read as a stream: a log of a million
// records is read once, with only the lines naming the job parsed.
[[nodiscard]] RecordedNumbers recordedNumbers(const QString& jobName, const QStringList& logPaths);

// When the job's own journal (a local store) is behind its records, because it was deleted, cut
// back or restored from an old copy and would hand those numbers out again: what was found and
// how to go on. Empty when the journal knows every recorded number (or the job keeps its numbers
// in a line database, whose leases the records do not show).
[[nodiscard]] QString journalBehindRecords(const ProductionJob& job, SerialStore& store, const QStringList& logPaths);

// What to run to rebuild the job's journal from its records.
[[nodiscard]] QString recoverCommandText(const ProductionJob& job);

} // namespace bl4410
