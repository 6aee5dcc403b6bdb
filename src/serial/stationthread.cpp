/*
 * Queues work() on an object of this thread, so it runs inside exec(), which exit(0) ends.
 */
#include "stationthread.h"

#include <QMetaObject>

namespace bl4410 {

void StationThread::run()
{
    QObject context;
    QMetaObject::invokeMethod(
        &context,
        [this] {
            work();
            exit(0);
        },
        Qt::QueuedConnection);
    exec();
}

} // namespace bl4410
