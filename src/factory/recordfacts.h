#pragma once

#include <QByteArray>
#include <QString>

namespace bl4410 {

// The main facts of a production-log record, as the factory's destinations pass them on.
struct RecordFacts {
    QString id;     // the record's "id"; a record from before ids: "sha256:" and the hash of its line
    QString result; // how the run ended ("completed", "port lost", "refused", ...)
    bool passed = false;
    QString serial; // the board's number, decimal; empty: none
    QString label;
    QString station;
    QString place; // the port the board sat on
    QString job;   // the job's name; empty: none
    QString start; // UTC, as the record has it
    QString end;
    bool valid = false; // the line is a JSON object

    [[nodiscard]] static RecordFacts of(const QByteArray& line);
    // The id as a file or topic name may hold it: letters, digits, '-', '_', '.', ':' kept, others '_'.
    [[nodiscard]] QString safeId() const;
};

} // namespace bl4410
