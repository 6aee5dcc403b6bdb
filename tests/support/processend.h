#pragma once

#include <QProcess>

namespace bl4410 {

// SIGTERM and a wait for the program to end as it should (a broker saving its sessions, a board
// writing its image); a program that does not end in 10 s is killed.
inline void terminateAndWait(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

} // namespace bl4410
