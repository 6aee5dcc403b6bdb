#pragma once

#include "app/filedialog.h"
#include "serial/stationview.h"

#include <QList>
#include <QPointer>

class QAbstractButton;
class QWidget;

namespace bl4410 {

class PortScanForm;
class StationControls;

// The station's view over an operator window's controls. Alerts go through ShowAlert, beeps
// through the Beeper, the hex file choice through OpenFileDialog, and the scanning window is
// shown over the owning window.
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

    void beep() override;
    bool alert(const QString& title, const QString& text, int mode, const Failure& failure = {}) override;
    [[nodiscard]] DialogResult chooseHexFile(const QString& startDirectory) override;

    // The progress bar's text for a transfer.
    [[nodiscard]] static QString progressText(std::optional<double> secondsLeft);

private:
    StationControls& m_controls;
    QPointer<QWidget> m_owner;
    PortScanForm* m_scanForm = nullptr;
    FileChooser m_chooser;
    QList<QAbstractButton*> m_programmingButtons;
    QString m_shownErrorList; // what errorlist holds, so a new entry in front is inserted alone
};

} // namespace bl4410
