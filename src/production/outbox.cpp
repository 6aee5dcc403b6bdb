/*
 * Pairs each watched log with each of its destinations and moves the log's records there in
 * batches. watch() makes an Entry for a pair, and startEntry() gives it a thread in run(), which
 * sleeps until woken, due for a retry or at its beat, then calls pass(). A pass opens the pair's
 * LogCursor, reads the lines past it, hands them to the destination and advances the cursor by
 * what was taken. deliverNow() and refresh() call the same pass() on the caller's thread. m_mutex
 * guards the list of entries; the mutexes inside an Entry guard its pass, its wake-up flags and
 * its published state.
 */
#include "outbox.h"

#include "production/logcursor.h"
#include "production/productionjob.h"

#include <QCryptographicHash>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <thread>

namespace bl4410 {

namespace {

constexpr auto FirstRetry = std::chrono::seconds(1);
constexpr auto LongestRetry = std::chrono::seconds(30);
// The worker's beat when nothing wakes it: idle() of the destination (heartbeats) and a look at
// records another program appended.
constexpr auto Beat = std::chrono::seconds(1);
// Records handed to a destination at once: a connection and a sync serve them all.
constexpr qsizetype BatchSize = 256;

using Clock = std::chrono::steady_clock;

QString absolute(const QString& path)
{
    return QFileInfo(path).absoluteFilePath();
}

const char* kindWord(DestinationKind kind)
{
    switch (kind) {
    case DestinationKind::Folder:
        return "folder";
    case DestinationKind::Command:
        return "command";
    case DestinationKind::Mqtt:
        return "mqtt";
    case DestinationKind::Cfx:
        return "cfx";
    }
    return "destination";
}

} // namespace

// One log and destination pair with its worker. wakeMutex guards woken, inPass and retryAt;
// stateMutex guards state; retryAfter is touched only inside pass(), under passMutex. Where
// wakeMutex and stateMutex are held together, wakeMutex comes first.
struct Outbox::Entry {
    QString logPath;
    DestinationSpec spec;
    std::unique_ptr<RecordDestination> destination;
    std::thread thread;
    std::mutex passMutex; // one pass at a time: the worker's or deliverNow()'s

    std::mutex wakeMutex;
    std::condition_variable wake;
    bool woken = true; // the first pass delivers what a killed program left waiting
    bool inPass = false;
    // Atomic because pass() and run() also read it without holding wakeMutex.
    std::atomic<bool> stop{false};

    Clock::time_point retryAt{};
    Clock::duration retryAfter{};

