#pragma once

#include "core/destinationspec.h"

#include <QByteArray>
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

    virtual ~RecordDestination() = default;

    // Delivers one record, exactly as the production log holds it (without its line end), within
    // the destination's own time limit.
    [[nodiscard]] virtual Delivery deliver(const QByteArray& record) = 0;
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
