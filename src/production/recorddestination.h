#pragma once

#include "core/destinationspec.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace bl4410 {

// One of the factory's systems a record goes to (a folder, a command, a broker). The outbox hands
// it one record line at a time, oldest first, on a worker thread of the destination's own; the
// destination says whether it took it. It never has to remember records: what is not delivered is
// handed over again, and what was delivered may be handed over once more after a crash (the
// record's id tells a receiver it is the same).
class RecordDestination {
public:
    struct Delivery {
        bool delivered = false;
        QString reason; // why the record waits ("connection refused", the command's first error line)
    };

    // What became of several records handed over at once: the first `delivered` of them were
    // taken; the rest wait, for `reason`.
    struct Batch {
        qsizetype delivered = 0;
        QString reason;
    };

    virtual ~RecordDestination() = default;

    // Delivers one record, exactly as the production log holds it (without its line end), within
    // the destination's own time limit.
    [[nodiscard]] virtual Delivery deliver(const QByteArray& record) = 0;
    // Delivers records in their order, as deliver() does each; a destination that can take many at
    // once (one connection, one sync) does so. Says how many, from the first on, were taken.
    [[nodiscard]] virtual Batch deliverAll(const QList<QByteArray>& records)
    {
        for (qsizetype i = 0; i < records.size(); ++i) {
            const Delivery delivery = deliver(records.at(i));
            if (!delivery.delivered)
                return {i, delivery.reason};
        }
        return {records.size(), {}};
    }
    // Called on the worker thread about once a second whether records wait or not: a heartbeat, a
    // connection's upkeep.
    virtual void idle() {}
    // Called from another thread when the program ends: a delivery under way ends soon.
    virtual void cancel() {}
};

// Makes the destination a spec names; `station` is the station the program runs as (a job's
// station, else the host name). Each program's main passes one in; none for a spec it cannot serve.
using DestinationMaker =
    std::function<std::unique_ptr<RecordDestination>(const DestinationSpec& spec, const QString& station)>;

} // namespace bl4410
