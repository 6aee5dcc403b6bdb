#pragma once

#include "core/controlchars.h"
#include "core/settingsfile.h"
#include "windows/operatorwindow.h"

#include <QSize>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QLineEdit;
class QPushButton;

namespace bl4410 {

class PortController;

// What the tester window takes from outside; production uses the defaults.
struct TesterWindowOptions : OperatorWindowOptions {
    // The settings file; empty: bl4410.ini beside the program (settingsPath()).
    QString settingsPath;
    // The "BL4410" button: opens the controller window over `tester`, starting from the tester's
    // remembered directory, waits until the operator has closed it and returns the controller's
    // directory, which the tester keeps. Empty: the button does nothing.
    std::function<QString(QWidget* tester, const QString& hexdir)> showController;
};

// The tester window `main`: the catalogue of test frames, keyboard sending, hex file writing and
// the port list, over one operator station. It lives for the whole run; closing it ends the program.
class TesterWindow : public OperatorWindow {
    Q_OBJECT
public:
    static constexpr int CatalogueWait = 10; // hundredths of a second after every test frame

    explicit TesterWindow(TesterWindowOptions options = {}, QWidget* parent = nullptr);

    [[nodiscard]] const Settings& settings() const { return m_settings; }
    [[nodiscard]] QString settingsFilePath() const { return m_settingsPath; }
    // The size the window keeps, taken at start-up.
    [[nodiscard]] QSize loadSize() const { return m_loadSize; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The station's port; with `transcript_log` set, one that keeps the transcript.
    [[nodiscard]] std::unique_ptr<PortController> transcribedPort();
    void createControls();
    void layOut();
    void setTabOrderTopToBottom();
    void startUp();
    void reportConfigProblems();
    void applySizeLock();

    void cmmd_Click(int index);
    void readfile_Click(int index);
    void Command1_Click();
    void Command2_Click();
    // Key handlers: true when the key was consumed.
    bool immediate_KeyPress(int key);
    bool lineatonce_KeyPress(int key);
    void clearKeyLog();
    // An alert when the directory just taken cannot be kept in the settings file.
    void reportUnsavableDirectory();

    TesterWindowOptions m_options;
    QString m_settingsPath;
    Settings m_settings{};
    std::optional<QString> m_settingsRefusal; // why the settings file is not used; none: it is
    ControlChars m_controlChars;
    QSize m_loadSize;
    bool m_sizeLocked = false;
    bool m_closed = false;
    QString m_reportedDirectory; // the last directory reportUnsavableDirectory() spoke of

    std::array<QPushButton*, 20> m_cmmd{};
    std::array<QPushButton*, 3> m_readfile{};
    QPushButton* m_Command1 = nullptr;
    QPushButton* m_Command2 = nullptr;
    QLineEdit* m_keycount = nullptr;
    QLineEdit* m_immediate = nullptr;
    QLineEdit* m_immediatestring = nullptr;
    QLineEdit* m_lineatonce = nullptr;
};

} // namespace bl4410
