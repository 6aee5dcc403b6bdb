/*
 * Runs the controller window as one blocking call that keeps events going, with the window
 * pointer, directory and way of ending in a single static state. ShowController creates the window
 * and waits until it is hidden; CloseController, called from an event during that wait, marks the
 * ending and closes the window, which lets the wait return.
 */
#include "controllerlifecycle.h"

#include "core/wait.h"
#include "serial/operatorstation.h"

#include <QPointer>

#include <memory>

namespace bl4410 {

namespace {

struct ControllerState {
    QString hexdir;
    // Becomes null by itself when the window is destroyed, so no exit path has to clear it.
    QPointer<ControllerWindow> window;
    bool endedWithProgram = false;
};

ControllerState& state()
{
    static ControllerState s;
    return s;
}

} // namespace

QString ShowController(QWidget* tester, const QString& directory, const ControllerWindowOptions& options)
{
    ControllerState& s = state();
    if (s.window && s.window->isVisible()) {
        s.hexdir = s.window->station().hexDirectory();
        return s.hexdir;
    }
    s.hexdir = directory;
    s.endedWithProgram = false;
    auto window = std::make_unique<ControllerWindow>(options);
    window->station().setHexDirectory(s.hexdir);
    s.window = window.get();
    if (!window->restorePlace() && tester)
        window->move(tester->frameGeometry().topLeft());
    window->show();
    window->portscan4410();
    // Runs of either window, and their nested waits, execute inside this wait; the window is
    // destroyed only after they have all unwound back to here.
    if (window->isVisible())
        waitPasses(Clock::time_point::max(), [&window](bool) { return !window->isVisible(); });
    // Read while the window, and so its station, still exists.
    s.hexdir = window->station().hexDirectory();
    const bool endedWithProgram = s.endedWithProgram;
    window->hide();
    window.reset();
    return endedWithProgram ? directory : s.hexdir;
}

void CloseController()
{
    ControllerState& s = state();
    if (!s.window)
        return;
    // Set before closing, so that ShowController finds it when its wait ends.
    s.endedWithProgram = true;
    s.window->closeWithProgram();
}

ControllerWindow* OpenControllerWindow()
{
    return state().window.data();
}

} // namespace bl4410
