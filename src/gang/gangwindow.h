#pragma once

#include "core/appconfig.h"
#include "core/appendlog.h"
#include "gang/boardwatch.h"
#include "gang/slotworker.h"
#include "programming/filefingerprint.h"
#include "programming/hexcheck.h"
#include "programming/runend.h"

#include <QList>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QGridLayout;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;

namespace bl4410 {

class VerdictLabel;

struct GangWindowOptions {
    // The per-user settings file; empty: bl4410-gang.ini in the per-user configuration folder.
    QString settingsPath;
    // Entry guard, port map and production log; none: bl4410.conf as every program finds it.
    std::optional<AppConfig> config;
    // Chooses the hex file in place of the file dialog; empty: the dialog.
    std::function<std::optional<QString>()> fileChooser;
    // How often auto mode looks for boards.
    int autoPollMs = 1000;
};

// The production window: one hex file, up to MaxSlots ports, each slot programming its board on
// a station thread of its own with the same write run as the other windows and the command line.
class GangWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int MaxSlots = 16;
    static constexpr int DefaultSlots = 8;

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
    [[nodiscard]] QString settingsFilePath() const { return m_settingsPath; }

Q_SIGNALS:
    void slotFinished(int slot);
    // Auto mode looked at the slot's port and found a board answering, or none.
    void boardLooked(int slot, bool present);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct SlotRow {
        QLabel* title = nullptr;
        QComboBox* port = nullptr;
        VerdictLabel* state = nullptr;
        QProgressBar* progress = nullptr;
        QLabel* counters = nullptr;
        QLabel* time = nullptr;
        QPushButton* button = nullptr;
        QPushButton* errors = nullptr; // the last run's error list
        std::unique_ptr<SlotWorker> worker;
        std::optional<SlotResult> result;
        bool boardPresent = false;         // auto mode: the board answered at the last look
        bool lookedOnce = false;           // auto mode: presence is known since auto mode was ticked
        std::unique_ptr<BoardWatch> watch; // auto mode: a look under way
    };

    void buildFileRow(QGridLayout* layout);
    void buildSlotRow(int index, QGridLayout* layout);
    void chooseFile();
    void showFileVerdict();
    void showCounters(SlotRow& row, const RunStatistics& statistics);
    void setState(SlotRow& row, const QString& text, Verdict verdict = Verdict::None,
                  const QString& detail = QString());
    // Forgets the slot's last result: it shows `text` and nothing of the run before.
    void clearResult(SlotRow& row, const QString& text);
    void showTally();
    void slotDone(int slot);
    void updateButtons();
    void fillPortList(SlotRow& row, const QString& keep);
    void refillOtherPortLists(const SlotRow& changed);
    void loadSettings();
    void saveSettings() const;
    void autoLook();
    void lookDone(int slot);
    void autoProgram(int slot, bool present, bool wasPresent, bool firstLook);
    void autoModeChanged(bool on);
    [[nodiscard]] std::shared_ptr<const AppendLog> productionLog();

    GangWindowOptions m_options;
    AppConfig m_config;
    QString m_settingsPath;
    QStringList m_portNames;

    QString m_filePath;
    QList<QByteArray> m_lines;
    std::optional<HexCheckResult> m_check;
    std::optional<FileFingerprint> m_fingerprint;
    QString m_fileFailure;
    std::shared_ptr<AppendLog> m_log;

    QLineEdit* m_fileEdit = nullptr;
    QPushButton* m_chooseButton = nullptr;
    QLabel* m_sizeLabel = nullptr;
    QLabel* m_shaLabel = nullptr;
    QLabel* m_verdictLabel = nullptr;
    QCheckBox* m_acceptBox = nullptr;
    QComboBox* m_runKind = nullptr;
    QSpinBox* m_slotCount = nullptr;
    QCheckBox* m_autoBox = nullptr;
    QPushButton* m_programAll = nullptr;
    QPushButton* m_stopAll = nullptr;
    QPushButton* m_rescan = nullptr;
    QLabel* m_notice = nullptr; // why a click did nothing
    QLabel* m_tallyLabel = nullptr;
    RunTally m_tally;
    std::array<SlotRow, MaxSlots> m_slots;
    QTimer m_autoTimer;
    bool m_loading = true; // nothing is saved before the settings are read
};

} // namespace bl4410
