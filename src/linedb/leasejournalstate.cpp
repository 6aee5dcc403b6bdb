/*
 * Replays a lease journal into memory, one line per call: apply splits the line at its spaces and
 * lets its first word, or the reader that recognises it, decide which of the maps and sets
 * changes. Lines must come in the order they were written, because a later line overrides what an
 * earlier one set for the same number.
 */
#include "leasejournalstate.h"

#include "production/journalfile.h"

#include <QList>

#include <algorithm>
#include <cstring>

namespace bl4410 {

using journal::unfield;

bool LeaseJournalState::apply(const QByteArray& line)
{
    if (line.startsWith(LeaseJournalHeader)) {
        // The first header that names an owner wins; a repeated one still reads as true but
        // changes nothing.
        if (owner.isEmpty())
            owner = line.mid(qsizetype(std::strlen(LeaseJournalHeader))).trimmed();
        return true;
    }
    const QList<QByteArray> parts = line.split(' ');
    // The flights are offered the line first. When they claim it, sound is the whole answer and
    // none of the branches below run.
    if (bool sound = true; flights.read(parts, sound))
        return sound;
    const QByteArray& word = parts.value(0);
    if ((word == "open" || word == "close") && parts.size() >= 4) {
        if (word == "open")
            programs[parts.at(3)] = {parts.at(1).toLongLong(), unfield(parts.at(2))};
        else
            programs.erase(parts.at(3));
    } else if (word == "lease" && parts.size() >= 3) {
        leases.insert(parts.at(1));
        // Leases of older journals carry no time.
        if (const QDateTime time = QDateTime::fromString(QString::fromLatin1(parts.value(3)), Qt::ISODateWithMs);
            time.isValid())
            lastUse = std::max(lastUse, time);
        for (const QByteArray& text : parts.at(2).split(',')) {
            const std::optional<SerialNumber> number = parseSerial(text);
            if (!number)
                return false;
            Number& held = numbers[*number];
            // A number leased again starts afresh, so the pid, host and entry of an earlier lease
            // do not linger.
            held = Number{};
            held.lease = parts.at(1);
            held.entry.number = *number;
        }
    } else if ((word == "return" || word == "void") && parts.size() >= 2) {
        for (const QByteArray& text : parts.at(1).split(',')) {
            const std::optional<SerialNumber> number = parseSerial(text);
            if (!number)
                return false;
            // A number that no earlier line brought in is passed over: it is neither an error nor
            // a new entry.
            const auto found = numbers.find(*number);
            if (found != numbers.end())
                found->second.local = Local::Returned;
        }
    } else if (const std::optional<SerialJournal::Take> take = SerialJournal::readTake(parts)) {
        Number& held = numbers[take->number];
        held.local = Local::Taken;
        held.pid = take->pid;
        held.host = take->host;
        SerialJournal::enter(held.entry, *take);
        lastUse = std::max(lastUse, take->time);
    } else if (const std::optional<SerialJournal::Settle> settle = SerialJournal::readSettle(parts)) {
        // The label is kept before the number is looked at, since a settle line may carry a label
        // and no number.
        if (settle->state == SerialState::Programmed && !settle->label.isEmpty()) {
            passedLabels.insert(settle->label);
            if (settle->number)
                labelNumbers.insert(settle->label, *settle->number);
        }
        if (!settle->number)
            return true;
        Number& held = numbers[*settle->number];
        held.local = Local::Settled;
        held.entry.number = *settle->number;
        SerialJournal::enter(held.entry, *settle);
    } else {
        return false;
    }
    return true;
}

} // namespace bl4410
