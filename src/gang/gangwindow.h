#pragma once

#include "app/jobbar.h"
#include "app/jobpanel.h"
#include "app/windowplaces.h"
#include "core/appconfig.h"
#include "core/appendlog.h"
#include "gang/gangsettings.h"
#include "gang/slotworker.h"
#include "production/jobrunner.h"
#include "programming/runend.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QScrollArea;

namespace bl4410 {

class RecordingLabel;

class AutoModeWatcher;
class FilePanel;
class PortWatcher;
class SlotRow;

struct GangWindowOptions {
    // The per-user settings file; empty: bl4410-gang.ini in the per-user configuration folder.
    QString settingsPath;
    // Entry guard, port map and production log; none: bl4410.conf as every program finds it.
    std::optional<AppConfig> config;
    // Chooses the hex file in place of the file dialog; empty: the dialog.
    std::function<std::optional<QString>()> fileChooser;
    // How often auto mode looks for boards behind ports that stay (a port that comes starts a
    // look at once).
    int autoPollMs = 1000;
    // Where the window's place and size are remembered; empty: the per-user file.
    QString placesPath;
    // Chooses the production job in place of the file dialog; empty: the dialog.
    std::function<std::optional<QString>()> jobChooser;
    // The makers of the line database's stores, built once in the program's main; none: a job
    // naming a line database is refused and records stay in the production log.
    SerialStoreFactory serverSerialStores;
    RecordForwarderFactory recordForwarders;
    // The station's outbox to the factory's destinations, built once in the program's main; none:
    // records stay in the production log for another program to deliver.
    std::shared_ptr<Outbox> outbox;
};

// The production window: one hex file, up to MaxSlots ports, each slot programming its board on
// a station thread of its own with the same write run as the other windows and the command line.
class GangWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int MaxSlots = GangMaxSlots;
    static constexpr int DefaultSlots = GangDefaultSlots;

    explicit GangWindow(GangWindowOptions options = {}, QWidget* parent = nullptr);
    ~GangWindow() override;

    // Reads and checks the file; false (and the verdict says why) when it cannot be read.
    bool loadFile(const QString& path);
    void setSlotCount(int count);
    [[nodiscard]] int slotCount() const;
    // Slots are numbered from 1.
    void setSlotPort(int slot, const QString& port);
    [[nodiscard]] QString slotPort(int slot) const;
    void programSlot(int slot);
    void stopSlot(int slot);
    void programAll();
    void stopAll();
    void rescanPorts();
    [[nodiscard]] bool isRunning(int slot) const;
    [[nodiscard]] int runningCount() const;
    [[nodiscard]] std::optional<SlotResult> lastResult(int slot) const;
    [[nodiscard]] QString stateText(int slot) const;
    [[nodiscard]] bool fileReady() const;
    // The runs of this session by their verdicts.
    [[nodiscard]] const RunTally& tally() const { return m_tally; }
    // Shows the slot's last error list, rejected lines by their line numbers in the file.
    void showSlotErrors(int slot);
    [[nodiscard]] QString settingsFilePath() const { return m_settings.path(); }
    // Every run ends like Stop and is recorded; auto mode starts none meanwhile, nor after.
    void endRuns();

    // Opens a production job: its firmware goes to every slot, each board gets its own number,
    // and no file can be chosen until the job is closed. False (and an alert says why) when the
    // job is refused.
    bool openJob(const QString& path);
    void closeJob();
    [[nodiscard]] const std::shared_ptr<JobRunner>& job() const { return m_panel->runner(); }

Q_SIGNALS:
    void slotFinished(int slot);
    // Auto mode looked at the slot's port and found a board answering, or none.
    void boardLooked(int slot, bool present);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    [[nodiscard]] SlotRow& row(int slot) const { return *m_slots.at(slot - 1); }
    void slotDone(int slot);
    void showTally();
    [[nodiscard]] static QString closeQuestion(int running);
    void updateButtons();
    void fillPortList(SlotRow& row, const QString& keep);
    void refillOtherPortLists(const SlotRow& changed);
    void loadSettings();
    void saveSettings();
    void portsCameOrWent();
    [[nodiscard]] QHash<QString, QByteArray> deviceIdentities(const QStringList& names) const;
    void fitToScreen();
    void fitMinimumToScreen();
    void fitWidthToSlots();
    [[nodiscard]] std::shared_ptr<const AppendLog> productionLog();
    [[nodiscard]] QString productionLogPath() const;
    bool openJob(const QString& path, JobOpening how);
    void showJob();
    [[nodiscard]] bool fillFromJob(SlotJob& job);
    void labelScanned(int slot);
    [[nodiscard]] bool waitsForLabel(int slot) const;
    // The slot whose label field `widget` is; 0: none.
    [[nodiscard]] int slotOfLabelField(const QObject* widget) const;
    // `moveFocus` false: marks the target only (the operator's hand moved the focus).
    void updateScanTarget(bool moveFocus = true);
    // With a job: whether the slot's board may go now (its label is there and accepted).
    [[nodiscard]] bool labelReady(int slot);

    GangWindowOptions m_options;
    AppConfig m_config;
    GangSettings m_settings;
    QStringList m_portNames;
    QStringList m_presentNames;                     // ports whose device was there at the last scan or refresh
    QHash<QString, QByteArray> m_deviceIdentities;  // of the listed ports, at the last scan or refresh
    std::shared_ptr<AppendLog> m_log;               // bl4410.conf's, for runs without a job
    std::shared_ptr<RecordForwarding> m_forwarding; // of that log
    JobServices m_services;

    FilePanel* m_file = nullptr;
    JobBar* m_jobBar = nullptr;
    JobPanel* m_panel = nullptr;
    QSet<int> m_preparing;      // slots whose run is being prepared (the job's store answers on its worker)
    QList<int> m_awaitingLabel; // slots whose run waits for a required label, longest waiting first
    QSet<int> m_againAllowed;   // slots whose label passed before and the operator said program again
    QComboBox* m_runKind = nullptr;
    QLabel* m_runKindCaption = nullptr;
    QLabel* m_labelHeading = nullptr; // over the slots' label fields
    QSpinBox* m_slotCount = nullptr;
    QCheckBox* m_autoBox = nullptr;
    QPushButton* m_programAll = nullptr;
    QPushButton* m_stopAll = nullptr;
    QPushButton* m_rescan = nullptr;
    QLabel* m_notice = nullptr; // why a click did nothing
    QLabel* m_tallyLabel = nullptr;
    RecordingLabel* m_recording = nullptr;
    QMap<int, QString> m_lostRecords; // slot -> why its last lost record was not written
    QLabel* m_lineWaiting = nullptr;  // "N records waiting for the line database"
    void showRecordsWaiting();
    RunTally m_tally;
    std::array<std::unique_ptr<SlotRow>, MaxSlots> m_slots;
    std::unique_ptr<AutoModeWatcher> m_auto;
    std::unique_ptr<PortWatcher> m_portWatcher;
    WindowPlaces m_places;
    QScrollArea* m_slotScroll = nullptr;
    QScrollArea* m_scroll = nullptr; // the whole window's content
    bool m_loading = true;           // nothing is saved before the settings are read
    bool m_ending = false;           // endRuns(): no run starts any more
    bool m_askingToClose = false;    // the close question is up
};

} // namespace bl4410
