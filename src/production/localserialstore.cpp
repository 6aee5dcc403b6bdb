/*
 * Hands out a job's serial numbers and remembers what became of them, in a journal that several
 * programs may append to. The maps in memory are filled in one place, apply(), from the journal's
 * lines: take() and settle() append a line and then catch up, so their own changes arrive the same
 * way as those of others. open() must come first, as take(), settle() and claimLabel() refuse on a
 * closed journal. m_mutex keeps the threads of this program apart, the journal's lock the
 * programs. A job that names a line database gets the factory's store instead, or one that refuses
 * to open.
 */
#include "localserialstore.h"

#include "production/serialburn.h"
#include "production/serialjournal.h"

#include <QDir>

#include <cerrno>

namespace bl4410 {

// The journal holds takes and settles alone (SerialJournal's two lines) after its first line.

QString cutNumbersText(SerialNumber cut)
{
    if (cut == 0)
        return {};
    return QStringLiteral("%1 %2 taken by runs that never ended (a crash, a kill or a lost line) and %3 never "
                          "handed out again.")
        .arg(serialText(cut), cut == 1 ? QStringLiteral("number was") : QStringLiteral("numbers were"),
             cut == 1 ? QStringLiteral("is") : QStringLiteral("are"));
}

namespace {

// A job naming a line database in a program that cannot reach one: never a local file instead,
// whose numbers other stations would hand out as well.
class UnreachableSerialStore final : public SerialStore {
public:
    explicit UnreachableSerialStore(QString url)
        : m_url(std::move(url))
    {
    }
    std::optional<Failure> open() override
    {
        // openJobSession() stops at this failure, so no job session runs on this store; the other
        // methods only have to give empty answers.
        return Failure{ENOTSUP, QStringLiteral("this program cannot reach the line database %1").arg(m_url)};
    }
    // usedUp stays false: the range is not exhausted, its store is out of reach.
    SerialTake take(const QString&) override { return {std::nullopt, false, QStringLiteral("no line database")}; }
    std::optional<Failure> settle(const SerialSettle&) override { return open(); }
    bool labelPassed(const QString&) override { return false; }
    SerialCounts counts() override { return {}; }
    QList<SerialEntry> entries() override { return {}; }
    std::optional<SerialNumber> nextNumber() override { return std::nullopt; }
    SerialNumber cutAtOpen() const override { return 0; }
    QString location() const override { return m_url; }
    LabelClaim claimLabel(const QString&, const QString&, const QString&) override { return {std::nullopt, open()}; }
    void landLabel(const QString&) override {}
    std::optional<LabelFlight> labelFlight(const QString&) override { return std::nullopt; }
    std::optional<SerialNumber> labelNumber(const QString&) override { return std::nullopt; }

private:
    QString m_url;
};

} // namespace

std::unique_ptr<SerialStore> openSerialStore(const ProductionJob& job, const SerialStoreFactory& server)
{
    if (!job.serialStore.isEmpty()) {
        if (server)
            return server(job);
        return std::make_unique<UnreachableSerialStore>(job.serialStore);
    }
    return std::make_unique<LocalSerialStore>(job.serialStorePath(), job.serial);
}

// The journal's callback keeps `this`, so the store must stay at its address as long as the
// journal may call it.
LocalSerialStore::LocalSerialStore(QString path, std::optional<SerialSpec> serial)
    : m_serial(std::move(serial))
    , m_journal(std::move(path), [this](const QByteArray& line) { return apply(line); })
{
}

LocalSerialStore::~LocalSerialStore() = default;

std::optional<Failure> LocalSerialStore::open()
{
    QMutexLocker guard(&m_mutex);
    if (m_journal.isOpen())
        return std::nullopt;
    bool empty = false;
    if (auto failure = m_journal.open(false, empty))
        return failure;
    SerialJournal::Locked locked(m_journal);
    if (locked.failure())
        return locked.failure();
    if (empty) {
        if (auto failure = m_journal.appendFirst(JournalHeader))
            return failure;
        if (auto failure = m_journal.catchUp())
            return failure;
    }
    // Counted once, from the flags apply() set while the lines were read: takes without a settle
    // whose program is gone. Runs that die later do not change the figure.
    for (const auto& [number, entry] : m_entries) {
        if (entry.cut)
            ++m_cutAtOpen;
    }
    return std::nullopt;
}

// Enters one journal line into memory; false means that the line is of no known kind or that
// m_flights found it unsound. Lines must come in the journal's order, because a settle ends the
// take before it and a later take of the same number opens it again.
bool LocalSerialStore::apply(const QByteArray& line)
{
    if (line.startsWith("# bl4410 "))
        return true; // the header
    const QList<QByteArray> parts = line.split(' ');
    if (bool sound = true; m_flights.read(parts, sound))
        return sound;
    if (const std::optional<SerialJournal::Take> take = SerialJournal::readTake(parts)) {
        SerialEntry& entry = m_entries[take->number];
        SerialJournal::enter(entry, *take);
        m_takers[take->number] = {take->pid, take->host};
        // True only as of this reading: the taker may still die later, which is why counts and
        // lists ask takerGone() again.
        entry.cut = SerialJournal::programGone(take->pid, take->host);
    } else if (const std::optional<SerialJournal::Settle> settle = SerialJournal::readSettle(parts)) {
        // Only a programmed board makes its label a passed one, and nothing here takes that back:
        // a later failed run leaves the label passed, with the number it had.
        if (settle->state == SerialState::Programmed && !settle->label.isEmpty()) {
            m_passedLabels.insert(settle->label);
            if (settle->number)
                m_labelNumbers.insert(settle->label, *settle->number);
        }
        if (!settle->number)
            return true; // a run of a job without numbers: its label alone
        SerialEntry& entry = m_entries[*settle->number];
        SerialJournal::enter(entry, *settle);
        entry.cut = false;
        m_takers.erase(*settle->number);
    } else {
        return false;
    }
    return true;
}

// Asks anew at each call whether the taking program still runs. A settled number has no taker any
// more and gives false.
bool LocalSerialStore::takerGone(SerialNumber number) const
{
    const auto taker = m_takers.find(number);
    return taker != m_takers.end() && SerialJournal::programGone(taker->second.first, taker->second.second);
}

// Chooses a number without reserving it. take() makes the choice binding by appending it to the
// journal; nextNumber() only shows it. The caller holds m_mutex.
std::optional<SerialNumber> LocalSerialStore::candidate() const
{
    if (!m_serial)
        return std::nullopt;
    const SerialSpec& spec = *m_serial;
    if (spec.reuseFailed) {
        // The smallest failed number no board can hold goes out again before a fresh one.
        for (const auto& [number, entry] : m_entries) {
            if (numberFate({entry.state, entry.boardMayHold, false}, true) == NumberFate::Left)
                return number;
        }
    }
    // Fresh: the first in the range that was never handed out (a number taken under an earlier
    // range of the job stays taken).
    for (SerialNumber index = m_nextIndex; index < spec.count(); ++index) {
        // Example: first 1000, step 5 and m_nextIndex 2 try 1010, then 1015, up to the end of the
        // range.
        const SerialNumber number = spec.first + index * spec.step;
        if (!m_entries.count(number))
            return number;
    }
    return std::nullopt;
}

SerialTake LocalSerialStore::take(const QString& holder)
{
    QMutexLocker guard(&m_mutex);
    SerialTake result;
    if (!m_journal.isOpen()) {
        result.refusal =
            QStringLiteral("the serial store %1 is not open").arg(QDir::toNativeSeparators(m_journal.path()));
        return result;
    }
    if (!m_serial) {
        result.refusal = QStringLiteral("the job hands out no serial numbers");
        return result;
    }
    // The lock spans both the choice and the append. Were it released in between, another program
    // could choose the same number.
    SerialJournal::Locked locked(m_journal);
    if (locked.failure()) {
        result.refusal = locked.failure()->description;
        return result;
    }
    const std::optional<SerialNumber> number = candidate();
    if (!number) {
        result.usedUp = true;
        result.refusal = QStringLiteral("the serial numbers %1 to %2 are used up; nothing was sent")
                             .arg(serialText(m_serial->first), serialText(m_serial->last));
        return result;
    }
    // Must be asked before the append: catchUp() enters the take in m_entries, and every number
    // would then look reused.
    result.reused = m_entries.count(*number) > 0;
    if (const auto failure = m_journal.append(SerialJournal::takeLine(*number, holder))) {
        result.refusal =
            QStringLiteral("the serial store did not take the number (%1); nothing was sent").arg(failure->description);
        return result;
    }
    // Read back like every other program's lines, so this program never offers the number again.
    if (const auto failure = m_journal.catchUp()) {
        result.refusal = failure->description;
        return result;
    }
    // Moves the start of the next search past numbers already entered: with first 1000, step 1 and
    // 1000 to 1002 in m_entries, m_nextIndex goes to 3. A reused number uses up no fresh one, so
    // the index stays.
    if (!result.reused) {
        while (m_nextIndex < m_serial->count() && m_entries.count(m_serial->first + m_nextIndex * m_serial->step))
            ++m_nextIndex;
    }
    // Set last, so that each early return above leaves it empty and no caller gets a number whose
    // take was not written and read back.
    result.number = number;
    return result;
}

std::optional<Failure> LocalSerialStore::settle(const SerialSettle& settle)
{
    QMutexLocker guard(&m_mutex);
    if (!m_journal.isOpen())
        return Failure{EBADF, QStringLiteral("the serial store is not open")};
    if (!settle.number && settle.label.isEmpty())
        return std::nullopt; // nothing to keep
    SerialJournal::Locked locked(m_journal);
    if (locked.failure())
        return locked.failure();
    if (auto failure = m_journal.append(SerialJournal::settleLine(settle)))
        return failure;
    // Here the result reaches memory: apply() gets the line just written and updates the entry,
    // its taker and the label.
    return m_journal.catchUp();
}

bool LocalSerialStore::labelPassed(const QString& label)
{
    QMutexLocker guard(&m_mutex);
    m_journal.look();
    return m_passedLabels.contains(label);
}

// Expects m_mutex to be held, as counts() does, and does not lock it again.
SerialCounts LocalSerialStore::countsHeld() const
{
    SerialCounts counts;
    const bool reuse = m_serial && m_serial->reuseFailed;
    for (const auto& [number, entry] : m_entries) {
        const bool gone = entry.state == SerialState::Taken && takerGone(number);
        switch (entry.state) {
        case SerialState::Programmed:
            ++counts.programmed;
            break;
        case SerialState::Failed:
            ++counts.failed;
            break;
        case SerialState::Unknown:
            ++counts.unknown;
            break;
        case SerialState::Taken:
            ++counts.taken;
            // The cut numbers are a part of the taken ones, not a group beside them.
            counts.cut += gone ? 1 : 0;
            break;
        }
        const NumberFate fate = numberFate({entry.state, entry.boardMayHold, gone}, reuse);
        counts.burnt += fate == NumberFate::Burnt ? 1 : 0;
        counts.left += fate == NumberFate::Left ? 1 : 0;
    }
    if (m_serial) {
        SerialNumber inRange = 0;
        for (const auto& [number, entry] : m_entries) {
            if (number >= m_serial->first && number <= m_serial->last &&
                (number - m_serial->first) % m_serial->step == 0)
                ++inRange;
        }
        // Numbers never handed out have no entry, so they are counted by subtraction. With a
        // count() of 10, three entries in the range and one of them failed but reusable, left is 1
        // + (10 - 3) = 8. Entries from an earlier range or off the step do not lower it.
        counts.left += m_serial->count() - inRange;
    }
    return counts;
}

SerialCounts LocalSerialStore::counts()
{
    QMutexLocker guard(&m_mutex);
    m_journal.look();
    return countsHeld();
}

QList<SerialEntry> LocalSerialStore::entries()
{
    QMutexLocker guard(&m_mutex);
    m_journal.look();
    QList<SerialEntry> list;
    for (const auto& [number, entry] : m_entries) {
        SerialEntry shown = entry;
        // Changed in the copy alone; the stored entry keeps the flag apply() gave it.
        shown.cut = shown.state == SerialState::Taken && takerGone(number);
        list << shown;
    }
    return list;
}

LabelClaim LocalSerialStore::claimLabel(const QString& label, const QString& program, const QString& place)
{
    QMutexLocker guard(&m_mutex);
    if (!m_journal.isOpen())
        return {std::nullopt, Failure{EBADF, QStringLiteral("the serial store is not open")}};
    // m_flights is what apply() gathered from the journal's label lines. m_mutex is held over the
    // whole claim, so two threads cannot claim the same label at once.
    return LabelFlights::claimIn(m_journal, m_flights, label, program, place);
}

void LocalSerialStore::landLabel(const QString& label)
{
    QMutexLocker guard(&m_mutex);
    if (!m_journal.isOpen())
        return;
    LabelFlights::landIn(m_journal, label);
}

std::optional<LabelFlight> LocalSerialStore::labelFlight(const QString& label)
{
    QMutexLocker guard(&m_mutex);
    m_journal.look();
    return m_flights.live(label);
}

std::optional<SerialNumber> LocalSerialStore::labelNumber(const QString& label)
{
    QMutexLocker guard(&m_mutex);
    m_journal.look();
    const auto found = m_labelNumbers.constFind(label);
    // Also empty for a label that passed in a run without a number: apply() then enters it in
    // m_passedLabels alone.
    return found == m_labelNumbers.cend() ? std::nullopt : std::optional<SerialNumber>(*found);
}

std::optional<SerialNumber> LocalSerialStore::nextNumber()
{
    QMutexLocker guard(&m_mutex);
    m_journal.look();
    // Another thread or program may take this number before the caller does, so take() makes its
    // own choice under the journal's lock.
    return candidate();
}

} // namespace bl4410
