#include "programmingrun.h"

#include "core/wait.h"
#include "programming/hexfile.h"
#include "programming/quietrunview.h"
#include "protocol/frames.h"

#include <QDir>
#include <QScopeGuard>

#include <algorithm>

namespace bl4410 {

namespace {

// Lines answered before the remaining time of a transfer is estimated.
constexpr int LinesBeforeEstimate = 5;

// Stands in for a view that has gone away, so a run that is still unwinding touches nothing.
RunView& detachedRunView()
{
    static QuietRunView view;
    return view;
}

} // namespace

ProgrammingRun::ProgrammingRun(RunLink& link, RunView& view, QByteArray entryGuard)
    : m_link(link)
    , m_view(&view)
    , m_entryGuard(std::move(entryGuard))
{
}

void ProgrammingRun::clearstats()
{
    // In this order: the list, the counters, the response boxes (events run there), the stop
    // flag, and the program time last.
    m_errorList.clear();
    m_rejectedLines.clear();
    m_unsentLines = 0;
    m_linesSent = 0;
    m_entrySkipped.reset();
    showErrorList();
    m_statistics = RunStatistics{.programtime = m_statistics.programtime};
    showStatistics();
    m_link.resetResponses();
    m_link.clearStop();
    m_statistics.programtime.reset();
    showStatistics();
    m_view->showTransferProgress(0, 0, std::nullopt); // no transfer yet
    m_view->clearRunEnd();
}

void ProgrammingRun::clearErrorList()
{
    m_errorList.clear();
    showErrorList();
}

void ProgrammingRun::showStatistics()
{
    m_view->showStatistics(m_statistics);
}

void ProgrammingRun::showErrorList()
{
    m_view->showErrorList(m_errorList.text());
}

void ProgrammingRun::noteWaitEnd(bool stopped, bool timedOut)
{
    if (stopped) {
        ++m_statistics.dataerrors;
        m_errorList.prepend(ErrorList::numberedEntry(m_statistics.dataerrors, QString::fromLatin1(UserInterruptText)));
        showStatistics();
        showErrorList();
        m_view->beep();
    }
    if (timedOut) {
        ++m_statistics.dataerrors;
        // No answer can come over a port that is gone: the list says what the verdict says.
        const QString text = portLost() ? QString::fromLatin1(PortLostEntryText).arg(m_link.portName())
                                        : QString::fromLatin1(TimeoutText);
        m_errorList.prepend(ErrorList::numberedEntry(m_statistics.dataerrors, text));
        showStatistics();
        showErrorList();
        m_view->beep();
    }
}

ExchangeOutcome ProgrammingRun::exchange(const QByteArray& frame, BootCode expected, const QString& failureText,
                                         const std::function<bool(const QByteArray&)>& ends,
                                         const std::function<QString(const QByteArray&)>& refusedText)
{
    const QByteArray expectedPayload = codePayload(expected);
    const ResponseWaitResult wait =
        m_link.sendAndWait(frame, ExchangeLimit, [&] { return ends(m_link.lastResponse()); });
    noteWaitEnd(wait.stopped, wait.timedOut);
    const bool matched = m_link.lastResponse() == expectedPayload;
    const QByteArray answer = m_link.lastResponse();
    if (!matched)
        m_link.clearLastResponse();
    const ExchangeOutcome outcome = decideExchange(
        matched, wait.stopped, wait.timedOut,
        portLost() ? QString::fromLatin1(PortLostText).arg(m_link.portName()) : failureText, refusedText(answer));
    // A board already in its bootloader goes on to the erase, in every front end.
    if (expected == BootCode::Bb && outcome.refused) {
        m_entrySkipped = QStringLiteral("the board answered %1 to the entry frame: already in its bootloader")
                             .arg(QString::fromLatin1(answer));
        return {true, std::nullopt};
    }
    if (outcome.replaceErrorList) {
        m_errorList.replace(*outcome.replaceErrorList);
        showErrorList();
    }
    if (outcome.refused)
        m_view->beep();
    return outcome;
}

namespace {

// An answer from the bootloader rather than from the application.
bool isBootloaderAnswer(const QByteArray& payload)
{
    for (const ResponseCodeRow& row : responseCodeTable()) {
        if (payload.startsWith(row.payload))
            return true;
    }
    return false;
}

} // namespace

bool ProgrammingRun::appentry()
{
    m_entrySkipped.reset();
    const QByteArray greeting = codePayload(BootCode::Bb);
    // Application replies do not end the wait; any bootloader answer does: one other than "Bb"
    // says the board is in its bootloader already, and no "Bb" will come.
    const ExchangeOutcome outcome = exchange(
        entryFrame(m_entryGuard), BootCode::Bb, QString::fromLatin1(EntryFailureText),
        [&](const QByteArray& answer) { return answer == greeting || isBootloaderAnswer(answer); },
        [](const QByteArray&) { return QString(); }); // taken as entered (exchange())
    m_exchangeEnd = outcome.success   ? RunEnd::EntryDone
                    : outcome.stopped ? RunEnd::ExchangeStopped
                                      : RunEnd::EntryFailed;
    return outcome.success;
}

bool ProgrammingRun::booterase()
{
    const ExchangeOutcome outcome = exchange(
        eraseFrame(), BootCode::Be, QString::fromLatin1(EraseFailureText),
        [](const QByteArray& answer) { return !answer.isEmpty(); },
        [](const QByteArray& answer) { return QString::fromLatin1(EraseRefusedText) + QString::fromLatin1(answer); });
    m_exchangeEnd = outcome.success   ? RunEnd::Completed
                    : outcome.stopped ? RunEnd::ExchangeStopped
                    : outcome.refused ? RunEnd::EraseRefused
                                      : RunEnd::EraseFailed;
    return outcome.success;
}

RunEnd ProgrammingRun::bootload(const DialogResult& file, const QList<QByteArray>& lines)
{
    const auto start = Clock::now();
    m_codefilename = file.path;
    m_view->showFileName(m_codefilename);
    m_link.setHexDirectory(file.directory);

    m_view->transferStarted();
    // Whatever view serves the run when the transfer ends (a closed window's stand-in too).
    const auto ended = qScopeGuard([this] { m_view->transferEnded(); });
    RunEnd end = RunEnd::Completed;
    m_roundTrips.clear();
    m_rejectedLines.clear();
    m_unsentLines = 0;
    m_linesSent = 0;
    const int lineCount = static_cast<int>(lines.size());
    for (int i = 0; i < lineCount; ++i) {
        const QByteArray frame = lineFrame(lines.at(i));
        const auto sent = Clock::now();
        ++m_linesSent; // counted before it goes: a line cut off mid-frame may still be on the board
        const ResponseWaitResult wait =
            m_link.sendAndWait(frame, LineLimit, [this] { return !m_link.lastResponse().isEmpty(); });
        const QByteArray& answer = m_link.lastResponse();
        if (!answer.isEmpty())
            m_roundTrips.append(secondsSince(sent));
        noteWaitEnd(wait.stopped, wait.timedOut);
        bool lastLine = wait.stopped || wait.timedOut;
        if (wait.stopped)
            end = RunEnd::TransferStopped;
        else if (wait.timedOut)
            end = RunEnd::TransferTimedOut;

        if (!answer.isEmpty()) {
            const RunCounter& counter = counterForLineAnswer(answer);
            ++(m_statistics.*counter.value);
            if (counter.answer == BootCode::Bc) {
                lastLine = true;
                m_unsentLines = static_cast<int>(std::count_if(lines.begin() + i + 1, lines.end(),
                                                               [](const QByteArray& l) { return !isBlankLine(l); }));
                // A board that takes the end of the file before its last line has not got the file.
                if (m_unsentLines > 0 && end == RunEnd::Completed) {
                    end = RunEnd::EndedEarly;
                    m_errorList.prepend(
                        QString::fromLatin1(EndedEarlyText).arg(i + 1).arg(lineCount).arg(m_unsentLines));
                    showErrorList();
                }
            } else if (!counter.answer) {
                const ResponseDisplay& shown = m_link.display();
                const QString entry = ErrorList::dataErrorEntry(m_statistics.dataerrors, shown.code, shown.explanation,
                                                                shown.transmitted);
                m_errorList.prepend(entry);
                m_rejectedLines.append({i + 1, entry});
                showErrorList();
                if (!m_view->runWithErrorsChecked()) {
                    showStatistics();
                    m_view->beep();
                    return RunEnd::DataErrorStop;
                }
            }
        }
        showStatistics();
        const double elapsed = secondsSince(start);
        // Lines answered: a line that drew nothing (limit, stop) is not one of them.
        const int done = answer.isEmpty() ? i : i + 1;
        m_view->showTransferProgress(
            done, lineCount,
            done >= LinesBeforeEstimate ? std::optional<double>(elapsed / done * (lineCount - done)) : std::nullopt);
        if (lastLine)
            break;
    }
    // A lost port ends the transfer when it is lost, not when its alert has been closed.
    const std::optional<Clock::time_point> lost = portLost() ? m_link.portLostAt() : std::nullopt;
    m_statistics.programtime =
        lost && *lost >= start ? std::chrono::duration<double>(*lost - start).count() : secondsSince(start);
    showStatistics();
    // Every line went and none drew "Bc": the board still waits for the end of the image, which
    // no count of accepted lines makes good.
    if (end == RunEnd::Completed && m_statistics.eofrecords == 0) {
        end = RunEnd::NoEndOfFile;
        m_errorList.prepend(QString::fromLatin1(NoEndOfFileText));
        showErrorList();
    } else if (end == RunEnd::Completed && !m_rejectedLines.isEmpty())
        end = m_rejectedLinesFail ? RunEnd::RejectedLinesFailed : RunEnd::CompletedWithRejectedLines;
    return end;
}

void ProgrammingRun::setFileApproval(std::function<bool(const QString&, const QList<QByteArray>&)> approval)
{
    m_fileApproval = std::move(approval);
}

void ProgrammingRun::setLineSource(std::function<QList<QByteArray>(const QList<QByteArray>&)> source)
{
    m_lineSource = std::move(source);
}

RunEnd ProgrammingRun::runSteps(WriteRun run, const DialogResult& file, const QList<QByteArray>& lines)
{
    if (m_abandoned)
        return RunEnd::TransferStopped;
    const bool entry = run == WriteRun::WithEntry || run == WriteRun::EntryNoErase;
    const bool erase = run == WriteRun::WithEntry || run == WriteRun::WithoutEntry;
    if (entry && !appentry())
        return m_exchangeEnd;
    if (m_abandoned)
        return RunEnd::TransferStopped;
    if (erase && !booterase())
        return m_exchangeEnd;
    if (m_abandoned)
        return RunEnd::TransferStopped;
    return bootload(file, lines);
}

RunEnd ProgrammingRun::unlessPortFailed(bool openBefore, RunEnd end) const
{
    return openBefore && !m_link.linkOpen() && !m_abandoned ? RunEnd::PortFailed : end;
}

RunEnd ProgrammingRun::writeRun(WriteRun run, RunOrder order)
{
    if (m_runActive) {
        m_view->beep(); // one run at a time per window
        return RunEnd::NotStarted;
    }
    if (order == RunOrder::ChooseThenReset && !m_link.linkOpen()) {
        m_view->beep();
        return RunEnd::NotStarted;
    }
    m_runActive = true;
    if (order == RunOrder::ChooseThenReset)
        m_view->setProgrammingEnabled(false);
    else
        clearstats();

    RunEnd end = RunEnd::Cancelled;
    const DialogResult chosen = m_view->chooseHexFile(m_link.hexDirectory());
    bool refused = false;
    if (!chosen.isEmpty() && !m_abandoned) {
        const QString& path = chosen.path;
        const HexFileContent file = readHexFile(path);
        if (file.failure) {
            m_view->alert(QStringLiteral("Hex file error"),
                          QStringLiteral("%1\r\n\r\n%2").arg(QDir::toNativeSeparators(path), file.failure->description),
                          0);
            refused = true;
        } else if (m_fileApproval && !m_fileApproval(path, file.lines)) {
            refused = true;
        } else {
            if (order == RunOrder::ChooseThenReset)
                clearstats();
            // The file box names the file of this run from the start, whatever step ends it.
            m_codefilename = path;
            m_view->showFileName(m_codefilename);
            const bool openBefore = m_link.linkOpen();
            m_portWasOpen = openBefore;
            end = unlessPortFailed(openBefore,
                                   runSteps(run, chosen, m_lineSource ? m_lineSource(file.lines) : file.lines));
            m_portWasOpen = false;
        }
    }

    if (refused && !m_abandoned) {
        // Nothing of the run before may stand beside this refusal as if it were this file's.
        if (order == RunOrder::ChooseThenReset)
            clearstats();
        m_codefilename.clear();
        m_view->showFileName(m_codefilename);
        m_view->showNotProgrammed(chosen.name);
    }
    if (order == RunOrder::ChooseThenReset)
        m_view->setProgrammingEnabled(true);
    m_runActive = false;
    if (refused)
        return RunEnd::FileRefused;
    return ended(end, m_entrySkipped ? QStringLiteral("already in its bootloader: entry skipped") : QString());
}

RunEnd ProgrammingRun::entryRun()
{
    if (m_runActive) {
        m_view->beep();
        return RunEnd::NotStarted;
    }
    if (!m_link.linkOpen()) {
        m_view->beep();
        return RunEnd::NotStarted;
    }
    m_runActive = true;
    m_view->setProgrammingEnabled(false);
    clearstats();
    m_portWasOpen = true;
    const bool entered = appentry();
    m_portWasOpen = false;
    const RunEnd end = unlessPortFailed(true, entered ? RunEnd::EntryDone : m_exchangeEnd);
    m_view->setProgrammingEnabled(true);
    m_runActive = false;
    return ended(end, m_entrySkipped ? QStringLiteral("in the bootloader already") : QString());
}

RunEnd ProgrammingRun::ended(RunEnd end, const QString& note)
{
    if (!m_abandoned && verdictOf(end) != Verdict::None) {
        m_view->showRunEnd(end, m_rejectedLines.size());
        if (!note.isEmpty())
            m_view->showRunNote(note);
    }
    return end;
}

void ProgrammingRun::abandon()
{
    m_abandoned = true;
    m_view = &detachedRunView();
}

} // namespace bl4410
