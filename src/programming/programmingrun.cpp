#include "programmingrun.h"

#include "core/wait.h"
#include "programming/hexfile.h"
#include "programming/quietrunview.h"
#include "protocol/frames.h"

#include <QDir>
#include <QScopeGuard>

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
    showErrorList();
    m_statistics = RunStatistics{.programtime = m_statistics.programtime};
    showStatistics();
    m_link.resetResponses();
    m_link.clearStop();
    m_statistics.programtime.reset();
    showStatistics();
    m_view->showTransferProgress(0, 0, std::nullopt); // no transfer yet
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
        m_errorList.prepend(ErrorList::numberedEntry(m_statistics.dataerrors, QString::fromLatin1(TimeoutText)));
        showStatistics();
        showErrorList();
        m_view->beep();
    }
}

ExchangeOutcome ProgrammingRun::exchange(const QByteArray& frame, BootCode expected, const QString& failureText,
                                         bool endOnAnyAnswer)
{
    const QByteArray expectedPayload = codePayload(expected);
    const ResponseWaitResult wait = m_link.sendAndWait(frame, ExchangeLimit, [&] {
        return endOnAnyAnswer ? !m_link.lastResponse().isEmpty() : m_link.lastResponse() == expectedPayload;
    });
    noteWaitEnd(wait.stopped, wait.timedOut);
    const bool matched = m_link.lastResponse() == expectedPayload;
    const QString refusedText = QString::fromLatin1(EraseRefusedText) + QString::fromLatin1(m_link.lastResponse());
    if (!matched)
        m_link.clearLastResponse();
    const ExchangeOutcome outcome = decideExchange(matched, wait.stopped, wait.timedOut, failureText, refusedText);
    if (outcome.replaceErrorList) {
        m_errorList.replace(*outcome.replaceErrorList);
        showErrorList();
    }
    if (outcome.refused)
        m_view->beep();
    return outcome;
}

bool ProgrammingRun::appentry()
{
    const bool ok =
        exchange(entryFrame(m_entryGuard), BootCode::Bb, QString::fromLatin1(EntryFailureText), false).success;
    m_exchangeEnd = ok ? RunEnd::EntryDone : RunEnd::EntryFailed;
    return ok;
}

bool ProgrammingRun::booterase()
{
    const ExchangeOutcome outcome = exchange(eraseFrame(), BootCode::Be, QString::fromLatin1(EraseFailureText), true);
    m_exchangeEnd =
        outcome.success ? RunEnd::Completed : (outcome.refused ? RunEnd::EraseRefused : RunEnd::EraseFailed);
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
    const int lineCount = static_cast<int>(lines.size());
    for (int i = 0; i < lineCount; ++i) {
        const QByteArray frame = lineFrame(lines.at(i));
        const auto sent = Clock::now();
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
            switch (classifyLineAnswer(answer)) {
            case LineCount::Blocks:
                ++m_statistics.blockswritten;
                break;
            case LineCount::HighRomPointers:
                ++m_statistics.highrompointers;
                break;
            case LineCount::HighRomBlocks:
                ++m_statistics.highromblocks;
                break;
            case LineCount::Comments:
                ++m_statistics.commentlines;
                break;
            case LineCount::EofRecords:
                ++m_statistics.eofrecords;
                lastLine = true;
                break;
            case LineCount::DataError: {
                ++m_statistics.dataerrors;
                const ResponseDisplay& shown = m_link.display();
                m_errorList.prepend(ErrorList::dataErrorEntry(m_statistics.dataerrors, shown.code, shown.explanation,
                                                              shown.transmitted));
                showErrorList();
                if (!m_view->runWithErrorsChecked()) {
                    showStatistics();
                    m_view->beep();
                    return RunEnd::DataErrorStop;
                }
                break;
            }
            }
        }
        showStatistics();
        const double elapsed = secondsSince(start);
        const int done = i + 1;
        m_view->showTransferProgress(
            done, lineCount,
            done >= LinesBeforeEstimate ? std::optional<double>(elapsed / done * (lineCount - done)) : std::nullopt);
        if (lastLine)
            break;
    }
    m_statistics.programtime = secondsSince(start);
    showStatistics();
    return end;
}

void ProgrammingRun::setFileApproval(std::function<bool(const QString&, const QList<QByteArray>&)> approval)
{
    m_fileApproval = std::move(approval);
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
    if (!chosen.isEmpty() && !m_abandoned) {
        const QString& path = chosen.path;
        const HexFileContent file = readHexFile(path);
        if (file.failure) {
            m_view->alert(QStringLiteral("Hex file error"),
                          QStringLiteral("%1\r\n\r\n%2").arg(QDir::toNativeSeparators(path), file.failure->description),
                          0);
            end = RunEnd::FileRefused;
        } else if (m_fileApproval && !m_fileApproval(path, file.lines)) {
            end = RunEnd::FileRefused;
        } else {
            if (order == RunOrder::ChooseThenReset)
                clearstats();
            const bool openBefore = m_link.linkOpen();
            end = unlessPortFailed(openBefore, runSteps(run, chosen, file.lines));
        }
    }

    if (order == RunOrder::ChooseThenReset)
        m_view->setProgrammingEnabled(true);
    m_runActive = false;
    return end;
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
    const RunEnd end = unlessPortFailed(true, appentry() ? RunEnd::EntryDone : RunEnd::EntryFailed);
    m_view->setProgrammingEnabled(true);
    m_runActive = false;
    return end;
}

void ProgrammingRun::abandon()
{
    m_abandoned = true;
    m_view = &detachedRunView();
}

} // namespace bl4410
