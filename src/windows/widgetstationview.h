#pragma once

#include "app/filedialog.h"
#include "serial/stationview.h"

#include <QList>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <optional>

class QAbstractButton;
class QWidget;

namespace bl4410 {

class PortScanForm;
class StationControls;

// The station's view over an operator window's controls. Alerts go through ShowAlert, beeps
// through the Beeper, the hex file choice through OpenFileDialog, and the scanning window is
// shown over the owning window.
//
// During a transfer the response boxes, the counters, the error list and the progress bar keep
// what changed and show it at most every PaintInterval, painted right after a frame has been
// written, while it is on the line; at the end of the transfer every box shows its last value.
class WidgetStationView : public StationView {
public:
    WidgetStationView(StationControls& controls, QWidget* owner);
    ~WidgetStationView() override;

    // Chooses the hex file instead of the dialog (tests); empty: the dialog.
    void setFileChooser(FileChooser chooser) { m_chooser = std::move(chooser); }
    // The buttons a run locks while it goes; none for the tester.
    void setProgrammingButtons(QList<QAbstractButton*> buttons) { m_programmingButtons = std::move(buttons); }

    void showTransmitted(const QString& text) override;
    void showReceived(const QString& text) override;
    void showResponseCode(const QString& code, Rgb colour, const QString& explanation) override;
    [[nodiscard]] bool showProgressChecked() const override;
    [[nodiscard]] bool runWithErrorsChecked() const override;

    void showPortList(const QList<PortEntry>& ports) override;
    void showPortSelection(int entry) override;
    void showScanning(bool scanning) override;
    void showPortHint(const QString& hint) override;

    void showStatistics(const RunStatistics& statistics) override;
    void showErrorList(const QString& text) override;
    void showFileName(const QString& path) override;
    void showTransferProgress(int linesDone, int lineCount, std::optional<double> secondsLeft) override;
    void setProgrammingEnabled(bool enabled) override;
    void transferStarted() override;
    void transferEnded() override;
    void showRunEnd(RunEnd end, qsizetype rejectedLines) override;
    void clearRunEnd() override;
    void showNotProgrammed(const QString& fileName) override;
    void showRunNote(const QString& note) override;

    void beep() override;
    bool alert(const QString& title, const QString& text, int mode, const Failure& failure = {}) override;
    [[nodiscard]] DialogResult chooseHexFile(const QString& startDirectory) override;

    // The progress bar's text for a transfer.
    [[nodiscard]] static QString progressText(std::optional<double> secondsLeft);

    // How often a transfer's changes are shown.
    static constexpr std::chrono::milliseconds PaintInterval{200};

private:
    struct ResponseCodeText {
        QString code;
        Rgb colour;
        QString explanation;
    };
    struct TransferProgress {
        int linesDone;
        int lineCount;
        std::optional<double> secondsLeft;
    };
    // What a transfer changed since the displays were last painted.
    struct Pending {
        std::optional<QString> transmitted;
        std::optional<QString> received;
        std::optional<ResponseCodeText> responseCode;
        std::optional<RunStatistics> statistics;
        std::optional<QString> errorList;
        std::optional<TransferProgress> progress;
    };

    void setTransmitted(const QString& text);
    void setReceived(const QString& text);
    void setResponseCode(const ResponseCodeText& shown);
    void setStatistics(const RunStatistics& statistics);
    void setErrorList(const QString& text);
    void setTransferProgress(const TransferProgress& progress);
    // Writes what is pending into the controls.
    void applyPending();
    // Writes it and paints the window at once.
    void paintPending();

    StationControls& m_controls;
    QPointer<QWidget> m_owner;
    PortScanForm* m_scanForm = nullptr;
    FileChooser m_chooser;
    QList<QAbstractButton*> m_programmingButtons;
    QString m_shownErrorList; // what errorlist holds, so a new entry in front is inserted alone
    bool m_transferring = false;
    int m_lineCount = 0; // of the transfer the progress bar shows; 0: none
    Pending m_pending;
    std::chrono::steady_clock::time_point m_lastPaint;
    QTimer m_paintTimer;
};

} // namespace bl4410
