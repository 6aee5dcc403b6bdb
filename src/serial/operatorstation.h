#pragma once

#include "programming/errorlist.h"
#include "programming/exchange.h"
#include "programming/runstatistics.h"
#include "protocol/responsecodes.h"
#include "serial/portcontroller.h"
#include "serial/portmap.h"
#include "serial/stationview.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace bl4410 {

// What the response boxes, the transmit box and the receive box show.
struct ResponseDisplay {
    QString code = QStringLiteral("-");
    Rgb colour = ClearedWhite;
    QString explanation = QStringLiteral("-");
    QString transmitted;
    QString received;
};

struct UnopenedPort {
    PortEntry port;
    Failure failure;
};

// Which steps a write run takes before the transfer.
enum class WriteRun {
    FileOnly,     // "Write file"
    WithEntry,    // "App(Write)", "App Write": entry, erase, transfer
    WithoutEntry, // "BL(Write)", "Boot Write": erase, transfer
    EntryNoErase, // command line --entry --no-erase: entry, transfer
};

// The tester resets and then asks for the file; the controller asks first and resets only when a
// file was chosen, and checks its port and locks its programming buttons around the run.
enum class RunOrder { ResetThenChoose, ChooseThenReset };

// How a run ended, for front ends that report it as a status.
enum class RunEnd {
    NotStarted,   // refused: no port (controller), or a run already active
    Cancelled,    // no file chosen
    FileRefused,  // the file could not be read, or its check was not approved
    EntryFailed,  // no "Bb" in time, or stopped
    EraseFailed,  // no answer in time, or stopped
    EraseRefused, // an answer other than "Be"
    Completed,    // the transfer ran to its end ("Bc" or the last line)
    TransferStopped,
    TransferTimedOut,
    DataErrorStop, // a rejected line with "Run w/Errors" clear
    EntryDone,     // the entry-only run succeeded
};

// The state and every shared routine of one operator window: port scan and selection, the send
// routine and receive handler, response processing, and the programming run. The tester window,
// the controller window and the command line each own one and differ only in their view.
class OperatorStation : public QObject {
    Q_OBJECT
public:
    OperatorStation(std::unique_ptr<PortController> port, PortMap map, QByteArray entryGuard, StationView* view,
                    QObject* parent = nullptr);
    ~OperatorStation() override;

    // Port discovery and selection.
    void portScan();
    // The selection handler: entry 0 is "Select", entry n the n-th port of the last scan.
    void portSelected(int entry);
    // The system sets the selection: the view shows it and the handler runs.
    void setPortSelection(int entry);
    // Opens a port by name or device path at the working speed, as a selection does.
    bool openPort(const QString& name);
    // Key in the port list: Enter rescans. Every key is swallowed.
    void portListKey(int key);
    [[nodiscard]] const QList<PortEntry>& ports() const { return m_ports; }
    // Ports of the last scan whose device exists but did not open, with the reason.
    [[nodiscard]] const QList<UnopenedPort>& unopenedPorts() const { return m_unopened; }

    // Sending and receiving.
    void comWrite(const QByteArray& frame, int waitHundredths);
    void receiveHandler();
    void process(int index, const QByteArray& datain);
    void reset_responses();

    // Programming steps.
    void clearstats();
    [[nodiscard]] bool appentry();
    [[nodiscard]] bool booterase();
    // The transfer of already read lines of the file the dialog chose.
    RunEnd bootload(const DialogResult& file, const QList<QByteArray>& lines);
    void stop() { stopflag = true; }

    // Whole runs.
    RunEnd writeRun(WriteRun run, RunOrder order);
    RunEnd entryRun();
    [[nodiscard]] bool runActive() const { return m_runActive; }
    // Called with the path and lines of the chosen file before anything is sent; false stops the
    // run before it touches the board. None set: every readable file goes.
    void setFileApproval(std::function<bool(const QString& path, const QList<QByteArray>& lines)> approval);

    // The owning window is going away during a run: end the run like Stop, send nothing more and
    // never call the view again.
    void abandon();

    [[nodiscard]] const RunStatistics& statistics() const { return m_statistics; }
    [[nodiscard]] const ErrorList& errorList() const { return m_errorList; }
    [[nodiscard]] const ResponseDisplay& display() const { return m_display; }
    [[nodiscard]] const QString& codefilename() const { return m_codefilename; }
    // Seconds from sending each answered line of the last transfer to its answer being handled.
    [[nodiscard]] const QList<double>& lineRoundTrips() const { return m_roundTrips; }
    [[nodiscard]] const QByteArray& entryGuard() const { return m_entryGuard; }
    [[nodiscard]] PortController& port() { return *m_port; }
    [[nodiscard]] const PortMap& portMap() const { return m_map; }
    void clearErrorList();

    // The "Process error" alert text.
    [[nodiscard]] static QString processErrorText(int index, const QByteArray& response, qsizetype bufferLength);

    // Per-window state, by its designed names.
    bool portopen = false;
    QByteArray rxbuffer;
    QByteArray lastresponse;
    bool stopflag = false;
    QString hexdir;

private:
    void serialFailure(const QString& title, const Failure& failure);
    void noteWaitEnd(bool stopped, bool timedOut);
    [[nodiscard]] ExchangeOutcome exchange(const QByteArray& frame, BootCode expected, const QString& failureText,
                                           bool endOnAnyAnswer);
    void showStatistics();
    void showErrorList();
    void showDisplay();
    RunEnd runSteps(WriteRun run, const DialogResult& file, const QList<QByteArray>& lines);

    std::unique_ptr<PortController> m_port;
    PortMap m_map;
    QByteArray m_entryGuard;
    StationView* m_view;
    QList<PortEntry> m_ports;
    QList<UnopenedPort> m_unopened;
    RunStatistics m_statistics;
    ErrorList m_errorList;
    ResponseDisplay m_display;
    QString m_codefilename;
    QList<double> m_roundTrips;
    RunEnd m_exchangeEnd = RunEnd::NotStarted;
    bool m_runActive = false;
    bool m_abandoned = false;
    std::function<bool(const QString&, const QList<QByteArray>&)> m_fileApproval;
};

} // namespace bl4410
