#pragma once

#include "programming/runend.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace bl4410 {

// What the line's figures need of one production record. Records written before the line had
// jobs, serial numbers, labels and stations lack those fields; they are read all the same.
struct ReportRecord {
    QString id;                        // empty: an older record without one
    qint64 startMs = 0;                // UTC, milliseconds since 1970
    QString station;                   // "station", else the station its log is named after
    QString port;                      // as chosen: "COM5" or a path
    QString window;                    // "Slot 3" for a gang slot, "controller", or empty
    QString job;                       // the job's name; empty without a job
    QString file;                      // the firmware's path; empty for the entry alone
    QString sha256;                    // the firmware's SHA-256
    QString result;                    // how the run ended, as the record says it
    std::optional<RunEnd> end;         // none: words no record of this program holds
    std::optional<double> programTime; // seconds
    QStringList rejectedAnswers;       // "Bs ':nn' Checksum mismatch, frame rejected", one per rejected line
    QString serialNumber;              // decimal digits; empty without a serial number
    QString serialState;               // "programmed", "failed", "unknown" or empty
    bool serialMayHold = true;         // as the store settled it; older records do not say
    QString label;
    std::optional<qint64> endMs; // UTC, milliseconds since 1970; none in a record without its end
    // A run a job refused before it began ("result": "refused"): the kind of refusal, "other" when
    // the record names none. Empty for a run.
    QString refusal;
    // A line that is not a run but something a station saw ("line database away", "line database
    // back"), at startMs. Empty for a run or a refusal.
    QString event;

    // A run of the entry alone carries no file and programs nothing.
    [[nodiscard]] bool entryOnly() const { return file.isEmpty() && sha256.isEmpty(); }
};

inline constexpr char UnknownStation[] = "unknown station";

// A record, or why the line is not one.
using RecordParse = std::variant<ReportRecord, QString>;

// `logStation` stands for the station of a record that names none.
[[nodiscard]] RecordParse parseReportRecord(QByteArrayView line, const QString& logStation);

// The station a log's records come from when they do not say: a station keeps its own log, named
// after it ("line7-a.jsonl" is "line7-a"); UnknownStation for a name with nothing else in it.
[[nodiscard]] QString stationOfLog(const QString& path);

} // namespace bl4410
