#pragma once

class QAbstractButton;

namespace bl4410 {

// Enter (or Return) on the focused button presses it, as Space does. Outside a dialog a push
// button takes no Enter of its own, and an operator who has tabbed to "App Write" expects it to
// go.
void pressOnEnter(QAbstractButton* button);

} // namespace bl4410
