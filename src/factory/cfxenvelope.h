#pragma once

#include "factory/recordfacts.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace bl4410 {

// IPC-CFX messages made from a production record alone (so the outbox needs nothing but the
// log): a unit's run as CFX.Production.WorkStarted (stamped with the run's start),
// CFX.Production.Processing.UnitsProcessed and CFX.Production.WorkCompleted (stamped with its end).
// Each envelope's UniqueID is a name-based UUID of the record's id and the message's name, so a
// second delivery of a record carries the same UniqueIDs and a receiver counts it once; the
// record's id is the messages' TransactionID (made a UUID the same way when it is not one).
namespace cfx {

inline constexpr char Version[] = "1.7";

struct Envelope {
    QString messageName;
    QString uniqueId;
    QByteArray json; // the whole envelope, compact
};

// "bl4410.STATION": this endpoint's CFX handle, the envelopes' Source.
[[nodiscard]] QString handleOf(const QString& station);
// The three envelopes of a run's record; none for a line that is no run of a board (a refused
// board, a line database event, a line that is not a record).
[[nodiscard]] QList<Envelope> runEnvelopes(const QByteArray& recordLine, const QString& station);
// CFX.Heartbeat of the endpoint, saying when the next one comes.
[[nodiscard]] Envelope heartbeat(const QString& station, int frequencySeconds);

} // namespace cfx

} // namespace bl4410
