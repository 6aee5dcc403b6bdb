#pragma once

// The controller window on the bench for GUI tests. A ControllerBench borrows a TesterBench for
// the board side (the simulated board, its frame log, a temporary directory and a configuration
// that maps COM5 to the board) and opens a controller window over it the way ShowController does:
// shown, then its own port scan. Files are chosen through a recording chooser.
//
// withControllerOpen() instead presses a tester window's "BL4410" and runs test steps inside the
// controller window's wait, which is where the operator works with it.

#include "app/filedialog.h"
#include "support/heximage.h"
#include "windows/controllerlifecycle.h"
#include "windows/controllerwindow.h"
#include "windows/testerbench.h"

#include <QAbstractButton>
#include <QDir>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace bl4410 {

// Writes `lines` as a hex file at `relativePath` under `directory` and returns its full path.
inline QString writeHexFileIn(const QString& directory, const QString& relativePath, const QList<QByteArray>& lines)
{
    const QString path = QDir(directory).filePath(relativePath);
    QDir().mkpath(QFileInfo(path).path());
    return hex::writeLines(path, lines) ? path : QString();
}

// "$" + line + "[cr]", as the board's log shows a frame.
inline QString loggedFrame(const QByteArray& payload)
{
    return QStringLiteral("$") + QString::fromLatin1(payload) + QStringLiteral("[cr]");
}

// The logged frames of a file's lines, in order.
inline QStringList loggedFrames(const QList<QByteArray>& lines)
{
    QStringList frames;
    for (const QByteArray& line : lines)
        frames << loggedFrame(line);
    return frames;
}

// Empty when the board's memory image holds exactly the data of `lines`, else what differs.
inline QString imageDifference(const QString& imagePath, const QList<QByteArray>& lines)
{
    const std::optional<hex::Memory> image = hex::readImage(imagePath);
    const std::optional<hex::Memory> expected = hex::memoryOf(lines);
    if (!image || !expected)
        return QStringLiteral("image or file is not sound Intel HEX");
    if (*image == *expected)
        return {};
    auto got = image->begin();
    auto want = expected->begin();
    while (got != image->end() && want != expected->end() && *got == *want) {
        ++got;
        ++want;
    }
    const auto describe = [](const hex::Memory& memory, hex::Memory::const_iterator it) {
        return it == memory.end()
                   ? QStringLiteral("end")
                   : QStringLiteral("%1=%2").arg(it->first, 0, 16).arg(it->second, 2, 16, QLatin1Char('0'));
    };
    return QStringLiteral("image has %1 bytes, file %2; first difference: image %3, file %4")
        .arg(image->size())
        .arg(expected->size())
        .arg(describe(*image, got), describe(*expected, want));
}

// The scanning window of an operator window is up.
inline bool isScanning(const QWidget& window)
{
    const auto* scan = window.findChild<QWidget*>(QStringLiteral("portscanform"));
    return scan && scan->isVisible();
}

class ControllerBench {
public:
    [[nodiscard]] bool startBoard(const QString& startMode, const QStringList& more = {})
    {
        return m_board.startBoard(startMode, more);
    }

    // Files the chooser hands out, one per dialog; an empty path (or none left) cancels.
    void chooseFiles(QStringList paths) { m_files = std::move(paths); }
    // Runs while the "dialog" is up, before it answers.
    void whileChoosing(std::function<void()> steps) { m_whileChoosing = std::move(steps); }
    [[nodiscard]] const QList<FileChoice>& choices() const { return m_choices; }

    [[nodiscard]] ControllerWindowOptions options()
    {
        ControllerWindowOptions options;
        options.config = m_board.options().config;
        options.placesPath = m_board.placesPath();
        options.fileChooser = [this](const FileChoice& choice) -> std::optional<QString> {
            m_choices << choice;
            if (m_whileChoosing)
                m_whileChoosing();
            const QString path = m_files.isEmpty() ? QString() : m_files.takeFirst();
            return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
        };
        return options;
    }

    // Shown and scanned, as ShowController opens it.
    ControllerWindow& open() { return open(options()); }
    ControllerWindow& open(ControllerWindowOptions options)
    {
        m_window = std::make_unique<ControllerWindow>(std::move(options));
        m_window->show();
        m_window->portscan4410();
        return *m_window;
    }

    [[nodiscard]] ControllerWindow& window() { return *m_window; }
    [[nodiscard]] TesterBench& boardSide() { return m_board; }
    [[nodiscard]] SimulatorProcess& board() { return m_board.board(); }
    [[nodiscard]] QStringList loggedFrames() const { return m_board.loggedFrames(); }
    [[nodiscard]] QString dirPath() const { return m_board.dirPath(); }

    template <class T = QWidget> [[nodiscard]] T* control(const QString& name) const
    {
        return m_window->findChild<T*>(name);
    }
    [[nodiscard]] QString text(const QString& name) const { return boxText(*m_window, name); }
    [[nodiscard]] bool choosePort(const QString& entry) { return choosePortIn(*m_window, entry); }
    void click(int index)
    {
        QTest::mouseClick(control<QAbstractButton>(QStringLiteral("cmmd_%1").arg(index)), Qt::LeftButton);
    }

private:
    TesterBench m_board;
    QStringList m_files;
    std::function<void()> m_whileChoosing;
    QList<FileChoice> m_choices;
    std::unique_ptr<ControllerWindow> m_window;
};

// Presses the tester's "BL4410" and runs `whileOpen` inside the controller window's wait, once the
// window is up and its port scan has ended. The window is closed afterwards if `whileOpen` left it
// open, so the press returns; it returns when ShowController has.
inline void withControllerOpen(QWidget& tester, const std::function<void(ControllerWindow&)>& whileOpen)
{
    bool ran = false;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        ControllerWindow* controller = OpenControllerWindow();
        if (ran || !controller || !controller->isVisible() || isScanning(*controller))
            return;
        ran = true;
        poll.stop();
        const QPointer<ControllerWindow> guard = controller;
        whileOpen(*controller);
        if (guard && guard->isVisible())
            guard->close();
    });
    poll.start();
    QTest::mouseClick(tester.findChild<QAbstractButton*>(QStringLiteral("Command2")), Qt::LeftButton);
}

// Runs `step` once, from inside whatever wait is running, when `condition` first holds.
class WhenThen {
public:
    WhenThen(std::function<bool()> condition, std::function<void()> step)
        : m_condition(std::move(condition))
        , m_step(std::move(step))
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (!m_condition())
                return;
            m_timer.stop();
            m_done = true;
            m_step();
        });
        m_timer.start();
    }
    [[nodiscard]] bool done() const { return m_done; }

private:
    std::function<bool()> m_condition;
    std::function<void()> m_step;
    QTimer m_timer;
    bool m_done = false;
};

} // namespace bl4410
