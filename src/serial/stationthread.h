#pragma once

#include <QThread>

namespace bl4410 {

// A thread of its own, with its own event loop, for one port's station. work() starts from that
// loop, as a click starts a run in a window, so the station's waits handle this thread's events
// only; the thread ends when work() returns. The station, its port and its view are made inside
// work(); what they report leaves the thread through queued signals only.
class StationThread : public QThread {
    Q_OBJECT
public:
    using QThread::QThread;

protected:
    virtual void work() = 0;
    void run() final;
};

} // namespace bl4410
