#pragma once

#include "core/appconfig.h"
#include "core/destinationspec.h"
#include "production/recorddestination.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

namespace bl4410 {

struct ProductionJob;

// What waits for one destination of one production log.
struct OutboxState {
    QString logPath;
    DestinationSpec spec;
    qint64 waiting = 0;
    QString lastFailure; // empty: the last attempt went through
    QDateTime lastFailureTime;
    QDateTime lastDelivery; // invalid: none yet
};

// Delivers production-log records to the factory's destinations. The production log is the record
// of truth; each destination keeps its own LogCursor beside the log (LOG.to-KIND-HASH) of what it
// delivered, so a kill, a reboot or a destination away for a day loses nothing. Each destination
// of each log has a worker thread of its own, woken after every record appended to that log and
// by its retry timer, so no run and no window ever waits for a destination, and one destination
// away never holds up another.
//
// A program builds its outbox once (its main, or a command) and hands it to what appends records
// (JobServices, CheckedWrite): whoever appends a record tells this outbox, no registry of outboxes
// does. A record appended by another program is found at the worker's next beat.
class Outbox {
public:
    Outbox(DestinationMaker maker, QString station);
    ~Outbox();
    Outbox(const Outbox&) = delete;
    Outbox& operator=(const Outbox&) = delete;

    // Delivers `logPath`'s records to each destination (added to those named before; each once).
    void watch(const QString& logPath, const QList<DestinationSpec>& specs);
    // Starts the workers (and those of destinations watched later); records that wait go now.
    void start();
    // Looks at every log again and waits until every destination has delivered what waits or
    // failed at it, at most `limit`.
    void settle(std::chrono::milliseconds limit);

    // A record is on the disk in `logPath`: the workers that deliver it go now. Any thread; it
    // never waits for a delivery.
    void recordAppended(const QString& logPath);

    // On the calling thread, without workers: tries every destination once with what waits.
    // True when nothing waits afterwards.
    bool deliverNow();
    // Counts what waits for each destination, from the cursors, without delivering.
    void refresh();

    [[nodiscard]] QList<OutboxState> states() const;
    // "3 records waiting for the folder /srv/units", one for each destination with any.
    [[nodiscard]] QStringList waitingTexts() const;

    // The cursor file of `spec` beside `logPath`.
    [[nodiscard]] static QString cursorPath(const QString& logPath, const DestinationSpec& spec);
    [[nodiscard]] static QString waitingText(qint64 waiting, const DestinationSpec& spec);
    // The destinations a station and a job name together (the job's and bl4410.conf's both
    // apply), with the MQTT credentials bl4410.conf names.
    [[nodiscard]] static QList<DestinationSpec> destinationsOf(const AppConfig& config, const ProductionJob* job);

private:
    struct Entry;
    enum class Pass { Count, Deliver, DeliverNow };
    void pass(Entry& entry, Pass how);
    void run(Entry& entry);
    static void wake(Entry& entry);
    void startEntry(Entry& entry);
    // The entries as they are now; an entry lives as long as the outbox.
    [[nodiscard]] std::vector<Entry*> entries() const;

    DestinationMaker m_maker;
    QString m_station;
    mutable std::mutex m_mutex;
    std::vector<std::unique_ptr<Entry>> m_entries;
    bool m_started = false;
};

} // namespace bl4410
