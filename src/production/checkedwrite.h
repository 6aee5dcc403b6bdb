#pragma once

#include "core/appendlog.h"
#include "programming/filefingerprint.h"
#include "serial/operatorstation.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace bl4410 {

// A write run of a file that was checked before any port was touched, as the command line and
// the gang run it on a station whose port is open.
struct CheckedWrite {
    QString program; // "bl4410-cli", "bl4410-gang": the record's program
    QString port;    // as the operator named it
    WriteRun run = WriteRun::WithEntry;
    QList<QByteArray> checkedLines;                 // the lines the check saw
    std::shared_ptr<const AppendLog> productionLog; // none: nothing is recorded
    std::optional<FileFingerprint> fingerprint;
    QString window;          // the record's window ("Slot 3"); empty for the command line
    QStringList commandLine; // the record's command line; empty for a window
};

struct CheckedWriteResult {
    RunEnd end = RunEnd::NotStarted;
    bool fileChanged = false;             // the file no longer held the checked lines: nothing was sent
    std::optional<QString> recordFailure; // the production log did not take the run's record
    QString recordCause;                  // the system's reason for that alone ("No space left on device")
};

// Runs the write (a file changed since its check is refused) and appends the run's production
// record, on the disk before this returns, when the run reached the board.
[[nodiscard]] CheckedWriteResult runCheckedWrite(OperatorStation& station, const CheckedWrite& write);

} // namespace bl4410
