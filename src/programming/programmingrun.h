#pragma once

#include "core/dialogresult.h"
#include "programming/errorlist.h"
#include "programming/exchange.h"
#include "programming/runlink.h"
#include "programming/runstatistics.h"
#include "programming/runview.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

namespace bl4410 {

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
    PortFailed,    // the port was open when the run began and failed (or was closed) under it
};

// The programming run of one operator station: clearstats, appentry, booterase, bootload and the
// whole runs built of them, over the station's link, reporting through its view.
class ProgrammingRun {
public:
    ProgrammingRun(RunLink& link, RunView& view, QByteArray entryGuard);

    // Programming steps.
    void clearstats();
    [[nodiscard]] bool appentry();
    [[nodiscard]] bool booterase();
    // The transfer of already read lines of the file the dialog chose.
    RunEnd bootload(const DialogResult& file, const QList<QByteArray>& lines);

    // Whole runs.
    RunEnd writeRun(WriteRun run, RunOrder order);
    RunEnd entryRun();
    [[nodiscard]] bool runActive() const { return m_runActive; }
    // Called with the path and lines of the chosen file before anything is sent; false stops the
    // run before it touches the board. None set: every readable file goes.
    void setFileApproval(std::function<bool(const QString& path, const QList<QByteArray>& lines)> approval);

    // The owning window is going away: a run still unwinding takes no further step and never
    // calls the view again. The link's stop flag is the owner's to set.
    void abandon();
    [[nodiscard]] bool abandoned() const { return m_abandoned; }

    [[nodiscard]] const RunStatistics& statistics() const { return m_statistics; }
    [[nodiscard]] const ErrorList& errorList() const { return m_errorList; }
    [[nodiscard]] const QString& codefilename() const { return m_codefilename; }
    // Seconds from sending each answered line of the last transfer to its answer being handled.
    [[nodiscard]] const QList<double>& lineRoundTrips() const { return m_roundTrips; }
    [[nodiscard]] const QByteArray& entryGuard() const { return m_entryGuard; }
    void clearErrorList();

private:
    void noteWaitEnd(bool stopped, bool timedOut);
    [[nodiscard]] ExchangeOutcome exchange(const QByteArray& frame, BootCode expected, const QString& failureText,
                                           bool endOnAnyAnswer);
    void showStatistics();
    void showErrorList();
    RunEnd runSteps(WriteRun run, const DialogResult& file, const QList<QByteArray>& lines);
    // A run that began on an open port whose port is closed now ended on the port's failure.
    [[nodiscard]] RunEnd unlessPortFailed(bool openBefore, RunEnd end) const;

    RunLink& m_link;
    RunView* m_view;
    QByteArray m_entryGuard;
    RunStatistics m_statistics;
    ErrorList m_errorList;
    QString m_codefilename;
    QList<double> m_roundTrips;
    RunEnd m_exchangeEnd = RunEnd::NotStarted;
    bool m_runActive = false;
    bool m_abandoned = false;
    std::function<bool(const QString&, const QList<QByteArray>&)> m_fileApproval;
};

} // namespace bl4410
