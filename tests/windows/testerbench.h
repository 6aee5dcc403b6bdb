#pragma once

// A tester window on the bench for GUI tests: its own settings file in a temporary directory, a
// configuration that maps COM5 to a simulated board (or to any device the test gives) and every
// other port name to nothing inside that directory, and
// helpers to reach controls by their designed names, choose ports through the real popup and
// read the frames the board logged.

#include "serial/operatorstation.h"
#include "support/isolatedports.h"
#include "support/simulator.h"
#include "windows/testerwindow.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace bl4410 {

inline const QByteArray BenchGuard("1F2E"); // not the default, so a frame shows which guard it used
inline const QString BenchPort = QStringLiteral("COM5");
inline constexpr int BenchPortNumber = 5;

// The text of a box of an operator window by its name.
[[nodiscard]] inline QString boxText(const QWidget& window, const QString& name)
{
    if (auto* line = window.findChild<QLineEdit*>(name))
        return line->text();
    if (auto* multi = window.findChild<QPlainTextEdit*>(name))
        return multi->toPlainText();
    if (auto* label = window.findChild<QLabel*>(name))
        return label->text();
    return QStringLiteral("<no box %1>").arg(name);
}

// Chooses an entry of an operator window's port list the way the operator does with the
// keyboard: open the popup, walk to the entry, press Enter.
[[nodiscard]] inline bool choosePortIn(QWidget& window, const QString& entry)
{
    auto* list = window.findChild<QComboBox*>(QStringLiteral("portselect"));
    const int row = list ? list->findText(entry) : -1;
    if (row < 0)
        return false;
    list->showPopup();
    QAbstractItemView* view = list->view();
    if (!QTest::qWaitForWindowExposed(view->window()))
        return false;
    for (int step = view->currentIndex().row(); step < row; ++step)
        QTest::keyClick(view, Qt::Key_Down);
    for (int step = view->currentIndex().row(); step > row; --step)
        QTest::keyClick(view, Qt::Key_Up);
    QTest::keyClick(view, Qt::Key_Return);
    return QTest::qWaitFor([&] { return !view->isVisible(); }, 5000) && list->currentIndex() == row;
}

// The controls Tab reaches, in order, starting at `first`: the widgets of the window's focus chain
// that take the focus by Tab, as QWidget's own traversal picks them.
[[nodiscard]] inline QStringList tabOrderFrom(QWidget* window, QWidget* first)
{
    QStringList names;
    QWidget* widget = first;
    do {
        if (widget->window() == window && widget->isVisible() && widget->isEnabled() &&
            (widget->focusPolicy() & Qt::TabFocus))
            names << widget->objectName();
        widget = widget->nextInFocusChain();
    } while (widget && widget != first && names.size() < 200);
    return names;
}

// The texts a spy on a box's textChanged saw, without the empty ones a clearing shows.
[[nodiscard]] inline QStringList nonEmptyTexts(const QSignalSpy& textChanges)
{
    QStringList texts;
    for (const QList<QVariant>& change : textChanges) {
        const QString text = change.value(0).toString();
        if (!text.isEmpty())
            texts << text;
    }
    return texts;
}

class TesterBench {
public:
    // A board started in `startMode` ("app" or "boot") that logs every frame it takes in.
    [[nodiscard]] bool startBoard(const QString& startMode, const QStringList& more = {})
    {
        m_sim = std::make_unique<SimulatorProcess>(
            QStringList{QStringLiteral("--start"), startMode, QStringLiteral("--guard"),
                        QString::fromLatin1(BenchGuard), QStringLiteral("--log"), logPath()} +
            more);
        if (!m_sim->start())
            return false;
        m_device = m_sim->linkPath();
        return true;
    }
    // Maps COM5 to another device instead of a board.
    void useDevice(const QString& path) { m_device = path; }

    [[nodiscard]] TesterWindowOptions options() const
    {
        TesterWindowOptions options;
        options.settingsPath = settingsPath();
        options.placesPath = placesPath();
        AppConfig config;
        config.entryGuard = BenchGuard;
        config.portMap =
            portMap(m_device.isEmpty() ? QMap<int, QString>{} : QMap<int, QString>{{BenchPortNumber, m_device}});
        options.config = config;
        return options;
    }

    // Every port name in the bench's own folder, where nothing exists, but those in `mapped`.
    [[nodiscard]] QMap<int, QString> portMap(const QMap<int, QString>& mapped) const
    {
        return testports::isolatedMap(m_dir.path(), mapped);
    }

    TesterWindow& open(TesterWindowOptions options)
    {
        m_window = std::make_unique<TesterWindow>(std::move(options));
        m_window->show();
        return *m_window;
    }
    TesterWindow& open() { return open(options()); }

    [[nodiscard]] TesterWindow& window() { return *m_window; }
    [[nodiscard]] SimulatorProcess& board() { return *m_sim; }

    template <class T = QWidget> [[nodiscard]] T* control(const QString& name) const
    {
        return m_window->findChild<T*>(name);
    }
    // The text of a box by its name.
    [[nodiscard]] QString text(const QString& name) const { return boxText(*m_window, name); }

    // Chooses an entry of the port list the way the operator does with the keyboard.
    [[nodiscard]] bool choosePort(const QString& entry) { return choosePortIn(*m_window, entry); }

    // The frames the board took in so far (see loggedFramesIn); board().endAndReadLog() for all.
    [[nodiscard]] QStringList loggedFrames() const { return loggedFramesIn(logPath()); }

    [[nodiscard]] QString settingsPath() const { return m_dir.filePath(QStringLiteral("bl4410.ini")); }
    [[nodiscard]] QString placesPath() const { return m_dir.filePath(QStringLiteral("window-places.ini")); }
    [[nodiscard]] QString logPath() const { return m_dir.filePath(QStringLiteral("frames.log")); }
    [[nodiscard]] QString dirPath() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir{boardScratchTemplate()}; // the board writes its frame log here
    std::unique_ptr<SimulatorProcess> m_sim;
    QString m_device;
    std::unique_ptr<TesterWindow> m_window;
};

} // namespace bl4410
