#include "operatorstation.h"

#include "core/controlchars.h"
#include "core/dialogresult.h"
#include "core/wait.h"
#include "programming/exchange.h"
#include "programming/hexfile.h"
#include "programming/responsewait.h"
#include "protocol/extractresponse.h"
#include "protocol/frames.h"
#include "protocol/receivebuffer.h"
#include "serial/qtportcontroller.h"
#include "serial/quietstationview.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>

#include <exception>

namespace bl4410 {

namespace {

const QString ScanSettings = QStringLiteral("19200,n,8,1");
const QString WorkingSettings = QStringLiteral("115200,n,8,1");
constexpr int FirstPortNumber = 1;
constexpr int LastPortNumber = 199;
const QByteArray StartMarker(1, ResponseStart);
const QByteArray EndMarker(1, LineEnd);
// Lines answered before the remaining time of a transfer is estimated.
constexpr int LinesBeforeEstimate = 5;

// Stands in for a window that has gone away, so a run that is still unwinding touches nothing.
QuietStationView& detachedView()
{
    static QuietStationView view;
    return view;
}

QString permissionHint(const QString& devicePath)
{
    const QFileInfo device(devicePath);
    const QString group = device.group();
    // Joining the device's group (dialout, uucp) is the usual cure; joining root, or a group with
    // no name, would grant far more than serial access, so that is left to an administrator.
    if (group.isEmpty() || device.groupId() == 0)
        return QStringLiteral("%1 exists but cannot be opened: permission denied. Its permissions need an "
                              "administrator: a udev rule that lets your user open it.")
            .arg(devicePath);
    return QStringLiteral("%1 exists but cannot be opened: permission denied. Add your user to the group "
                          "that owns it (sudo usermod -aG %2 $USER) and log in again.")
        .arg(devicePath, group);
}

} // namespace

OperatorStation::OperatorStation(std::unique_ptr<PortController> port, PortMap map, QByteArray entryGuard,
                                 StationView* view, QObject* parent)
    : QObject(parent)
    , m_port(std::move(port))
    , m_map(std::move(map))
    , m_entryGuard(std::move(entryGuard))
    , m_view(view ? view : &detachedView())
{
    connect(m_port.get(), &PortController::received, this, &OperatorStation::receiveHandler);
}

OperatorStation::~OperatorStation()
{
    m_port->close();
}

void OperatorStation::portScan()
{
    m_view->showScanning(true);
    processPendingEvents();
    QList<PortEntry> found;
    QList<UnopenedPort> unopened;
    QStringList hints;
    for (int number = FirstPortNumber; number <= LastPortNumber; ++number) {
        const QString name = PortMap::comName(number);
        m_port->close();
        const std::optional<Failure> failure = m_port->open(name, ScanSettings);
        m_port->close();
        const QString device = m_map.devicePath(name).value_or(QString());
        if (!failure)
            found.append(PortEntry{name, device, m_map.description(device)});
        else if (!device.isEmpty() && QFileInfo::exists(device))
            unopened.append(UnopenedPort{PortEntry{name, device, m_map.description(device)}, *failure});
        if (failure && QtPortController::isPermissionFailure(*failure))
            hints.append(permissionHint(device));
        processPendingEvents();
    }
    m_view->showScanning(false);
    m_port->close();
    m_ports = found;
    m_unopened = unopened;
    m_view->showPortList(m_ports);
    m_view->showPortHint(hints.join(QLatin1Char('\n')));
    setPortSelection(0);
}

void OperatorStation::portSelected(int entry)
{
    if (entry <= 0 || entry > m_ports.size()) {
        if (portopen) {
            m_port->close();
            portopen = false;
        }
        return;
    }
    openPort(m_ports.at(entry - 1).name);
}

bool OperatorStation::openPort(const QString& name)
{
    m_port->close();
    std::optional<Failure> failure = m_port->open(name, WorkingSettings);
    if (!failure)
        failure = m_port->postOpen1();
    if (!failure)
        failure = m_port->postOpen2();
    if (!failure) {
        portopen = true;
        return true;
    }
    m_view->alert(QStringLiteral("PortSelect error"), QString(), 2, *failure);
    m_port->close();
    portopen = false;
    setPortSelection(0);
    return false;
}

void OperatorStation::setPortSelection(int entry)
{
    m_view->showPortSelection(entry);
    portSelected(entry);
}

void OperatorStation::portListKey(int key)
{
    if (key == CR)
        portScan();
}

void OperatorStation::comWrite(const QByteArray& frame, int waitHundredths)
{
    if (!portopen || m_abandoned)
        return;
    m_display.transmitted = shownFrame(frame);
    m_view->showTransmitted(m_display.transmitted);
    if (const std::optional<Failure> failure = m_port->write(frame)) {
        serialFailure(QStringLiteral("ComWrite error"), *failure);
        return;
    }
    if (waitHundredths > 0)
        Delay(waitHundredths);
}

void OperatorStation::receiveHandler()
{
    if (!portopen)
        return; // nothing is expected on a port no one has chosen
    QByteArray data;
    if (const std::optional<Failure> failure = m_port->read(data)) {
        serialFailure(QStringLiteral("PortController error"), *failure);
        return;
    }
    rxbuffer += data;
    boundReceiveBuffer(rxbuffer);
    process(255, {});
}

void OperatorStation::serialFailure(const QString& title, const Failure& failure)
{
    m_view->alert(title, QString(), 2, failure);
    setPortSelection(0);
    m_port->close();
    portopen = false;
}

void OperatorStation::process(int index, const QByteArray& /*datain*/)
{
    QByteArray response;
    try {
        const bool quiet = !m_view->showProgressChecked();
        if (!quiet && index != 255)
            return;
        // Every complete response of the piece is taken and the last one stays the answer, so a
        // second answer in one read never waits for the next read. An empty one ("!" then CR, as
        // line noise makes) is passed over: it neither ends the loop nor replaces an answer.
        // The last call meets no complete response and only trims what waits for its CR.
        bool more = true;
        while (more) {
            more = holdsCompleteResponse(rxbuffer);
            const QByteArray extracted = ExtractResponse(StartMarker, EndMarker, rxbuffer);
            if (extracted.isEmpty())
                continue;
            lastresponse = extracted;
            if (quiet)
                continue; // nothing is shown
            response = extracted;
            m_display.received = QStringLiteral("!") + QString::fromLatin1(response) + QStringLiteral("[cr]");
            m_view->showReceived(m_display.received);
            if (const std::optional<DecodedResponse> decoded = decodeResponse(response)) {
                m_display.code = decoded->code;
                m_display.colour = decoded->colour;
                m_display.explanation = decoded->explanation;
                m_view->showResponseCode(m_display.code, m_display.colour, m_display.explanation);
            }
        }
    } catch (const std::exception& error) {
        m_view->alert(QStringLiteral("Process error"), processErrorText(index, response, rxbuffer.size()), 2,
                      Failure{-1, QString::fromLocal8Bit(error.what())});
    }
}

QString OperatorStation::processErrorText(int index, const QByteArray& response, qsizetype bufferLength)
{
    auto number = [](qint64 value) { return (value >= 0 ? QStringLiteral(" ") : QString()) + QString::number(value); };
    return QStringLiteral("Index:    ") + number(index) + QStringLiteral("\r\n") + QStringLiteral("Response: ") +
           QString::fromLatin1(response) + QStringLiteral("\r\n") + QStringLiteral("Buffer:   ") + number(bufferLength);
}

void OperatorStation::reset_responses()
{
    m_display.code = QStringLiteral("-");
    m_display.colour = ClearedWhite;
    m_display.explanation = QStringLiteral("---");
    m_display.received.clear();
    m_display.transmitted.clear();
    showDisplay();
    processPendingEvents();
}

void OperatorStation::showDisplay()
{
    m_view->showResponseCode(m_display.code, m_display.colour, m_display.explanation);
    m_view->showReceived(m_display.received);
    m_view->showTransmitted(m_display.transmitted);
}

void OperatorStation::clearstats()
{
    // In this order: the list, the counters, the response boxes (events run there), the stop
    // flag, and the program time last.
    m_errorList.clear();
    showErrorList();
    m_statistics = RunStatistics{.programtime = m_statistics.programtime};
    showStatistics();
    reset_responses();
    stopflag = false;
    m_statistics.programtime.reset();
    showStatistics();
    m_view->showTransferProgress(0, 0, std::nullopt); // no transfer yet
}

void OperatorStation::clearErrorList()
{
    m_errorList.clear();
    showErrorList();
}

void OperatorStation::showStatistics()
{
    m_view->showStatistics(m_statistics);
}

void OperatorStation::showErrorList()
{
    m_view->showErrorList(m_errorList.text());
}

void OperatorStation::noteWaitEnd(bool stopped, bool timedOut)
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

ExchangeOutcome OperatorStation::exchange(const QByteArray& frame, BootCode expected, const QString& failureText,
                                          bool endOnAnyAnswer)
{
    const QByteArray expectedPayload = codePayload(expected);
    const ResponseWaitResult wait =
        responseWait([&] { comWrite(frame, 0); }, ExchangeLimit,
                     [&] { return endOnAnyAnswer ? !lastresponse.isEmpty() : lastresponse == expectedPayload; },
                     lastresponse, stopflag);
    noteWaitEnd(wait.stopped, wait.timedOut);
    const bool matched = lastresponse == expectedPayload;
    const QString refusedText = QString::fromLatin1(EraseRefusedText) + QString::fromLatin1(lastresponse);
    if (!matched)
        lastresponse.clear();
    const ExchangeOutcome outcome = decideExchange(matched, wait.stopped, wait.timedOut, failureText, refusedText);
    if (outcome.replaceErrorList) {
        m_errorList.replace(*outcome.replaceErrorList);
        showErrorList();
    }
    if (outcome.refused)
        m_view->beep();
    return outcome;
}

bool OperatorStation::appentry()
{
    const bool ok =
        exchange(entryFrame(m_entryGuard), BootCode::Bb, QString::fromLatin1(EntryFailureText), false).success;
    m_exchangeEnd = ok ? RunEnd::EntryDone : RunEnd::EntryFailed;
    return ok;
}

bool OperatorStation::booterase()
{
    const ExchangeOutcome outcome = exchange(eraseFrame(), BootCode::Be, QString::fromLatin1(EraseFailureText), true);
    m_exchangeEnd =
        outcome.success ? RunEnd::Completed : (outcome.refused ? RunEnd::EraseRefused : RunEnd::EraseFailed);
    return outcome.success;
}

RunEnd OperatorStation::bootload(const DialogResult& file, const QList<QByteArray>& lines)
{
    const auto start = Clock::now();
    m_codefilename = file.path;
    m_view->showFileName(m_codefilename);
    hexdir = file.directory;

    m_view->transferStarted();
    // Whatever view serves the station when the transfer ends (a closed window's stand-in too).
    const auto ended = qScopeGuard([this] { m_view->transferEnded(); });
    RunEnd end = RunEnd::Completed;
    m_roundTrips.clear();
    const int lineCount = static_cast<int>(lines.size());
    for (int i = 0; i < lineCount; ++i) {
        const QByteArray frame = lineFrame(lines.at(i));
        const auto sent = Clock::now();
        const ResponseWaitResult wait = responseWait([&] { comWrite(frame, 0); }, LineLimit,
                                                     [&] { return !lastresponse.isEmpty(); }, lastresponse, stopflag);
        if (!lastresponse.isEmpty())
            m_roundTrips.append(secondsSince(sent));
        noteWaitEnd(wait.stopped, wait.timedOut);
        bool lastLine = wait.stopped || wait.timedOut;
        if (wait.stopped)
            end = RunEnd::TransferStopped;
        else if (wait.timedOut)
            end = RunEnd::TransferTimedOut;

        if (!lastresponse.isEmpty()) {
            switch (classifyLineAnswer(lastresponse)) {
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
            case LineCount::DataError:
                ++m_statistics.dataerrors;
                m_errorList.prepend(ErrorList::dataErrorEntry(m_statistics.dataerrors, m_display.code,
                                                              m_display.explanation, m_display.transmitted));
                showErrorList();
                if (!m_view->runWithErrorsChecked()) {
                    showStatistics();
                    m_view->beep();
                    return RunEnd::DataErrorStop;
                }
                break;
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

void OperatorStation::setFileApproval(std::function<bool(const QString&, const QList<QByteArray>&)> approval)
{
    m_fileApproval = std::move(approval);
}

RunEnd OperatorStation::runSteps(WriteRun run, const DialogResult& file, const QList<QByteArray>& lines)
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

RunEnd OperatorStation::writeRun(WriteRun run, RunOrder order)
{
    if (m_runActive) {
        m_view->beep(); // one run at a time per window
        return RunEnd::NotStarted;
    }
    if (order == RunOrder::ChooseThenReset && !portopen) {
        m_view->beep();
        return RunEnd::NotStarted;
    }
    m_runActive = true;
    if (order == RunOrder::ChooseThenReset)
        m_view->setProgrammingEnabled(false);
    else
        clearstats();

    RunEnd end = RunEnd::Cancelled;
    const DialogResult chosen = m_view->chooseHexFile(hexdir);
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
            end = runSteps(run, chosen, file.lines);
        }
    }

    if (order == RunOrder::ChooseThenReset)
        m_view->setProgrammingEnabled(true);
    m_runActive = false;
    return end;
}

RunEnd OperatorStation::entryRun()
{
    if (m_runActive) {
        m_view->beep();
        return RunEnd::NotStarted;
    }
    if (!portopen) {
        m_view->beep();
        return RunEnd::NotStarted;
    }
    m_runActive = true;
    m_view->setProgrammingEnabled(false);
    clearstats();
    const RunEnd end = appentry() ? RunEnd::EntryDone : RunEnd::EntryFailed;
    m_view->setProgrammingEnabled(true);
    m_runActive = false;
    return end;
}

void OperatorStation::abandon()
{
    m_abandoned = true;
    stopflag = true;
    m_view = &detachedView();
}

} // namespace bl4410
