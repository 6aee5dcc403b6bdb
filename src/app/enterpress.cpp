/*
 * Makes Enter click a button through one event filter shared by every button registered here; a
 * handled key press goes no further.
 */
#include "enterpress.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QKeyEvent>

namespace bl4410 {

namespace {

class EnterPresses final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        // Enter on the number pad carries KeypadModifier, so that one is masked out; Ctrl+Enter or
        // Shift+Enter is left to the button.
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
            (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        auto* button = qobject_cast<QAbstractButton*>(watched);
        if (!button || !button->isEnabled())
            return false;
        button->click();
        return true;
    }
};

EnterPresses* filter()
{
    // Created on the first call and owned by the application object, which must exist by then.
    static auto* one = new EnterPresses(QCoreApplication::instance());
    return one;
}

} // namespace

void pressOnEnter(QAbstractButton* button)
{
    button->installEventFilter(filter());
}

} // namespace bl4410
