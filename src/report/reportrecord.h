#pragma once

#include "production/recordreader.h"
#include "programming/runend.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <utility>
#include <vector>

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

    // A run of the entry alone carries no file and programs nothing.
    [[nodiscard]] bool entryOnly() const { return file.isEmpty() && sha256.isEmpty(); }
};

// A board a job refused (a refused run's line): no run, no board.
struct ReportRefusal {
    QString id;
    qint64 startMs = 0;
    QString station;
    QString job;
    QString refusal; // the kind: "label pattern", "numbers used up", "line database away", ...; "other" when unnamed
    QString text;    // the words the operator was shown
};

// A station's event ("line database away", "line database back").
struct ReportEvent {
    QString id;
    qint64 timeMs = 0;
    QString station;
    QString job;
    QString event;
};

inline constexpr char UnknownStation[] = "unknown station";

// Makes the report's records of the record reader's runs. The texts records share (their
// station, port, window, job, file, result) are made once and shared, not made again: a month
// holds a million records of a few stations and a few dozen places.
class ReportRecordMaker {
public:
    // `logStation` stands for the station of a record that names none.
    void make(const RecordLine& line, const QString& logStation, ReportRecord& record);
    [[nodiscard]] ReportRefusal refusal(const RecordLine& line, const QString& logStation);
    [[nodiscard]] ReportEvent event(const RecordLine& line, const QString& logStation);

private:
    // The latest few distinct texts of one field, each with its bytes.
    struct Kept {
        static constexpr size_t Most = 64;
        std::vector<std::pair<std::string, QString>> texts;
        size_t latest = 0;  // where the latest one found is
        size_t replace = 0; // the next one a new text takes the place of, once full
    };
    const QString& shared(Kept& kept, std::string_view bytes);

    Kept m_station, m_port, m_window, m_job, m_file, m_sha256, m_result, m_serialState;
    std::string m_endOf; // the result m_end is of
    std::optional<RunEnd> m_end;
};

// The station a log's records come from when they do not say: a station keeps its own log, named
// after it ("line7-a.jsonl" is "line7-a"); UnknownStation for a name with nothing else in it.
[[nodiscard]] QString stationOfLog(const QString& path);

} // namespace bl4410
