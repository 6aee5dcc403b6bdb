#include "checkedwrite.h"

#include "production/jobrunner.h"
#include "production/outbox.h"
#include "production/productionrecord.h"
#include "programming/hexcheck.h"

namespace bl4410 {

SerialState serialStateOf(RunEnd end)
{
    switch (end) {
    case RunEnd::Completed:
        return SerialState::Programmed;
    case RunEnd::PortFailed:
    case RunEnd::TransferTimedOut:
        return SerialState::Unknown;
    default:
        return SerialState::Failed;
    }
}

CheckedWriteResult runCheckedWrite(OperatorStation& station, const CheckedWrite& write)
{
    CheckedWriteResult result;
    BoardNumber board;
    if (write.job) {
        board = write.job->takeNumber(write);
        if (board.refusal) {
            if (write.flight)
                write.flight->land();
            result.end = RunEnd::FileRefused;
            result.refusal = board.refusal->text;
            return result;
        }
        result.serial = board.number;
        result.repeat = board.repeat;
        if (board.number)
            station.setLineSource([&board](const QList<QByteArray>&) { return board.patch.lines; });
    }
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
        record->label = write.label;
        if (!write.station.isEmpty())
            record->station = write.station;
        record->repeat = board.repeat;
        if (write.job) {
            record->station = write.job->job().station;
            record->job = RecordedJob{write.job->job().name, write.job->job().sha256};
        }
    }
    // A tray programmed twice, or a board an earlier failed run left in its bootloader: the
    // erase goes on, and the record says the entry was skipped and why.
    // Under a job a board the transfer left without some of its lines is a failed board.
    station.setRejectedLinesFail(write.job != nullptr);
    result.end = station.writeRun(write.run, RunOrder::ChooseThenReset);
    station.setRejectedLinesFail(false);
    station.setFileApproval({});
    station.setLineSource({});

    if (write.job) {
        const SerialState state = serialStateOf(result.end);
        // The board can hold the number only when a line carrying its bytes went out.
        const bool linesCarriedIt =
            board.number && station.programmingRun().linesSent() > board.patch.firstCarryingLine;
        const bool mayHold = state != SerialState::Failed || linesCarriedIt;
        result.settleFailure = write.job->settleRun(board, state, mayHold, write.label);
        // The label lands once its number has settled: a board after it finds it passed or free.
        if (write.flight)
            write.flight->land();
        if (board.number) {
            result.serialState = state;
            if (record) {
                const SerialSpec& spec = *write.job->job().serial;
                record->serial = RecordedSerial{serialText(*board.number),
                                                *encodeSerial(spec.format, spec.size, *board.number), spec.address};
                record->serialState = serialStateText(state);
                record->serialMayHold = mayHold;
            }
        }
    }
    if (record && reachedBoard(result.end)) {
        result.recordFailure = recordRun(*record, station, result.end, *write.productionLog, &result.recordCause);
        if (write.forwarding && !result.recordFailure)
            write.forwarding->wake();
        if (write.outbox && !result.recordFailure)
            write.outbox->recordAppended(write.productionLog->path());
    }
    return result;
}

} // namespace bl4410
