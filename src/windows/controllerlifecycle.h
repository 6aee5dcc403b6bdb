#pragma once

#include "windows/controllerwindow.h"

#include <QString>

class QWidget;

namespace bl4410 {

// The controller window's life, seen from the tester window. The controller's remembered hex
// directory lives here, outside the window, so that it outlives each window.

// Opens a fresh controller window where it was last closed (kept per user), or, the first time,
// over the tester's top-left corner, starting in `directory`,
// scans its ports and waits, with events running, until the operator has closed it; then destroys
// it with its port and returns its directory for the tester to take back. If a controller window
// is already open, returns that window's directory at once and opens nothing.
QString ShowController(QWidget* tester, const QString& directory, const ControllerWindowOptions& options = {});

// The program ends with the tester window: the open controller window closes (a run of it ends
// like Stop), and ShowController hands back the directory it was given, not the controller's.
void CloseController();

// The controller window while ShowController holds one, else nullptr.
[[nodiscard]] ControllerWindow* OpenControllerWindow();

} // namespace bl4410
