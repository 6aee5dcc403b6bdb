#pragma once

// Reads a port controller until `count` bytes have come, a read fails or the time is up,
// processing events in between (they deliver the data). Header-only.

#include "serial/portcontroller.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QTest>

namespace bl4410 {

[[nodiscard]] inline QByteArray readUntil(PortController& port, qsizetype count, int timeoutMs = 10000)
{
    QByteArray all;
    QDeadlineTimer deadline(timeoutMs);
    while (all.size() < count && !deadline.hasExpired()) {
        QByteArray piece;
        if (port.read(piece))
            break;
        all += piece;
        if (all.size() < count)
            QTest::qWait(5);
    }
    return all;
}

} // namespace bl4410
