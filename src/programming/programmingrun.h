#pragma once

#include "core/dialogresult.h"
#include "programming/errorlist.h"
#include "programming/exchange.h"
#include "programming/runend.h"
#include "programming/runlink.h"
#include "programming/runstatistics.h"
#include "programming/runview.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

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

// A line of the file that the board rejected, with its number in the file (from 1).
struct RejectedLine {
    int line;
    QString entry; // the error-list entry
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
    // The lines the run sends, made from the approved file's lines (a production job puts each
    // board's own number in them); none set: the file's lines as they are.
    void setLineSource(std::function<QList<QByteArray>(const QList<QByteArray>& fileLines)> source);
    // Whether a transfer that ran through with rejected lines failed its board (a production job's
    // run: RejectedLinesFailed) or only completed with them (CompletedWithRejectedLines).
    void setRejectedLinesFail(bool fail) { m_rejectedLinesFail = fail; }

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
    // Why the last run went on without its entry exchange, if it did: a board that answers the
    // entry frame with a bootloader code other than "Bb" is already where the entry would bring
    // it. Every front end then goes on (erase and program, or an entry run that passed).
    [[nodiscard]] const std::optional<QString>& entrySkipped() const { return m_entrySkipped; }
    // Lines of the last transfer's file that were never sent because "Bc" came before them.
    [[nodiscard]] int unsentLines() const { return m_unsentLines; }
    // Frames of the last transfer's lines that went out, answered or not.
    [[nodiscard]] int linesSent() const { return m_linesSent; }
    // The last transfer's rejected lines, in the order they were sent.
    [[nodiscard]] const QList<RejectedLine>& rejectedLines() const { return m_rejectedLines; }
    void clearErrorList();

private:
    void noteWaitEnd(bool stopped, bool timedOut);
    // `ends`: whether an answer ends the wait. `refusedText`: the list's text for an answer that
    // ended it but is not the expected one.
    [[nodiscard]] ExchangeOutcome exchange(const QByteArray& frame, BootCode expected, const QString& failureText,
                                           const std::function<bool(const QByteArray&)>& ends,
                                           const std::function<QString(const QByteArray&)>& refusedText);
    // The verdict of a run that has ended, shown unless the window went away.
    RunEnd ended(RunEnd end, const QString& note = QString());
    void showStatistics();
    void showErrorList();
    RunEnd runSteps(WriteRun run, const DialogResult& file, const QList<QByteArray>& lines);
    // A run that began on an open port whose port is closed now ended on the port's failure.
    [[nodiscard]] RunEnd unlessPortFailed(bool openBefore, RunEnd end) const;
    // The run began on an open port that has failed (or closed) under it since.
    [[nodiscard]] bool portLost() const { return m_portWasOpen && !m_link.linkOpen(); }

    RunLink& m_link;
    RunView* m_view;
    QByteArray m_entryGuard;
    RunStatistics m_statistics;
    ErrorList m_errorList;
    QString m_codefilename;
    QList<double> m_roundTrips;
    RunEnd m_exchangeEnd = RunEnd::NotStarted;
    std::optional<QString> m_entrySkipped;
    int m_unsentLines = 0;
    int m_linesSent = 0;
    QList<RejectedLine> m_rejectedLines;
    bool m_runActive = false;
    bool m_portWasOpen = false; // while a whole run goes: its port was open when it began
    bool m_abandoned = false;
    bool m_rejectedLinesFail = false;
    std::function<bool(const QString&, const QList<QByteArray>&)> m_fileApproval;
    std::function<QList<QByteArray>(const QList<QByteArray>&)> m_lineSource;
};

} // namespace bl4410
