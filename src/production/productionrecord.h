#pragma once

#include "core/appendlog.h"
#include "core/failure.h"
#include "production/adapterinfo.h"
#include "programming/filefingerprint.h"
#include "programming/runstatistics.h"
#include "serial/operatorstation.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace bl4410 {

// The run a record is about, as the operator chose it.
struct RecordedRun {
    QString name; // "App Write", "Boot Write" or "entry only"
    bool entry = false;
    bool erase = false;

    [[nodiscard]] static RecordedRun write(WriteRun run);
    [[nodiscard]] static RecordedRun entryOnly();
};

// The job a record's run belonged to.
struct RecordedJob {
    QString name;      // without the .bl4410job suffix
    QByteArray sha256; // of the job file, lower-case hexadecimal
};

// The number a board got, as written to it.
struct RecordedSerial {
    QString number;   // decimal
    QByteArray bytes; // as written to the board
    quint32 address = 0;
};

// One line of the production log: which board got which file, and how it went. Every front end
// that programs a board builds one per run and appends it with appendProductionRecord().
struct ProductionRecord {
    QDateTime start; // UTC
    QDateTime end;
    QString program; // "bl4410", "bl4410-cli"
    QString version;
    QString window;          // the window that ran it; empty for the command line
    QStringList commandLine; // the command line's arguments; empty for a window
    QString port;
    QString device;
    AdapterInfo adapter;
    std::optional<FileFingerprint> file; // none for the entry alone
    RecordedRun run;
    QString result; // how it ended, as the command line's summary says it
    RunStatistics statistics;
    QStringList errorList;               // newest first, as the error list shows them
    std::optional<QString> entrySkipped; // why the run went on without its entry exchange
    int unsentLines = 0;                 // lines after an early "Bc" that were never sent
    QString id;                          // a new UUID for every record
    QString station;                     // the job's station, else the host name
    std::optional<RecordedJob> job;
    std::optional<RecordedSerial> serial;
    std::optional<QString> serialState; // "programmed", "failed", "unknown"
    std::optional<bool> serialMayHold;  // the board may hold the number (the store's rule, numberFate)
    QString label;                      // the board's label; empty: none
    bool repeat = false;                // a board programmed again, keeping its label's number

    // A record for a run starting now on the station's open port.
    [[nodiscard]] static ProductionRecord begin(const QString& program, OperatorStation& station, const QString& port,
                                                RecordedRun run);
    // Counters, error list, a skipped entry and unsent lines as the station holds them after the
    // run; the end is now.
    void finish(const OperatorStation& station, const QString& howItEnded);

    // One compact JSON object, without a line end.
    [[nodiscard]] QByteArray json() const;
};

// The error list's text as its entries, newest first.
[[nodiscard]] QStringList errorListEntries(const QString& text);

// What the operator is told when the production log cannot take a record: the log's path and why.
[[nodiscard]] QString productionLogFailureText(const QString& path, const Failure& failure);

// Appends the record in one write and waits until it is on the disk.
[[nodiscard]] std::optional<Failure> appendProductionRecord(const AppendLog& log, const ProductionRecord& record);

// Finishes the record from the station after its run, with the record text of how the run ended
// ("completed", "port lost", ...), and appends it to the log, on the disk before this returns. When the log did not
// take it: the text that tells the operator so, and in `cause` the system's reason alone ("No space
// left on device").
[[nodiscard]] std::optional<QString> recordRun(ProductionRecord& record, const OperatorStation& station, RunEnd end,
                                               const AppendLog& log, QString* cause = nullptr);

} // namespace bl4410
