#pragma once

// For the benchmarks that drive a window: handle events until a condition holds or a limit passes
// (checked every millisecond), or for a while. Header-only, Qt Core only.

#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <functional>

namespace bl4410::eventwait {

// Whether `done` held before `limitMs` passed.
inline bool waitFor(const std::function<bool()>& done, int limitMs)
{
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    poll.start();
    if (!done())
        loop.exec();
    return done();
}

// Handles events for `ms` milliseconds.
inline void pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace bl4410::eventwait
