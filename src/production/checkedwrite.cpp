#include "checkedwrite.h"

#include "programming/hexcheck.h"
#include "production/productionrecord.h"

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

namespace {

// Takes the board's number and makes its lines; the refusal when the run must not start.
struct BoardNumber {
    std::optional<SerialNumber> number;
    SerialPatch patch;
    QString refusal;
};

BoardNumber takeBoardNumber(JobSession& job, const QString& holder)
{
    BoardNumber board;
    // Taken, and on the disk, before the board sees any frame: a crash from here on leaves it
    // taken, and a taken number is never handed out again.
    const SerialTake take = job.store->take(holder);
    if (!take.number) {
        board.refusal = take.refusal;
        return board;
    }
    board.number = take.number;
    board.patch = job.boardLines(*take.number);
    QString why = board.patch.refusal;
    if (why.isEmpty()) {
        // The lines as sent are checked like the firmware was.
        const HexCheckResult check = checkHexLines(board.patch.lines);
        if (!check.clean())
            why = QStringLiteral("line %1 with the number fails the check: %2")
                      .arg(check.faults.constFirst().line)
                      .arg(check.faults.constFirst().reason);
    }
    if (!why.isEmpty()) {
        board.refusal = QStringLiteral("number %1: %2; nothing was sent").arg(serialText(*take.number), why);
        (void)job.store->settle({take.number, SerialState::Failed, false, QString()});
    }
    return board;
}

} // namespace

CheckedWriteResult runCheckedWrite(OperatorStation& station, const CheckedWrite& write)
{
    CheckedWriteResult result;
    BoardNumber board;
    if (write.job && write.job->job.serial) {
        const QString holder = QStringLiteral("%1 %2").arg(write.job->job.station,
                                                           write.window.isEmpty() ? write.port : write.window);
        board = takeBoardNumber(*write.job, holder);
        if (!board.refusal.isEmpty()) {
            result.end = RunEnd::FileRefused;
            result.refusal = board.refusal;
            return result;
        }
        result.serial = board.number;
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
        if (write.job) {
            record->station = write.job->job.station;
            record->job = RecordedJob{write.job->job.name, write.job->job.sha256};
        }
    }
    // A tray programmed twice, or a board an earlier failed run left in its bootloader: the
    // erase goes on, and the record says the entry was skipped and why.
    result.end = station.writeRun(write.run, RunOrder::ChooseThenReset);
    station.setFileApproval({});
    station.setLineSource({});

    if (write.job) {
        const SerialState state = serialStateOf(result.end);
        // The board can hold the number only when a line carrying its bytes went out.
        const bool linesCarriedIt =
            board.number && station.programmingRun().linesSent() > board.patch.firstCarryingLine;
        const bool mayHold = state != SerialState::Failed || linesCarriedIt;
        if (board.number || (state == SerialState::Programmed && !write.label.isEmpty())) {
            if (const auto failure = write.job->store->settle(
                    {board.number, state, mayHold, state == SerialState::Programmed ? write.label : QString()}))
                result.settleFailure =
                    QStringLiteral("The serial store did not take how this run ended (%1); its number stays taken.")
                        .arg(failure->description);
        }
        if (board.number) {
            result.serialState = state;
            if (record) {
                const SerialSpec& spec = *write.job->job.serial;
                record->serial = RecordedSerial{serialText(*board.number),
                                                *encodeSerial(spec.format, spec.size, *board.number), spec.address};
                record->serialState = serialStateText(state);
                record->serialMayHold = mayHold;
            }
        }
    }
    if (record && reachedBoard(result.end))
        result.recordFailure = recordRun(*record, station, result.end, *write.productionLog, &result.recordCause);
    return result;
}

} // namespace bl4410
