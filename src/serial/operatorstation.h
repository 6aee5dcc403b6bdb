#pragma once

#include "programming/programmingrun.h"
#include "programming/runlink.h"
#include "protocol/responsecodes.h"
#include "serial/portcontroller.h"
#include "serial/portmap.h"
#include "serial/stationview.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace bl4410 {

struct UnopenedPort {
    PortEntry port;
    Failure failure;
};

// A port list brought up to date after a port came or went, without a whole scan: a port whose
// device has gone leaves, a port listed before stays, and a port whose device is new is tried as
// the scan tries it. `present` holds the names whose device was there at the last look, and is
// updated. Ports that were there before and did not open are not tried again (a rescan does).
[[nodiscard]] QList<PortEntry> refreshedPorts(const PortMap& map, const QList<PortEntry>& listed, QStringList& present);

// The state and every shared routine of one operator window: port scan and selection, the send
// routine and receive handler, response processing; its programming run goes over this station
// as its link. The tester window, the controller window, the gang's slots and the command line
// each own one and differ only in their view.
class OperatorStation : public QObject, private RunLink {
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
    // A port came or went: the list shows the ports present now, quietly and without opening any.
    // A chosen, open port stays listed, chosen and open (if its device went, its line failure
    // closes it as usual).
    void refreshPorts();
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
    // One frame and its answer, without touching the run's counters or error list: the response
    // boxes are reset, the frame sent, and the answer awaited up to `limit` (or a Stop). The
    // answer's payload, empty when none came.
    [[nodiscard]] QByteArray ask(const QByteArray& frame, std::chrono::milliseconds limit = ExchangeLimit);
    // Closes the port as "Select" does.
    void closePort();

    // Programming steps and whole runs, done by the programming run over this station.
    void clearstats() { m_run.clearstats(); }
    [[nodiscard]] bool appentry() { return m_run.appentry(); }
    [[nodiscard]] bool booterase() { return m_run.booterase(); }
    RunEnd bootload(const DialogResult& file, const QList<QByteArray>& lines) { return m_run.bootload(file, lines); }
    RunEnd writeRun(WriteRun run, RunOrder order) { return m_run.writeRun(run, order); }
    RunEnd entryRun() { return m_run.entryRun(); }
    void stop() { stopflag = true; }
    [[nodiscard]] bool runActive() const { return m_run.runActive(); }
    // Called with the path and lines of the chosen file before anything is sent; false stops the
    // run before it touches the board. None set: every readable file goes.
    void setFileApproval(std::function<bool(const QString& path, const QList<QByteArray>& lines)> approval)
    {
        m_run.setFileApproval(std::move(approval));
    }

    // The lines the run sends, made from the approved file's lines; none set: those lines.
    void setLineSource(std::function<QList<QByteArray>(const QList<QByteArray>& fileLines)> source)
    {
        m_run.setLineSource(std::move(source));
    }
    [[nodiscard]] const ProgrammingRun& programmingRun() const { return m_run; }
    // A production job's run: a transfer with rejected lines fails its board.
    void setRejectedLinesFail(bool fail) { m_run.setRejectedLinesFail(fail); }

    // The owning window is going away during a run: end the run like Stop, send nothing more and
    // never call the view again.
    void abandon();

    [[nodiscard]] const RunStatistics& statistics() const { return m_run.statistics(); }
    [[nodiscard]] const ErrorList& errorList() const { return m_run.errorList(); }
    [[nodiscard]] const QString& codefilename() const { return m_run.codefilename(); }
    // Seconds from sending each answered line of the last transfer to its answer being handled.
    [[nodiscard]] const QList<double>& lineRoundTrips() const { return m_run.lineRoundTrips(); }
    [[nodiscard]] const QByteArray& entryGuard() const { return m_run.entryGuard(); }
    void clearErrorList() { m_run.clearErrorList(); }
    [[nodiscard]] const ResponseDisplay& display() const override { return m_display; }
    [[nodiscard]] PortController& port() { return *m_port; }
    [[nodiscard]] const PortMap& portMap() const { return m_map; }

    // The window's state, read through these; only the station's routines change it.
    [[nodiscard]] bool isPortOpen() const { return portopen; }
    // The name the open port was opened by ("COM8", a URL); kept after it closes.
    [[nodiscard]] const QString& openPortName() const { return m_openName; }
    [[nodiscard]] QString portName() const override { return m_openName; }
    [[nodiscard]] std::optional<Clock::time_point> portLostAt() const override { return m_portLostAt; }
    [[nodiscard]] const QByteArray& lastResponse() const override { return lastresponse; }
    [[nodiscard]] bool stopRequested() const { return stopflag; }
    [[nodiscard]] QString hexDirectory() const override { return hexdir; }
    void setHexDirectory(const QString& directory) override { hexdir = directory; }
    // The failure that last refused or closed the port (its kind tells which); none once a port
    // has opened since.
    [[nodiscard]] const std::optional<Failure>& portFailure() const { return m_portFailure; }
    // Where the waits on answers read the time (limitClock() unless a test hands in another).
    void setTimeSource(TimeSource now) { m_now = std::move(now); }

    // What has come in and waits for the end of its response.
    QByteArray rxbuffer;

private:
    // The programming run's link.
    [[nodiscard]] ResponseWaitResult sendAndWait(const QByteArray& frame, std::chrono::milliseconds limit,
                                                 const std::function<bool()>& answered) override;
    void clearLastResponse() override { lastresponse.clear(); }
    void clearStop() override { stopflag = false; }
    [[nodiscard]] bool linkOpen() const override { return portopen; }
    void resetResponses() override { reset_responses(); }

    void serialFailure(const QString& title, const Failure& failure);
    void showDisplay();

    // Per-window state, by its designed names.
    bool portopen = false;
    QByteArray lastresponse;
    bool stopflag = false;
    QString hexdir;

    std::unique_ptr<PortController> m_port;
    PortMap m_map;
    StationView* m_view;
    QList<PortEntry> m_ports;
    QList<UnopenedPort> m_unopened;
    std::optional<Clock::time_point> m_portLostAt; // since the port last opened
    QString m_openName;                            // the name the open port was opened by
    QStringList m_presentNames;                    // ports whose device was there at the last scan or refresh
    ResponseDisplay m_display;
    std::optional<Failure> m_portFailure;
    bool m_abandoned = false;
    TimeSource m_now = limitClock();
    ProgrammingRun m_run;
};

} // namespace bl4410
