#include "beeper.h"

#include <QApplication>
#include <QTimer>

#include <atomic>

namespace bl4410 {

namespace {
std::atomic<int> beeps{0};
std::atomic<int> passSounds{0};
std::atomic<int> failSounds{0};

// The platform has one beep and no tones: a fail is told apart by its rhythm.
constexpr int FailBeeps = 3;
constexpr int FailBeepGapMs = 150;

void platformBeep()
{
    // The platform beep needs a GUI application; a console front end just counts.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        QApplication::beep();
}
} // namespace

void Beeper::beep()
{
    ++beeps;
    platformBeep();
}

int Beeper::count()
{
    return beeps.load();
}

Beeper::Sound Beeper::soundOf(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Passed:
        return Sound::Pass;
    case Verdict::CompletedWithRejectedLines:
    case Verdict::Failed:
        return Sound::Fail;
    case Verdict::Stopped:
    case Verdict::None:
        break;
    }
    return Sound::None;
}

void Beeper::runEnded(Verdict verdict)
{
    switch (soundOf(verdict)) {
    case Sound::Pass:
        ++passSounds;
        platformBeep();
        break;
    case Sound::Fail:
        ++failSounds;
        platformBeep();
        for (int i = 1; i < FailBeeps; ++i)
            QTimer::singleShot(i * FailBeepGapMs, qApp, &platformBeep);
        break;
    case Sound::None:
        break;
    }
}

int Beeper::soundCount(Sound sound)
{
    return sound == Sound::Pass ? passSounds.load() : sound == Sound::Fail ? failSounds.load() : 0;
}

} // namespace bl4410
