#pragma once

#include "production/serialjournal.h"
#include "production/serialnumber.h"
#include "production/serialstore.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>

#include <map>
#include <utility>

namespace bl4410 {

// The first line of a station's lease journal, before its owner (the line database and station).
inline constexpr char LeaseJournalHeader[] = "# bl4410 lease journal ";

// What a station's lease journal says, replayed line by line: its owner, the store objects that
// have it open, the leases and each leased number's standing here, the labels that passed (with
// their numbers) and the labels in flight. It knows nothing of the server: the line store asks the
// server and writes the journal; this only reads what was written.
class LeaseJournalState {
public:
    enum class Local { Pool, Taken, Settled, Returned };
    struct Number {
        Local local = Local::Pool;
        QByteArray lease;
        qint64 pid = 0;
        QString host;
        SerialEntry entry;
    };

    // One journal line, this program's or another's; false when it does not read.
    [[nodiscard]] bool apply(const QByteArray& line);

    QByteArray owner;
    std::map<SerialNumber, Number> numbers;
    // Store objects that opened the journal and did not close it: their pid and host, by token.
    std::map<QByteArray, std::pair<qint64, QString>> programs;
    QSet<QByteArray> leases;
    QSet<QString> passedLabels;
    QHash<QString, SerialNumber> labelNumbers; // the number each passed label was programmed with
    LabelFlights flights;
    QDateTime lastUse; // of the lease: its newest lease, take or settle line
};

} // namespace bl4410
