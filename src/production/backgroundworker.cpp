/*
 * Runs posted tasks in order on one thread that starts with the object and is joined at its end.
 * post(), loop() and the destructor share the queue and the stop flag under m_mutex, and m_wake
 * tells the thread of a change in either. drain() and a main-thread call() post a task that marks
 * itself done, then wait for that mark.
 */
#include "backgroundworker.h"

#include "core/wait.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <memory>

namespace bl4410 {

// m_thread is declared last, so the mutex, the queue and the flag exist before loop() touches
// them.
BackgroundWorker::BackgroundWorker()
    : m_thread([this] { loop(); })
{
}

BackgroundWorker::~BackgroundWorker()
{
    {
        std::lock_guard guard(m_mutex);
        m_stopping = true;
        m_tasks.clear();
    }
    m_wake.notify_all();
    m_thread.join();
}

void BackgroundWorker::post(std::function<void()> task)
{
    {
        std::lock_guard guard(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_one();
}

bool BackgroundWorker::onMainThread()
{
    const QCoreApplication* application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

void BackgroundWorker::call(const std::function<void()>& task)
{
    // Queued from the worker itself, the task would stand behind the one waiting for it, and
    // neither would end.
    if (!onMainThread() || std::this_thread::get_id() == m_thread.get_id()) {
        task();
        return;
    }
    // The flag outlives this call: the caller may be gone (a nested wait unwound) when it is set.
    auto done = std::make_shared<std::atomic<bool>>(false);
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(QThread::currentThread());
    post([task, done, dispatcher] {
        task();
        done->store(true);
        if (dispatcher)
            dispatcher->wakeUp();
    });
    waitPasses(Clock::time_point::max(), [&done](bool) { return done->load(); });
}

void BackgroundWorker::drain()
{
    if (std::this_thread::get_id() == m_thread.get_id())
        return;
    if (onMainThread()) {
        call([] {});
        return;
    }
    std::mutex mutex;
    std::condition_variable ran;
    bool done = false;
    post([&] {
        // Notifying under the lock keeps drain() from returning, and `ran` from being destroyed,
        // before notify_one() is done.
        std::lock_guard guard(mutex);
        done = true;
        ran.notify_one();
    });
    std::unique_lock lock(mutex);
    ran.wait(lock, [&] { return done; });
}

void BackgroundWorker::loop()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
            if (m_stopping)
                return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        // Run without the lock, so a task may itself post().
        task();
    }
}

} // namespace bl4410