    mutable std::mutex stateMutex;
    OutboxState state;
};

Outbox::Outbox(DestinationMaker maker, QString station)
    : m_maker(std::move(maker))
    , m_station(std::move(station))
{
}

Outbox::~Outbox()
{
    // All workers are told to stop before the first is joined, so they wind down side by side.
    // Holding m_mutex through the joins works because run() and pass() do not take it.
    std::lock_guard guard(m_mutex);
    for (const std::unique_ptr<Entry>& entry : m_entries) {
        {
            // Setting stop under wakeMutex keeps it from falling between the worker's check of the
            // condition and its sleep, where the notify would be missed.
            std::lock_guard wakeGuard(entry->wakeMutex);
            entry->stop = true;
        }
        entry->wake.notify_all();
        if (entry->destination && entry->thread.joinable())
            entry->destination->cancel();
    }
    for (const std::unique_ptr<Entry>& entry : m_entries) {
        if (entry->thread.joinable())
            entry->thread.join();
        // Only after the join, since the worker uses the destination until its loop ends.
        entry->destination.reset();
    }
}

// Copies the pointers so that callers can run long passes without holding m_mutex, which would
// hold up watch() and states(). The pointers stay good when the vector grows, because each Entry
// is its own heap object.
std::vector<Outbox::Entry*> Outbox::entries() const
{
    std::lock_guard guard(m_mutex);
    std::vector<Entry*> entries;
    for (const std::unique_ptr<Entry>& entry : m_entries)
        entries.push_back(entry.get());
    return entries;
}

// The file name depends on the kind's word and the first 12 hex digits of the value's SHA-256.
// Changing either leads to a new cursor file with offset 0, and the whole log is delivered again.
QString Outbox::cursorPath(const QString& logPath, const DestinationSpec& spec)
{
    const QByteArray hash = QCryptographicHash::hash(spec.value.toUtf8(), QCryptographicHash::Sha256).toHex().left(12);
    return logPath + QStringLiteral(".to-%1-%2").arg(QLatin1String(kindWord(spec.kind)), QString::fromLatin1(hash));
}

QString Outbox::waitingText(qint64 waiting, const DestinationSpec& spec)
{
    if (waiting <= 0)
        return {};
    return waiting == 1 ? QStringLiteral("1 record waiting for %1").arg(spec.name())
                        : QStringLiteral("%1 records waiting for %2").arg(waiting).arg(spec.name());
}

QList<DestinationSpec> Outbox::destinationsOf(const AppConfig& config, const ProductionJob* job)
{
    QList<DestinationSpec> specs = config.recordDestinations;
    if (job)
        addDestinations(specs, job->recordDestinations);
    for (DestinationSpec& spec : specs) {
        if (spec.kind == DestinationKind::Mqtt)
            spec.credentials = config.mqttCredentials;
    }
    return specs;
}

void Outbox::watch(const QString& logPath, const QList<DestinationSpec>& specs)
{
    if (logPath.isEmpty())
        return;
    // Made absolute here and in recordAppended(), so that the same log named by a relative path
    // still matches its entry.
    const QString path = absolute(logPath);
    std::lock_guard guard(m_mutex);
    for (const DestinationSpec& spec : specs) {
        const bool known = std::any_of(m_entries.cbegin(), m_entries.cend(), [&](const std::unique_ptr<Entry>& entry) {
            return entry->logPath == path && entry->spec == spec;
        });
        if (known)
            continue;
        auto entry = std::make_unique<Entry>();
        entry->logPath = path;
        entry->spec = spec;
        entry->state.logPath = path;
        entry->state.spec = spec;
        if (m_started)
            startEntry(*entry);
        m_entries.push_back(std::move(entry));
    }
}

void Outbox::start()
{
    std::lock_guard guard(m_mutex);
    if (m_started)
        return;
    m_started = true;
    for (const std::unique_ptr<Entry>& entry : m_entries)
        startEntry(*entry);
}

void Outbox::startEntry(Entry& entry)
{
    // Made here, not on the worker, so that cancel() never meets it half made.
    if (!entry.destination && m_maker)
        entry.destination = m_maker(entry.spec, m_station);
    // The thread keeps a reference to the Entry; moving the unique_ptr into m_entries afterwards
    // does not move the object.
    entry.thread = std::thread([this, &entry] { run(entry); });
}

void Outbox::run(Entry& entry)
{
    for (;;) {
        {
            std::unique_lock lock(entry.wakeMutex);
            const Clock::time_point beat = Clock::now() + Beat;
            // The worker gets up at least once a beat even while a retry is further off; pass()
            // then refreshes the count and leaves the delivery until retryAt.
            const Clock::time_point until = entry.retryAt > Clock::now() ? std::min(entry.retryAt, beat) : beat;
            entry.wake.wait_until(lock, until, [&] { return entry.woken || entry.stop; });
            if (entry.stop)
                break;
            // Cleared before the pass, so a record appended while it runs sets woken again and
            // brings another pass. Setting inPass under the same lock leaves settle() no moment in
            // which the worker looks finished too early.
            entry.woken = false;
            entry.inPass = true;
        }
        pass(entry, Pass::Deliver);
        if (entry.destination && !entry.stop)
            entry.destination->idle();
        {
            std::lock_guard guard(entry.wakeMutex);
            entry.inPass = false;
        }
        entry.wake.notify_all();
    }
}

void Outbox::recordAppended(const QString& logPath)
{
    const QString path = absolute(logPath);
    for (Entry* entry : entries()) {
        if (entry->logPath == path)
            wake(*entry);
    }
}

void Outbox::wake(Entry& entry)
{
    {
        std::lock_guard wakeGuard(entry.wakeMutex);
        entry.woken = true;
    }
    entry.wake.notify_all();
}

void Outbox::settle(std::chrono::milliseconds limit)
{
    const Clock::time_point deadline = Clock::now() + limit;
    // Records appended since a worker's last look (by a run that did not tell this outbox) count.
    const std::vector<Entry*> all = entries();
    if (m_started) {
        for (Entry* entry : all)
            wake(*entry);
    }
    // The deadline is shared, so the limit covers all entries together. An entry is settled when
    // no pass is pending or running and either nothing waits or a failure has put retryAt in the
    // future.
    for (Entry* entry : all) {
        std::unique_lock lock(entry->wakeMutex);
        entry->wake.wait_until(lock, deadline, [&] {
            if (entry->woken || entry->inPass)
                return false;
            std::lock_guard stateGuard(entry->stateMutex);
            return entry->state.waiting == 0 || entry->retryAt > Clock::now();
        });
    }
}

void Outbox::pass(Entry& entry, Pass how)
{
    std::lock_guard guard(entry.passMutex);
    const auto setState = [&](const LogCursor& cursor, qint64 waiting) {
        std::lock_guard stateGuard(entry.stateMutex);
        entry.state.waiting = waiting;
        entry.state.lastDelivery = cursor.lastDelivery();
        entry.state.lastFailure = cursor.lastFailure();
        entry.state.lastFailureTime = cursor.lastFailureTime();
    };
    // Records a failure and sets the next retry. A null cursor means the cursor file itself could
    // not be opened or written, so the reason is kept in memory only. The state lock is released
    // before wakeMutex is taken, because settle() locks them in the other order.
    const auto failed = [&](LogCursor* cursor, const QString& reason) {
        if (cursor)
            (void)cursor->noteFailure(reason);
        {
            std::lock_guard stateGuard(entry.stateMutex);
            entry.state.lastFailure = reason;
            entry.state.lastFailureTime = QDateTime::currentDateTimeUtc();
        }
        // Failures in a row wait 1, 2, 4, 8, 16 and then 30 seconds: zero doubled is clamped up to
        // 1, and 32 down to 30.
        entry.retryAfter = std::clamp<Clock::duration>(entry.retryAfter * 2, FirstRetry, LongestRetry);
        std::lock_guard wakeGuard(entry.wakeMutex);
        entry.retryAt = Clock::now() + entry.retryAfter;
    };

    // Local to the pass, so every return closes the cursor and drops its file lock for other
    // programs.
    LogCursor cursor;
    if (const std::optional<Failure> failure = cursor.open(cursorPath(entry.logPath, entry.spec))) {
        failed(nullptr, failure->description);
        return;
    }
    QList<QByteArray> lines;
    const std::optional<Failure> unread = cursor.readLines(entry.logPath, lines);
    qint64 waiting = LogCursor::recordCount(lines);
    setState(cursor, waiting);
    if (unread) {
        failed(&cursor, unread->description);
        return;
    }
    if (how == Pass::Count || waiting == 0)
        return;
    // Wake-ups and beats do not cut the retry wait short; DeliverNow skips this check and tries at
    // once.
    if (how == Pass::Deliver) {
        std::lock_guard wakeGuard(entry.wakeMutex);
        if (Clock::now() < entry.retryAt)
            return;
    }
    if (!entry.destination && m_maker)
        entry.destination = m_maker(entry.spec, m_station);
    if (!entry.destination) {
        failed(&cursor, QStringLiteral("this program cannot deliver to %1").arg(entry.spec.name()));
        return;
    }
    // Handed over a batch at a time; the cursor moves (and is synced) once a batch, past what
    // was taken.
    qsizetype next = 0;
    while (next < lines.size()) {
        if (entry.stop)
            return;
        QList<QByteArray> batch;
        QList<qint64> ends; // the bytes from the cursor through each record of the batch
        qint64 bytes = 0;
        for (; next < lines.size() && batch.size() < BatchSize; ++next) {
            // Blank lines count in the bytes but are not handed over. For the lines "ab", "" and
            // "cde", bytes runs 3, 4, 8 and ends holds 3 and 8, so one record taken moves the
            // cursor by 3 and two by 8.
            bytes += lines.at(next).size() + 1;
            if (lines.at(next).trimmed().isEmpty())
                continue;
            batch << lines.at(next);
            ends << bytes;
        }
        if (batch.isEmpty())
            break; // blank lines at the end

        const RecordDestination::Batch delivery = entry.destination->deliverAll(batch);
        // delivered counts from the front of the batch, so the cursor stops right after the last
        // record taken and the others are read again by a later pass.
        if (delivery.delivered > 0) {
            if (const std::optional<Failure> failure = cursor.advance(ends.at(delivery.delivered - 1))) {
                failed(nullptr, failure->description);
                return;
            }
            waiting -= delivery.delivered;
            setState(cursor, waiting);
        }
        if (delivery.delivered < batch.size()) {
            failed(&cursor, delivery.reason.isEmpty() ? QStringLiteral("not delivered") : delivery.reason);
            return;
        }
    }
    // A pass that got through ends the backoff, so the next failure starts again at 1 second.
    entry.retryAfter = {};
    std::lock_guard wakeGuard(entry.wakeMutex);
    entry.retryAt = {};
}

bool Outbox::deliverNow()
{
    bool clear = true;
    for (Entry* entry : entries()) {
        // Called outside the && below, so a destination that failed does not keep the later ones
        // from being tried.
        pass(*entry, Pass::DeliverNow);
        std::lock_guard stateGuard(entry->stateMutex);
        clear = clear && entry->state.waiting == 0;
    }
    return clear;
}

// Counting also takes passMutex and the cursor's file lock, so it waits for a delivery under way
// to the same destination, in this program or another.
void Outbox::refresh()
{
    for (Entry* entry : entries())
        pass(*entry, Pass::Count);
}

QList<OutboxState> Outbox::states() const
{
    std::lock_guard guard(m_mutex);
    QList<OutboxState> states;
    for (const std::unique_ptr<Entry>& entry : m_entries) {
        std::lock_guard stateGuard(entry->stateMutex);
        states << entry->state;
    }
    return states;
}

QStringList Outbox::waitingTexts() const
{
    QStringList texts;
    for (const OutboxState& state : states()) {
        if (const QString text = waitingText(state.waiting, state.spec); !text.isEmpty())
            texts << text;
    }
    return texts;
}

} // namespace bl4410
