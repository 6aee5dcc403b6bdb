#pragma once

// One driver for both operator windows, so a behaviour they share is one test whose rows name the
// window: the tester window (TesterBench) or the controller window (ControllerBench), each over a
// simulated board on COM5. The driver opens the window with the files its file dialog hands out,
// chooses the port, presses a run's button by what it does, and reads boxes, buttons and the
// frames the board logged.

#include "windows/controllerbench.h"
#include "windows/testerbench.h"

#include <QAbstractButton>
#include <QTest>

#include <memory>

namespace bl4410 {

enum class WindowKind { Tester, Controller };

// What a button does, whichever window carries it.
enum class RunButton {
    WriteFile,    // the tester's "Write file": the lines alone, no entry, no erase
    AppWrite,     // entry, erase, lines
    BootWrite,    // erase, lines
    AppBootEntry, // the entry alone (the controller's)
    Stop,
};

class WindowDriver {
public:
    explicit WindowDriver(WindowKind which)
        : m_which(which)
    {
        if (which == WindowKind::Controller)
            m_controller = std::make_unique<ControllerBench>();
        else
            m_tester = std::make_unique<TesterBench>();
    }

    [[nodiscard]] WindowKind which() const { return m_which; }
    [[nodiscard]] TesterBench& boardSide() { return m_controller ? m_controller->boardSide() : *m_tester; }

    [[nodiscard]] bool startBoard(const QString& startMode, const QStringList& more = {})
    {
        return boardSide().startBoard(startMode, more);
    }
    // Writes `lines` as a hex file at `relativePath` in the bench's folder; its full path.
    [[nodiscard]] QString writeFile(const QString& relativePath, const QList<QByteArray>& lines,
                                    const QByteArray& lineEnd = "\r\n")
    {
        const QString path = QDir(boardSide().dirPath()).filePath(relativePath);
        QDir().mkpath(QFileInfo(path).path());
        return hex::writeLines(path, lines, lineEnd) ? path : QString();
    }

    // Opens the window as its program does, without choosing a port; its file dialog hands out
    // `files`, one per dialog (none left: the dialog is cancelled).
    QWidget& open(const QStringList& files = {})
    {
        m_files = files;
        if (m_controller) {
            m_controller->chooseFiles(files);
            return m_controller->open();
        }
        TesterWindowOptions options = m_tester->options();
        options.fileChooser = [this](const FileChoice& choice) -> std::optional<QString> {
            m_choices << choice;
            const QString path = m_files.isEmpty() ? QString() : m_files.takeFirst();
            return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
        };
        return m_tester->open(std::move(options));
    }
    // Opens the window and chooses the board's port in it.
    [[nodiscard]] bool openOnBoard(const QStringList& files = {})
    {
        QWidget& shown = open(files);
        return QTest::qWaitForWindowExposed(&shown) && choosePortIn(shown, BenchPort);
    }

    [[nodiscard]] QWidget& window()
    {
        return m_controller ? static_cast<QWidget&>(m_controller->window()) : m_tester->window();
    }
    [[nodiscard]] OperatorStation& station()
    {
        return m_controller ? m_controller->window().station() : m_tester->window().station();
    }

    // The file dialogs the window asked for, in order.
    [[nodiscard]] QList<FileChoice> choices() const { return m_controller ? m_controller->choices() : m_choices; }

    [[nodiscard]] static bool has(WindowKind which, RunButton button)
    {
        return which == WindowKind::Controller ? button != RunButton::WriteFile : button != RunButton::AppBootEntry;
    }
    [[nodiscard]] QString buttonName(RunButton button) const
    {
        if (m_controller) {
            switch (button) {
            case RunButton::AppBootEntry:
                return QStringLiteral("cmmd_0");
            case RunButton::AppWrite:
                return QStringLiteral("cmmd_1");
            case RunButton::BootWrite:
                return QStringLiteral("cmmd_2");
            case RunButton::Stop:
                return QStringLiteral("cmmd_3");
            case RunButton::WriteFile:
                break;
            }
        } else {
            switch (button) {
            case RunButton::WriteFile:
                return QStringLiteral("readfile_0");
            case RunButton::AppWrite:
                return QStringLiteral("readfile_1");
            case RunButton::BootWrite:
                return QStringLiteral("readfile_2");
            case RunButton::Stop:
                return QStringLiteral("Command1");
            case RunButton::AppBootEntry:
                break;
            }
        }
        return QStringLiteral("<no such button on this window>");
    }
    // Clicks the button; a run's button returns when the run has ended.
    void press(RunButton button) { QTest::mouseClick(control<QAbstractButton>(buttonName(button)), Qt::LeftButton); }

    // The enabled state of the window's buttons that start or stop runs and send frames, '1' or
    // '0' each: the controller's cmmd_0 to cmmd_7 (4 has no button and shows as '-'), the
    // tester's three write buttons and Stop.
    [[nodiscard]] QString buttonStates() const
    {
        QStringList names;
        if (m_controller) {
            for (int index = 0; index <= 7; ++index)
                names << QStringLiteral("cmmd_%1").arg(index);
        } else {
            names << QStringLiteral("readfile_0") << QStringLiteral("readfile_1") << QStringLiteral("readfile_2")
                  << QStringLiteral("Command1");
        }
        QString states;
        for (const QString& name : names) {
            const QWidget* button = control(name);
            states += !button ? QLatin1Char('-') : button->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
        }
        return states;
    }
    // buttonStates() of a window with no run going.
    [[nodiscard]] QString idleButtonStates() const
    {
        return m_controller ? QStringLiteral("1111-111") : QStringLiteral("1111");
    }

    template <class T = QWidget> [[nodiscard]] T* control(const QString& name) const
    {
        return m_controller ? m_controller->control<T>(name) : m_tester->control<T>(name);
    }
    [[nodiscard]] QString text(const QString& name) const
    {
        return m_controller ? m_controller->text(name) : m_tester->text(name);
    }
    [[nodiscard]] QStringList errorLines() const
    {
        return text(QStringLiteral("errorlist")).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    [[nodiscard]] QStringList loggedFrames() { return boardSide().loggedFrames(); }
    // The data records ("$:" frames) the board took in so far.
    [[nodiscard]] int dataFramesLogged()
    {
        int count = 0;
        for (const QString& frame : loggedFrames())
            count += frame.startsWith(QStringLiteral("$:")) ? 1 : 0;
        return count;
    }
    [[nodiscard]] SimulatorProcess& board() { return boardSide().board(); }

private:
    WindowKind m_which;
    std::unique_ptr<TesterBench> m_tester;
    std::unique_ptr<ControllerBench> m_controller;
    QStringList m_files;
    QList<FileChoice> m_choices;
};

} // namespace bl4410

Q_DECLARE_METATYPE(bl4410::WindowKind)
Q_DECLARE_METATYPE(bl4410::RunButton)
