#pragma once

// The processor time this process has used, and the share of one core it takes while it sits in
// its event loop: for benchmarks that check that a wait or an idle loop sleeps instead of
// spinning. A share measured on a machine shared with builds is a benchmark's figure, never a
// test's verdict. Header-only, Qt Core only.

#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <ctime>

namespace bl4410 {

// User plus system time of this process.
[[nodiscard]] inline std::chrono::nanoseconds processCpuTime()
{
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

// Processor time over wall time of `span` spent handling events (1.0: one core kept busy).
[[nodiscard]] inline double cpuShareWhileIdle(std::chrono::milliseconds span)
{
    const auto cpuBefore = processCpuTime();
    const auto start = std::chrono::steady_clock::now();
    QEventLoop loop;
    QTimer::singleShot(span, &loop, &QEventLoop::quit);
    loop.exec();
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    return std::chrono::duration<double>(processCpuTime() - cpuBefore).count() / wall.count();
}

} // namespace bl4410
