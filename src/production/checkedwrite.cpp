#include "checkedwrite.h"

#include "production/productionrecord.h"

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
    // A tray programmed twice, or a board an earlier failed run left in its bootloader: the
    // erase goes on, and the record says the entry was skipped and why.
    result.end = station.writeRun(write.run, RunOrder::ChooseThenReset);
    station.setFileApproval({});
    if (record && reachedBoard(result.end))
        result.recordFailure = recordRun(*record, station, result.end, *write.productionLog, &result.recordCause);
    return result;
}

} // namespace bl4410
