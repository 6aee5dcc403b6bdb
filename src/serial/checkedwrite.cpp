/*
 * Runs a write whose approval callback compares the file's lines with the checked ones, and
 * records the run if a log was given and the board was reached.
 */
#include "checkedwrite.h"

#include "serial/productionrecord.h"

namespace bl4410 {

CheckedWriteResult runCheckedWrite(OperatorStation& station, const CheckedWrite& write)
{
    CheckedWriteResult result;
    station.setFileApproval([&](const QString&, const QList<QByteArray>& lines) {
        result.fileChanged = lines != write.checkedLines;
        return !result.fileChanged;
    });
    std::optional<ProductionRecord> record;
    if (write.productionLog) {
        record = ProductionRecord::begin(write.program, station, write.port, RecordedRun::write(write.run));
        record->window = write.window;
        record->commandLine = write.commandLine;
        record->file = write.fingerprint;
    }
    result.end = station.writeRun(write.run, RunOrder::ChooseThenReset);
    // The callback refers to `result` and `write`, so it is taken out before they go out of scope.
    station.setFileApproval({});
    if (record && reachedBoard(result.end))
        result.recordFailure = recordRun(*record, station, result.end, *write.productionLog);
    return result;
}

} // namespace bl4410
