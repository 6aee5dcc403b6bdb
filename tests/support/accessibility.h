#pragma once

// What assistive technology finds in a window: the name a screen reader announces for a control,
// and one sweep over a window's controls for the faults that hide a control from it. Header-only.

#include <QAbstractButton>
#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>
#include <QWidget>

namespace bl4410 {

// The name a screen reader announces. On Linux a combo box's own name is its current entry, and
// it is announced by the label that names it.
[[nodiscard]] inline QString accessibleName(QWidget* widget)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    if (!face)
        return QString();
    if (qobject_cast<QComboBox*>(widget)) {
        const auto labels = face->relations(QAccessible::Label);
        return labels.isEmpty() ? QString() : labels.first().first->text(QAccessible::Name);
    }
    return face->text(QAccessible::Name);
}

struct AccessibilitySweep {
    int controls = 0;   // buttons, boxes, lists and bars of the window itself
    QStringList faults; // "<object>: <what is wrong>"
};

// Every control of `window` has a name, a push button is announced by its caption, and a control
// that takes the focus takes it by Tab too.
[[nodiscard]] inline AccessibilitySweep sweepControls(QWidget& window)
{
    AccessibilitySweep sweep;
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        const bool isControl = qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLineEdit*>(widget) ||
                               qobject_cast<QPlainTextEdit*>(widget) || qobject_cast<QComboBox*>(widget) ||
                               qobject_cast<QProgressBar*>(widget);
        if (!isControl || widget->window() != &window)
            continue;
        ++sweep.controls;
        const QString name = accessibleName(widget);
        if (name.isEmpty())
            sweep.faults << widget->objectName() + QStringLiteral(": no accessible name");
        // A caption's '&' marks its Alt key; it is not read out.
        if (auto* button = qobject_cast<QPushButton*>(widget);
            button && name != QString(button->text()).remove(QLatin1Char('&')))
            sweep.faults << widget->objectName() +
                                QStringLiteral(": announced as \"%1\", captioned \"%2\"").arg(name, button->text());
        if (widget->focusPolicy() != Qt::NoFocus && !(widget->focusPolicy() & Qt::TabFocus))
            sweep.faults << widget->objectName() + QStringLiteral(": takes the focus, but not by Tab");
    }
    return sweep;
}

} // namespace bl4410
