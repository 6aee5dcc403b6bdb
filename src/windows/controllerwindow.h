#pragma once

#include "app/jobbar.h"
#include "app/jobpanel.h"
#include "core/inisettings.h"
#include "production/jobrunner.h"
#include "production/productionrecord.h"
#include "programming/hexcheck.h"
#include "windows/operatorwindow.h"

#include <QByteArray>
#include <QPointer>

#include <array>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace bl4410 {

class RecordingLabel;

// What the controller window takes from outside; production uses the defaults.
using ControllerWindowOptions = OperatorWindowOptions;

// The controller window `BL4410Form`: production programming on a port of its own. It carries the
// station controls both operator windows share, the programming buttons "App Write", "Boot Write"
// and "App Boot Entry", Stop, and the application buttons "Ping", "Reset?" and "Reset!".
//
// Its runs go through its own operator station: the station checks the port (one beep without
// one), asks for the file before it resets the statistics, and locks `cmmd` 0 to 2 around every
// run through the view (`disablebuttons` / `enablebuttons`). Before a write run touches the board,
// the file's records are checked; a faulty file is sent only when the operator says so.
//
// ShowController (controllerlifecycle.h) creates, places and destroys it. Closing it while a run waits ends
// that run like Stop and nothing more is sent; the window itself is destroyed only once the run
// has unwound, and its port goes with its station.
//
// With `production_log` in bl4410.conf every run that reaches the board appends its record to
// that log before the run is over; a log that cannot be opened stops the run before anything is
// sent, with an alert that names it.
class ControllerWindow : public OperatorWindow {
    Q_OBJECT
public:
    static constexpr int ButtonWait = 10; // hundredths of a second after "Ping", "Reset?", "Reset!"
    // Faulty lines a file-check alert names before it sums up the rest.
    static constexpr int NamedFaults = 5;

    explicit ControllerWindow(const ControllerWindowOptions& options = {}, QWidget* parent = nullptr);

    void portscan4410();
    // Puts the window where the operator last closed it, within a present screen; false when no
    // place is remembered.
    bool restorePlace();
    void comwrite(const QByteArray& datatowrite, int timetowait);

    // The program is ending: close without asking; a run ends like Stop.
    void closeWithProgram();

    // Opens a production job: App Write and Boot Write then program its firmware with each board's
    // own number, and no file is chosen until the job is closed. False (an alert says why) when
    // the job is refused.
    bool openJob(const QString& path);
    void closeJob();
    [[nodiscard]] const std::shared_ptr<JobRunner>& job() const { return m_panel->runner(); }

    // The text of the alert that asks whether a file with faulty records goes to the board.
    [[nodiscard]] static QString hexCheckAlertText(const QString& path, const HexCheckResult& check);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    static inline const QString ProductionLogTitle = QStringLiteral("Production log error");
    static inline const QString RecordingWindow = QStringLiteral("controller"); // as its records name it

    void createControls();
    void layOut();
    void setTabOrderTopToBottom();
    void cmmd_Click(int index);
    // An entry run (no `write`) or a write run, with its production record when one is kept.
    void programmingRun(std::optional<WriteRun> write);
    [[nodiscard]] bool approveRun(const QString& path, const QList<QByteArray>& lines);
    [[nodiscard]] static bool approveFile(const QString& path, const QList<QByteArray>& lines);

    // The record of the run under way, while bl4410.conf names a production log.
    std::optional<ProductionRecord> m_record;
    QLabel* m_lineWaiting = nullptr; // "N records waiting for the line database"
    RecordingLabel* m_recording = nullptr;
    std::shared_ptr<RecordForwarding> m_forwarding; // of bl4410.conf's log, for runs without a job
    void showRecordsWaiting();

    // Asks whether a run going on may be stopped for the window to close. The question does not
    // hold the run: it goes on, and keeps its time limits, while the operator decides.
    void askToCloseDuringRun();

    // The job's run on the board at the port: label checked, number taken, record kept.
    void jobRun();
    bool openJob(const QString& path, JobOpening how);
    // The job open when the window last closed, opened again; one that no longer opens is told on
    // the job bar.
    void reopenRememberedJob();
    void rememberJob(const QString& path);
    [[nodiscard]] static QString defaultSettingsPath();
    void labelScanned();
    [[nodiscard]] bool labelReady();
    void showJob();

    std::function<std::optional<QString>()> m_jobChooser;
    FileChooser m_hexChooser; // the hex file chooser the options gave, back after a job's run
    JobBar* m_jobBar = nullptr;
    QLineEdit* m_label = nullptr;
    QWidget* m_labelRow = nullptr;
    JobServices m_services;
    JobPanel* m_panel = nullptr;
    bool m_jobRunning = false; // a job's run from its request to its end (its number is taken on the worker)
    bool m_awaitingLabel = false;
    bool m_againAllowed = false;
    bool m_operatorRunsWithErrors = false; // "Run w/Errors" as the operator left it before the job
    // bl4410-controller.ini: the job the window had open.
    QString m_settingsPath;
    IniSettings m_settings;

    bool m_closingWithProgram = false;
    bool m_closeConfirmed = false;
    QPointer<QWidget> m_closeQuestion;

    // Indexes 0 to 7; there is no button 4.
    std::array<QPushButton*, 8> m_cmmd{};
};

} // namespace bl4410
