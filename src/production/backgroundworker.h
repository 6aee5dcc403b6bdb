#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace bl4410 {

// One thread of its own that runs tasks one after the other: the place where a front end's
// database, network and file-lock waits go, so that no window's thread ever blocks on them.
class BackgroundWorker {
public:
    BackgroundWorker();
    ~BackgroundWorker(); // waits for the task that runs; tasks not started are dropped
    BackgroundWorker(const BackgroundWorker&) = delete;
    BackgroundWorker& operator=(const BackgroundWorker&) = delete;

    // Queues `task`; returns at once.
    void post(std::function<void()> task);
    // Runs `task` to its end. Called on the application's main thread (a window's), the task runs
    // on the worker while the caller goes on handling its events; on any other thread it runs
    // there and then.
    void call(const std::function<void()>& task);
    // Returns once every task posted before this call has run (on the main thread, handling events).
    void drain();

    // Whether the calling thread is the application's main thread.
    [[nodiscard]] static bool onMainThread();

private:
    void loop();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace bl4410
