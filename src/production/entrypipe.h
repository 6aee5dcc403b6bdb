#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace bl4410 {

// Records read and parsed on a thread of their own, handed in batches to the calling thread that
// sums them up: the parser and the figures each have a processor. `produce(next)` runs on the
// reading thread and fills the entry each `next()` gives; `consume(entry)` runs on the calling
// thread, in the order the entries were filled. Entries are filled again batch after batch, so
// what they hold is let go of on the reading thread as the next one takes its place, and memory
// stays a few batches whatever the logs' size. Returns once both are done.
template <class Entry, class Produce, class Consume> void produceBeside(Produce&& produce, Consume&& consume)
{
    constexpr std::size_t Entries = 2048; // a batch's
    struct Batch {
        std::vector<Entry> entries; // Entries of them, none in a batch moved from
        std::size_t used = 0;
    };
    // Batches filled ahead of the consumer.
    constexpr std::size_t MaxWaiting = 4;
    std::mutex mutex;
    std::condition_variable ready, space;
    std::deque<Batch> filled;
    std::vector<Batch> spare;
    bool closed = false;

    const auto fresh = [&] {
        const std::lock_guard lock(mutex);
        if (spare.empty())
            return Batch{std::vector<Entry>(Entries), 0};
        Batch batch = std::move(spare.back());
        spare.pop_back();
        return batch;
    };
    const auto put = [&](Batch&& batch) {
        std::unique_lock lock(mutex);
        space.wait(lock, [&] { return filled.size() < MaxWaiting; });
        filled.push_back(std::move(batch));
        ready.notify_one();
    };
    std::thread producer([&] {
        Batch batch = fresh();
        const auto next = [&]() -> Entry& {
            if (batch.used == batch.entries.size())
                put(std::exchange(batch, fresh()));
            return batch.entries[batch.used++];
        };
        produce(next);
        if (batch.used > 0)
            put(std::move(batch));
        const std::lock_guard lock(mutex);
        closed = true;
        ready.notify_one();
    });
    for (;;) {
        Batch batch;
        {
            std::unique_lock lock(mutex);
            ready.wait(lock, [&] { return !filled.empty() || closed; });
            if (filled.empty())
                break;
            batch = std::move(filled.front());
            filled.pop_front();
            space.notify_one();
        }
        for (std::size_t i = 0; i < batch.used; ++i)
            consume(std::as_const(batch.entries[i]));
        batch.used = 0;
        const std::lock_guard lock(mutex);
        spare.push_back(std::move(batch));
    }
    producer.join();
}

} // namespace bl4410
