#pragma once

#include "gang/slotworker.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QWidget;

namespace bl4410 {

class VerdictLabel;

// One slot of the production window: its controls (port, state, progress, counters, time, Run or
// Stop, error list), its run and the result that run left. The controls live in a line of the
// window's slot grid, not in a box of their own, so the columns of all slots line up.
class SlotRow : public QObject {
    Q_OBJECT
public:
    static const QString IdleText;
    static const QString WaitingText;

    // Builds the controls as children of `owner` on line `slot` of `grid`; slots count from 1.
    SlotRow(int slot, QWidget* owner, QGridLayout* grid);
    ~SlotRow() override;

    [[nodiscard]] int slot() const { return m_slot; }
    [[nodiscard]] QString port() const;
    // Offers `names` but those in `taken` (another slot has them), always `keep`, and chooses
    // `keep`; no port-chosen signal comes of it.
    void offerPorts(const QStringList& names, const QStringList& taken, const QString& keep);
    void setShown(bool shown);
    // Run and port as a run going on (or not) and a file ready (or not) allow.
    void updateControls(bool fileReady);

    // Starts the slot's run; the row shows its progress until runEnded.
    void start(SlotJob job);
    void requestStop();
    [[nodiscard]] bool running() const { return static_cast<bool>(m_worker); }
    // Takes the ended run's result and shows it; none when no run had ended.
    const SlotResult* finish();
    [[nodiscard]] const std::optional<SlotResult>& result() const { return m_result; }
    // Forgets the last result: the row shows `text` and nothing of the run before.
    void clearResult(const QString& text);
    [[nodiscard]] QString stateText() const;
    // Another program has the port ("COM5 is in use by NAME (PID)"): the row says so and keeps its
    // result; an empty text shows the result again, or `otherwise` when there is none.
    void showPortInUse(const QString& text, const QString& otherwise);
    // The last run's error list, rejected lines by their line numbers in the file.
    void showErrors();
    // Ends the run like Stop and waits for its thread.
    void endRun();

    // The board's label, as the scanner typed it (it ends with Enter); shown while a job is open,
    // beside the slot's verdict.
    [[nodiscard]] QString label() const;
    void setLabelShown(bool shown);
    void clearLabel();
    // The field the scanner types into; the window moves the focus between the slots' fields.
    [[nodiscard]] QWidget* labelField() const;
    // The label in the field was scanned and accepted: the slot waits for its board, not for a scan.
    [[nodiscard]] bool labelAccepted() const { return m_labelAccepted; }
    void setLabelAccepted(bool accepted) { m_labelAccepted = accepted; }
    // The field the next scan goes to: it is marked, so the operator sees where a scan lands.
    void setScanTarget(bool target);
    [[nodiscard]] bool isScanTarget() const { return m_scanTarget; }
    // A refusal or a wait, in place of the state (the last result is forgotten).
    void showNotice(const QString& text, bool refusal);

Q_SIGNALS:
    void runOrStopClicked(int slot);
    void portChosen(int slot);
    void runEnded(int slot);
    void labelScanned(int slot);

private:
    void showCounters(const RunStatistics& statistics);
    void showResultState();
    void setState(const QString& text, Verdict verdict = Verdict::None, const QString& detail = QString());

    const int m_slot;
    QWidget* const m_owner;
    QLabel* m_title = nullptr;
    QComboBox* m_port = nullptr;
    VerdictLabel* m_state = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_counters = nullptr;
    QLabel* m_time = nullptr;
    QPushButton* m_button = nullptr;
    QPushButton* m_errors = nullptr; // the last run's error list
    QLineEdit* m_label = nullptr;
    bool m_labelShown = false;
    bool m_labelAccepted = false;
    bool m_scanTarget = false;
    std::unique_ptr<SlotWorker> m_worker;
    std::optional<SlotResult> m_result;
};

} // namespace bl4410
