#include "showalert.h"

#include "app/beeper.h"
#include "app/showalertform.h"
#include "core/alerttext.h"

#include <QApplication>

#include <array>

namespace bl4410 {

namespace {

struct AlertMode {
    bool beep;
    Qt::AlignmentFlag alignment;
    bool failureAhead;
};

constexpr std::array alertModes{
    AlertMode{true, Qt::AlignHCenter, false}, // 0
    AlertMode{false, Qt::AlignLeft, false},   // 1
    AlertMode{true, Qt::AlignHCenter, true},  // 2: every trapped failure
    AlertMode{true, Qt::AlignLeft, false},    // 3
};

// The alert on screen, if any. Only the GUI thread shows alerts.
ShowAlertForm* current = nullptr;

} // namespace

namespace {

bool showAlertWith(const QString& title, const QString& text, int mode, const Failure& failure,
                   const AlertButtons* buttons)
{
    // Handlers running inside an alert's modal wait may raise alerts of their own; those are dropped.
    if (current && current->isVisible())
        return false;
    if (mode < 0 || mode >= int(alertModes.size()))
        return false;
    const AlertMode& row = alertModes[mode];
    if (row.beep)
        Beeper::beep();

    ShowAlertForm form;
    form.setWindowTitle(title);
    form.setMessage(row.failureAhead ? FailureAlertText(failure, text) : text, row.alignment);
    if (buttons)
        form.setButtons(buttons->ok, buttons->cancel, buttons->cancelIsDefault);
    else if (failure.kind == FailureKind::LineLost)
        form.setButtons(QStringLiteral("OK"), QString(), false); // nothing to decide: the port is gone
    // Over the window it speaks for, not wherever the window system puts a new one.
    if (const QWidget* over = QApplication::activeWindow()) {
        form.adjustSize();
        form.move(over->frameGeometry().center() - form.rect().center());
    }
    ShowAlertForm* const outer = current;
    current = &form;
    form.exec();
    current = outer;
    return form.respond();
}

} // namespace

bool ShowAlert(const QString& title, const QString& text, int mode, const Failure& failure)
{
    return showAlertWith(title, text, mode, failure, nullptr);
}

bool ShowAlert(const QString& title, const QString& text, int mode, const AlertButtons& buttons)
{
    return showAlertWith(title, text, mode, Failure{}, &buttons);
}

void UpdateShownAlert(const QString& text, Qt::Alignment alignment)
{
    if (current && current->isVisible())
        current->setMessage(text, alignment);
}

void WithdrawShownAlert()
{
    if (current && current->isVisible())
        current->reject();
}

} // namespace bl4410
