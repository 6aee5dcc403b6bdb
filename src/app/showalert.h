#pragma once

#include "core/failure.h"

#include <QString>

namespace bl4410 {

// Reports a failure (or any message) in the modal alert window and returns true for OK, false
// for Cancel. The mode chooses beep, alignment and text:
//   0 beep, centred, `text`;  1 silent, left, `text`;
//   2 beep, centred, the failure's code and description ahead of `text`;  3 beep, left, `text`.
// Any other mode, or an alert already on screen, shows nothing, does not beep and gives false.
// The window is shown with exec(): events (serial receive included) go on running meanwhile.
// There is no test hook: tests answer the real window as an operator would
// (tests/app/alertanswerer.h).
bool ShowAlert(const QString& title, const QString& text, int mode, const Failure& failure = {});

// A question whose buttons say what they do, in place of OK and Cancel; the answer is true for
// `ok`. With `cancelIsDefault` Enter answers `cancel`: for questions where going on is the risk.
struct AlertButtons {
    QString ok;
    QString cancel;
    bool cancelIsDefault = false;
};
bool ShowAlert(const QString& title, const QString& text, int mode, const AlertButtons& buttons);

// For the one who asked the alert on screen, while it is up: its question changed (a count in it),
// or no longer stands (what it asked about is over) and it goes as if cancelled. Nothing when no
// alert is up.
void UpdateShownAlert(const QString& text, Qt::Alignment alignment = Qt::AlignHCenter);
void WithdrawShownAlert();

} // namespace bl4410
