#include "beeper.h"

#include <QApplication>

#include <atomic>

namespace bl4410 {

namespace {
std::atomic<int> beeps{0};
}

void Beeper::beep()
{
    ++beeps;
    // The platform beep needs a GUI application; a console front end just counts.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        QApplication::beep();
}

int Beeper::count()
{
    return beeps.load();
}

} // namespace bl4410
