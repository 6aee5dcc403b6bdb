/*
 * Hands out a job's serial numbers from a lease kept on this station, so that work goes on while
 * the PostgreSQL server is away. A change is first appended to a local journal, reaches m_state
 * when catchUp applies it, and is told to the server afterwards. open() joins the journal and
 * meets the server, take() draws from the lease and calls lease() when nothing is in hand,
 * settle() records how a number ended, and settleWithServer brings the server's rows into step
 * with the journal. Where both locks are needed, m_mutex is taken before the journal's.
 */
#include "lineserialstore.h"

#include "production/journalfile.h"
#include "production/serialburn.h"
#include "production/serialjournal.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QSysInfo>
#include <QUuid>

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace bl4410 {

namespace {

// How long a station leaves the server alone after it did not answer, but for a lease it needs.
constexpr auto RestAfterFailure = std::chrono::seconds(5);

using journal::field;
using journal::unfield;

// settleWithServer and meetJobRow compare this text byte for byte with the server's text of a
// number, so the two must spell a number alike.
QByteArray numberText(SerialNumber number)
{
    return serialText(number).toLatin1();
}

// Gives the word, this process's pid, the host and the token, as in "open 4242 bench-3 TOKEN". Pid
// and host let another program judge later whether this one is gone; the token tells apart two
// opens by the same process.
QByteArray programLine(const char* word, const QByteArray& token)
{
    return QByteArray(word) + ' ' + QByteArray::number(::getpid()) + ' ' + field(QSysInfo::machineHostName()) + ' ' +
           token;
}

} // namespace

// The callback feeds journal lines to m_state. A number's state is therefore changed by appending
// a line and letting catchUp apply it, not by writing to m_state, which would be lost at the next
// start.
LineSerialStore::LineSerialStore(const ProductionJob& job, StoreUrl url, QString journalPath)
    : m_job(job)
    , m_connection(std::move(url))
    , m_journal(std::move(journalPath), [this](const QByteArray& line) { return m_state.apply(line); })
{
    // Other stations read this name in flightOnLine to say who has a label in work, so it must not
    // be empty.
    m_connection.setApplicationName(m_job.station.isEmpty() ? QSysInfo::machineHostName() : m_job.station);
}

// Space, URL and station are hashed with line feeds between them, so that "ab" + "c" and "a" +
// "bc" do not make the same text. Twelve hex digits of the hash, 48 bits, go in the name: space
// "pump" gives "pump-", the digits and ".lease". A change to one of the three, or to their order
// here, leads to another file and leaves the lease in the old one behind.
QString LineSerialStore::defaultJournalPath(const ProductionJob& job, const QString& url)
{
    // The server keys numbers by the job's name: copies of one job on the station share its lease.
    const QByteArray tag =
        QCryptographicHash::hash((job.space() + QLatin1Char('\n') + url + QLatin1Char('\n') + job.station).toUtf8(),
                                 QCryptographicHash::Sha256)
            .toHex()
            .left(12);
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/bl4410/leases");
    return folder + QLatin1Char('/') + job.space() + QLatin1Char('-') + QString::fromLatin1(tag) +
           QStringLiteral(".lease");
}

QString LineSerialStore::location() const
{
    return QStringLiteral("postgresql://%1 (lease journal %2)")
        .arg(m_connection.url().text(), QDir::toNativeSeparators(m_journal.path()));
}

// The unused lease stays with the station, since settleWithServer is called without giveBack. Both
// results are dropped: a destructor has nobody to hand a failure to, and what the server did not
// hear stays in the journal for a later settle.
LineSerialStore::~LineSerialStore()
{
    if (!m_journal.isOpen())
        return;
    QMutexLocker guard(&m_mutex);
    SerialJournal::Locked locked(m_journal);
    if (!locked.failure()) {
        (void)m_journal.append(programLine("close", m_token));
        (void)settleWithServer(false, false);
    }
}

// The order is fixed: open and lock the journal, give it an owner if it has none, announce this
// program, settle numbers cut off by a program that is gone, and then meet the server. The
// journal's part has to succeed, while the server's part may end in LineUnreachable and the store
// opens all the same.
std::optional<Failure> LineSerialStore::open()
{
    QMutexLocker guard(&m_mutex);
    // A second open changes nothing, so this program does not get a second token and open line.
    if (m_journal.isOpen())
        return std::nullopt;
    // Later steps dereference m_job.serial without asking, so a job without serial numbers has to
    // be turned away here.
    if (!m_job.serial)
        return Failure{EINVAL, QStringLiteral("serial_store needs the job's serial numbers")};
    bool empty = false;
    if (auto failure = m_journal.open(true, empty))
        return failure;
    SerialJournal::Locked locked(m_journal);
    if (locked.failure())
        return locked.failure();
    if (m_state.owner.isEmpty()) {
        // The journal's own name on the server: leases belong to it, not to a host or station name
        // two machines might share.
        const QByteArray owner = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
        if (auto failure = m_journal.appendFirst(LeaseJournalHeader + owner))
            return failure;
        // Applies the header just written, so that m_state.owner is set before a statement uses it
        // to find this journal's rows.
        if (auto failure = m_journal.catchUp())
            return failure;
    }
    // New at each open. otherProgramsLive and release pass over the entry with this token, so that
    // the program does not take itself for another one.
    m_token = QUuid::createUuid().toByteArray(QUuid::Id128);
    if (auto failure = m_journal.append(programLine("open", m_token)))
        return failure;
    if (auto failure = m_journal.catchUp())
        return failure;
    // A number taken by a program that is gone was maybe on its way to a board: unknown, never
    // handed out again. Written to the journal before anything else happens.
    for (auto& [number, held] : m_state.numbers) {
        // The loop only appends; catchUp waits until it has ended, because applying a line changes
        // the numbers being walked. If 17 was taken by a program that is gone, it is settled as
        // Unknown with the board maybe holding it, and candidate will not offer it.
        if (held.local == Local::Taken && SerialJournal::programGone(held.pid, held.host)) {
            if (auto failure = m_journal.append(SerialJournal::settleLine({number, SerialState::Unknown, true, {}})))
                return failure;
            ++m_cutAtOpen;
        }
    }
    if (auto failure = m_journal.catchUp())
        return failure;
    // The server may be away: the station goes on with its lease. Only a server that answers and
    // refuses (a password, a database, tables of another version) refuses the store.
    std::optional<Failure> failure = m_connection.connect();
    if (!failure)
        failure = checkLineSchema(m_connection);
    if (!failure)
        failure = meetJobRow(false);
    // An idle lease goes back before this program can draw from it. With force set, a rest cannot
    // skip this first exchange.
    if (!failure)
        failure = settleWithServer(leaseIdle(), true);
    // A failed connect or schema check is noted nowhere else; from here the next calls leave the
    // server alone for the length of the rest.
    noteServer(failure);
    if (failure && failure->code != LineUnreachable)
        return failure;
    return std::nullopt;
}

// True for a number whose run has ended but which numberFate leaves for another board under the
// job's reuseFailed. Such a number counts as in hand: candidate offers it, poolText lists it, and
// its end is not reported, so its row on the server stays leased. A change here has to suit all of
// these.
bool LineSerialStore::reusable(const Number& held) const
{
    return held.local == Local::Settled && numberFate({held.entry.state, held.entry.boardMayHold, false},
                                                      m_job.serial->reuseFailed) == NumberFate::Left;
}

// Only looks; the number is gone from the lease when take() has written its line. Both loops
// return their first match, so "smallest" rests on m_state.numbers being walked in ascending
// order. With 12 reusable and 3 still in the pool, 12 goes first.
std::optional<SerialNumber> LineSerialStore::candidate() const
{
    // A failed number no board can hold first (`reuse`), then the lease's smallest.
    for (const auto& [number, held] : m_state.numbers) {
        if (reusable(held))
            return number;
    }
    for (const auto& [number, held] : m_state.numbers) {
        if (held.local == Local::Pool)
            return number;
    }
    return std::nullopt;
}

// A program that died without its close line can still be listed in the journal, so an entry alone
// does not count: programGone is asked with its pid and host.
bool LineSerialStore::otherProgramsLive() const
{
    for (const auto& [token, program] : m_state.programs) {
        if (token != m_token && !SerialJournal::programGone(program.first, program.second))
            return true;
    }
    return false;
}

bool LineSerialStore::serverResting() const
{
    return std::chrono::steady_clock::now() < m_restUntil;
}

// A failure at second 100 of the clock means rest until 105. A success sets the clock's zero
// point, which is past, and so ends a rest at once.
void LineSerialStore::noteServer(const std::optional<Failure>& failure)
{
    m_restUntil =
        failure ? std::chrono::steady_clock::now() + RestAfterFailure : std::chrono::steady_clock::time_point{};
}

// The condition on owner and 'leased' lets a row be ended once, and by the journal that holds it.
// A repeat after a lost answer, or a number the server has since given to another owner, matches
// no row, and that is not a failure.
std::optional<Failure> LineSerialStore::report(SerialNumber number, const Number& held)
{
    return m_connection
        .exec("UPDATE bl4410_numbers SET state = $3, board_may_hold = $4, label = NULLIF($5, ''), time = now() "
              "WHERE job = $1 AND number = $2::numeric AND owner = $6 AND state = 'leased'",
              {m_job.space().toUtf8(), numberText(number), serialStateText(held.entry.state).toLatin1(),
               held.entry.boardMayHold ? "true" : "false", held.entry.label.toUtf8(), m_state.owner})
        .failure;
}

// Numbers joined by commas, such as "12,15,16": the form the return line carries and release()
// counts. Reusable numbers are listed with the untouched ones, so both go back to the line.
QByteArray LineSerialStore::poolText() const
{
    QByteArray pool;
    for (const auto& [number, held] : m_state.numbers) {
        if (held.local == Local::Pool || reusable(held))
            pool += (pool.isEmpty() ? "" : ",") + numberText(number);
    }
    return pool;
}

// Without a valid time of last use the lease counts as idle. With a limit of 3600, a lease last
// used 3599 seconds ago is kept and one of 3600 seconds is idle.
bool LineSerialStore::leaseIdle() const
{
    // A journal of a program that gave its lease back at each exit knows no time of use.
    return !m_state.lastUse.isValid() ||
           m_state.lastUse.secsTo(QDateTime::currentDateTimeUtc()) >= qint64(m_job.serialLeaseIdle.count());
}

// Callers hold m_mutex and the journal's lock. giveBack returns the unused part of the lease, and
// force asks the server even while it rests. After the journal's part, one transaction goes
// through the rows the server shows leased to this owner and frees, ends or leaves each by what
// m_state says. Rows already freed or ended no longer match 'leased', so running it again after a
// lost answer handles just what is left.
std::optional<Failure> LineSerialStore::settleWithServer(bool giveBack, bool force)
{
    // Written to the journal first, so a number is never both given back and handed out here.
    if (giveBack && !otherProgramsLive()) {
        // While another program on this journal is alive nothing is returned, since it draws from
        // the same pool.
        if (const QByteArray back = poolText(); !back.isEmpty()) {
            if (auto failure = m_journal.append("return " + back))
                return failure;
            if (auto failure = m_journal.catchUp())
                return failure;
        }
    }
    // Comes after the return line: the numbers are out of the lease on the disk even if the server
    // rests, and a later settle frees their rows. This refusal does not pass through noteServer,
    // so it does not lengthen the rest.
    if (serverResting() && !force)
        return Failure{
            LineUnreachable,
            QStringLiteral("the line database %1 is resting after a failure").arg(m_connection.url().text())};
    // FOR UPDATE keeps the rows read here locked until the transaction ends, so that nobody
    // changes them between the comparison and the updates.
    const std::optional<Failure> failure = m_connection.transaction([&]() -> std::optional<Failure> {
        const LineResult leased = m_connection.exec(
            "SELECT number, lease FROM bl4410_numbers WHERE job = $1 AND owner = $2 AND state = 'leased' FOR UPDATE",
            {m_job.space().toUtf8(), m_state.owner});
        if (leased.failure)
            return leased.failure;
        // Numbers this journal would hand out that the server no longer shows leased to it: the
        // journal is an old copy (restored, or carried from another computer) and the numbers went
        // on to boards or back to the line. Voided here before the server hears anything else.
        QSet<QByteArray> stillLeased;
        for (const QList<QByteArray>& row : leased.rows)
            stillLeased.insert(row.value(0));
        QByteArray stale;
        for (const auto& [number, held] : m_state.numbers) {
            if ((held.local == Local::Pool || reusable(held)) && !stillLeased.contains(numberText(number)))
                stale += (stale.isEmpty() ? "" : ",") + numberText(number);
        }
        // If the journal would hand out 5, 6 and 7 and the server shows only 6 leased, the line is
        // "void 5,7". It is on the disk whatever becomes of the transaction, so a failure further
        // down does not bring the numbers back.
        if (!stale.isEmpty()) {
            if (auto failed = m_journal.append("void " + stale))
                return failed;
            if (auto failed = m_journal.catchUp())
                return failed;
        }
        for (const QList<QByteArray>& row : leased.rows) {
            const std::optional<SerialNumber> number = parseSerial(row.value(0));
            // A number that does not parse cannot be looked up in the journal; its row is left as
            // it is.
            if (!number)
                continue;
            const auto found = m_state.numbers.find(*number);
            // Leased on the server but not in the journal: the journal never got the lease (a crash
            // or a lost answer between the commit and the journal), so nothing here handed it out.
            const bool unknownHere = found == m_state.numbers.end() || !m_state.leases.contains(row.value(1));
            // unknownHere is tested first because found may point at no number, and then must not
            // be read. A number known here from lease A whose row carries a lease B the journal
            // never got is freed as well. Numbers in the pool, taken or reusable fall through both
            // branches and stay leased.
            if (unknownHere || found->second.local == Local::Returned) {
                if (auto failed = m_connection
                                      .exec("UPDATE bl4410_numbers SET state = 'free', station = NULL, owner = NULL, "
                                            "lease = NULL, time = now() WHERE job = $1 AND number = $2::numeric AND "
                                            "owner = $3 AND state = 'leased'",
                                            {m_job.space().toUtf8(), row.value(0), m_state.owner})
                                      .failure)
                    return failed;
            } else if (found->second.local == Local::Settled && !reusable(found->second)) {
                if (auto failed = report(*number, found->second))
                    return failed;
            }
        }
        return m_connection
            .exec("INSERT INTO bl4410_stations (name, last_contact) VALUES ($1, now()) ON CONFLICT (name) DO UPDATE "
                  "SET last_contact = now()",
                  {m_job.station.toUtf8()})
            .failure;
    });
    noteServer(failure);
    // The ends in the journal have now been matched against the server's rows, so settle() can go
    // back to reporting one number at a time.
    if (!failure)
        m_unreported = false;
    return failure;
}

// Compares the job file with the server's row for its space; for a lease it makes the row first
// and then reads it locked. A mismatch comes back as LineSpaceOverlap or LineJobDiffers before a
// number is touched. When they agree, the row learns what it lacks: null format columns, this
// firmware's hash, this job's name. space_named turns false, and stays so, once a job that did not
// name its space has used it.
std::optional<Failure> LineSerialStore::meetJobRow(bool forLease, SerialNumber* nextIndex)
{
    const SerialSpec& spec = *m_job.serial;
    const QByteArray job = m_job.space().toUtf8();
    const QByteArray format = serialFormatRow(spec.format).name;
    const QByteArray size = QByteArray::number(spec.size);
    const QByteArray address = QByteArray::number(spec.address);
    // DO NOTHING keeps a row that is already there, even one of another range; the comparison
    // further down judges it. Two stations that make the row at once end with a single one.
    if (forLease) {
        if (auto failed = m_connection
                              .exec("INSERT INTO bl4410_jobs (name, first, last, step, serial_format, serial_size, "
                                    "serial_address, reuse_failed) VALUES ($1, $2::numeric, $3::numeric, $4::numeric, "
                                    "$5, $6::integer, $7::bigint, $8::boolean) ON CONFLICT (name) DO NOTHING",
                                    {job, numberText(spec.first), numberText(spec.last), numberText(spec.step), format,
                                     size, address, spec.reuseFailed ? "true" : "false"})
                              .failure)
            return failed;
    }
    // Another number space handing numbers of a meeting range to the same firmware at the same
    // address would put one number on two boards: refused unless both spaces are named on purpose.
    const LineResult other = m_connection.exec(
        "SELECT name, first::text, last::text, array_to_string(job_names, ', ') FROM bl4410_jobs WHERE name <> $1 AND "
        "serial_address = $2::bigint AND $3 = ANY(firmware_sha256) AND first <= $5::numeric AND last >= $4::numeric "
        "AND NOT (COALESCE(space_named, false) AND $6::boolean) ORDER BY name LIMIT 1",
        {job, address, m_job.firmwareSha256, numberText(spec.first), numberText(spec.last),
         m_job.serialSpaceNamed ? "true" : "false"});
    if (other.failure)
        return other.failure;
    // Two ranges meet when each starts no later than the other ends: 1 to 1000 meets 900 to 2000,
    // since 1 <= 2000 and 1000 >= 900, but not 1001 to 2000. The step is not looked at, so odd and
    // even numbers of one range count as meeting.
    if (!other.rows.isEmpty()) {
        const QList<QByteArray>& row = other.rows.value(0);
        return Failure{
            LineSpaceOverlap,
            QStringLiteral("the line database %1 gives the numbers %2 to %3 of space %4 (job %5) to the same firmware "
                           "at %6; the job file %7 takes the numbers %8 to %9 of space %10: two boards would get one "
                           "number. Give both jobs the same serial_space, or name each job's serial_space when the two "
                           "really reuse numbers; nothing was sent")
                .arg(m_connection.url().text(), QString::fromLatin1(row.value(1)), QString::fromLatin1(row.value(2)),
                     QString::fromUtf8(row.value(0)),
                     row.value(3).isEmpty() ? QString::fromUtf8(row.value(0)) : QString::fromUtf8(row.value(3)),
                     addressText(spec.address), QDir::toNativeSeparators(m_job.path), serialText(spec.first),
                     serialText(spec.last), m_job.space())};
    }
    // Locked in a lease: leases of one job are taken one after the other.
    const LineResult row = m_connection.exec(
        forLease
            ? "SELECT first::text, last::text, step::text, next_index::text, COALESCE(serial_format, ''), "
              "COALESCE(serial_size::text, ''), COALESCE(serial_address::text, '') FROM bl4410_jobs WHERE name = $1 "
              "FOR UPDATE"
            : "SELECT first::text, last::text, step::text, next_index::text, COALESCE(serial_format, ''), "
              "COALESCE(serial_size::text, ''), COALESCE(serial_address::text, '') FROM bl4410_jobs WHERE name = $1",
        {job});
    if (row.failure)
        return row.failure;
    // nextIndex keeps the value the caller gave it.
    if (row.rows.isEmpty())
        return std::nullopt; // no station has taken a lease of the job yet
    const QList<QByteArray> values = row.rows.value(0);
    // A row without a format is held to its range alone; the update below then fills in this job's
    // format, and later jobs are compared with that.
    const bool formatKnown = !values.value(4).isEmpty();
    const bool rangeDiffers = values.value(0) != numberText(spec.first) || values.value(1) != numberText(spec.last) ||
                              values.value(2) != numberText(spec.step);
    const bool formatDiffers =
        formatKnown && (values.value(4) != format || values.value(5) != size || values.value(6) != address);
    if (rangeDiffers || formatDiffers) {
        const auto words = [](const QByteArray& first, const QByteArray& last, const QByteArray& step,
                              const QByteArray& format, const QByteArray& size, const QByteArray& address) {
            QString text = QStringLiteral("the numbers %1 to %2 step %3")
                               .arg(QString::fromLatin1(first), QString::fromLatin1(last), QString::fromLatin1(step));
            if (!format.isEmpty())
                text += QStringLiteral(", %1 in %2 bytes at %3")
                            .arg(QString::fromLatin1(format), QString::fromLatin1(size),
                                 addressText(quint32(address.toULongLong())));
            return text;
        };
        return Failure{LineJobDiffers,
                       QStringLiteral("the line database %1 holds job %2 with %3; the job file %4 has %5: a job of "
                                      "another range or serial format needs a name of its own; nothing was sent")
                           .arg(m_connection.url().text(), m_job.name,
                                words(values.value(0), values.value(1), values.value(2), values.value(4),
                                      values.value(5), values.value(6)),
                                QDir::toNativeSeparators(m_job.path),
                                words(numberText(spec.first), numberText(spec.last), numberText(spec.step), format,
                                      size, address))};
    }
    // Every firmware the job has run with, and the format of a row older tables made.
    if (auto failed = m_connection
                          .exec("UPDATE bl4410_jobs SET serial_format = COALESCE(serial_format, $2), serial_size = "
                                "COALESCE(serial_size, $3::integer), serial_address = COALESCE(serial_address, "
                                "$4::bigint), reuse_failed = COALESCE(reuse_failed, $5::boolean), firmware_sha256 = "
                                "CASE WHEN $6 = '' OR $6 = ANY(firmware_sha256) THEN firmware_sha256 ELSE "
                                "firmware_sha256 || $6::text END WHERE name = $1 AND (serial_format IS NULL OR "
                                "reuse_failed IS NULL OR NOT ($6 = '' OR $6 = ANY(firmware_sha256)))",
                                {job, format, size, address, spec.reuseFailed ? "true" : "false", m_job.firmwareSha256})
                          .failure)
        return failed;
    // The jobs that take numbers of the space, and whether each named it.
    if (auto failed = m_connection
                          .exec("UPDATE bl4410_jobs SET job_names = CASE WHEN $2 = ANY(job_names) THEN job_names ELSE "
                                "job_names || $2::text END, space_named = COALESCE(space_named, true) AND $3::boolean "
                                "WHERE name = $1 AND (NOT ($2 = ANY(job_names)) OR space_named IS NULL OR (space_named "
                                "AND NOT $3::boolean))",
                                {job, m_job.name.toUtf8(), m_job.serialSpaceNamed ? "true" : "false"})
                          .failure)
        return failed;
    // An index into the range, not a serial number: with first 100 and step 5, index 3 stands for
    // 115. The row's lock keeps it true until the lease's transaction ends.
    if (nextIndex)
        *nextIndex = parseSerial(values.value(3)).value_or(0);
    return std::nullopt;
}

// Ends in one of three ways: a failure; no failure but usedUp filled, when the range has nothing
// more to give; or the numbers in m_state, by way of the journal's lease line. The caller holds
// the journal's lock and has to look at usedUp as well as at the failure.
std::optional<Failure> LineSerialStore::lease(QString& usedUp)
{
    const SerialSpec& spec = *m_job.serial;
    // The id goes on the server's rows and into the journal line. settleWithServer matches the two
    // to recognise a lease that never reached the journal.
    const QByteArray leaseId = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    const QByteArray job = m_job.space().toUtf8();
    QList<QByteArray> numbers;
    const std::optional<Failure> failure = m_connection.transaction([&]() -> std::optional<Failure> {
        SerialNumber nextIndex = 0;
        if (auto failed = meetJobRow(true, &nextIndex))
            return failed;
        const QByteArray owner = m_state.owner;
        const QByteArray station = m_job.station.toUtf8();
        const QByteArray want = QByteArray::number(m_job.serialLease);
        // Numbers given back by stations first, the smallest first.
        const LineResult given = m_connection.exec(
            "UPDATE bl4410_numbers SET state = 'leased', station = $2, owner = $3, lease = $4, board_may_hold = false, "
            "label = NULL, time = now() WHERE job = $1 AND state = 'free' AND number IN (SELECT number FROM "
            "bl4410_numbers "
            "WHERE job = $1 AND state = 'free' ORDER BY number LIMIT $5::integer) RETURNING number::text",
            {job, station, owner, leaseId, want});
        if (given.failure)
            return given.failure;
        for (const auto& fields : given.rows)
            numbers << fields.value(0);
        // Compared before subtracting, so an index at or past the end of the range gives 0 and not
        // a difference below zero.
        const SerialNumber left = spec.count() > nextIndex ? spec.count() - nextIndex : 0;
        // With a lease of 50, 20 numbers given back and 990 of 1000 indices used, left is 10 and
        // fresh is min(10, 50 - 20) = 10: indices 990 to 999 get rows and next_index becomes 1000.
        // The LIMIT above keeps the numbers given back at 50 or fewer, so the second difference is
        // not below zero.
        const SerialNumber fresh =
            std::min<SerialNumber>(left, SerialNumber(m_job.serialLease) - SerialNumber(numbers.size()));
        if (fresh > 0) {
            // Every number a row under the key (job, number): one already there fails the whole lease.
            const LineResult made = m_connection.exec(
                "INSERT INTO bl4410_numbers (job, number, state, station, owner, lease) SELECT $1, $2::numeric + g * "
                "$3::numeric, 'leased', $4, $5, $6 FROM generate_series($7::numeric, $8::numeric) AS g RETURNING "
                "number::text",
                {job, numberText(spec.first), numberText(spec.step), station, owner, leaseId, numberText(nextIndex),
                 numberText(nextIndex + fresh - 1)});
            if (made.failure)
                return made.failure;
            for (const auto& fields : made.rows)
                numbers << fields.value(0);
            if (auto failed = m_connection
                                  .exec("UPDATE bl4410_jobs SET next_index = $2::numeric WHERE name = $1",
                                        {job, numberText(nextIndex + fresh)})
                                  .failure)
                return failed;
        }
        // A range with nothing left is an answer and not a failure, so the server does not get a
        // rest for it. A lease shorter than asked for is taken as it is.
        if (numbers.isEmpty()) {
            usedUp = QStringLiteral("the serial numbers %1 to %2 are used up; nothing was sent")
                         .arg(serialText(spec.first), serialText(spec.last));
            return std::nullopt;
        }
        return m_connection
            .exec("INSERT INTO bl4410_stations (name, last_contact) VALUES ($1, now()) ON CONFLICT (name) DO UPDATE "
                  "SET last_contact = now()",
                  {station})
            .failure;
    });
    noteServer(failure);
    if (failure || numbers.isEmpty())
        return failure;
    // Committed on the server; on the disk here before any of it is handed out. A crash in
    // between leaves the lease on the server alone, and the next settle gives it back.
    if (auto failed = m_journal.append("lease " + leaseId + ' ' + numbers.join(',') + ' ' +
                                       QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toLatin1()))
        return failed;
    return m_journal.catchUp();
}

// A number is returned only after its take line is in the journal and applied. If this program
// then dies, a later open finds the number Taken and settles it as Unknown instead of handing it
// out again. On a refusal number stays empty; sourceAway tells a server that gave nothing from
// usedUp, a range with nothing left.
SerialTake LineSerialStore::take(const QString& holder)
{
    QMutexLocker guard(&m_mutex);
    SerialTake result;
    if (!m_journal.isOpen()) {
        result.refusal = QStringLiteral("the serial store %1 is not open").arg(location());
        return result;
    }
    SerialJournal::Locked locked(m_journal);
    if (locked.failure()) {
        result.refusal = locked.failure()->description;
        return result;
    }
    // Asked before the server is: a number in hand needs no connection, and that is what carries
    // the station through an outage.
    std::optional<SerialNumber> number = candidate();
    if (!number) {
        // Ends the server has not heard yet and leases the journal never got go first; the server
        // is asked now whatever it did a moment ago, since the run cannot go on without it.
        m_restUntil = {};
        // Goes before lease() so that rows of a lease the journal never got are free again and can
        // be leased right away, instead of new numbers being used up.
        std::optional<Failure> failure = settleWithServer(false, false);
        QString usedUp;
        if (!failure)
            failure = lease(usedUp);
        if (failure) {
            // Not "used up": the range may hold many more; this station has none in hand.
            result.refusal = QStringLiteral("the line database cannot give serial numbers (%1); no number is left "
                                            "in this station's lease; nothing was sent")
                                 .arg(failure->description);
            result.sourceAway = true;
            return result;
        }
        if (!usedUp.isEmpty()) {
            result.refusal = usedUp;
            result.usedUp = true;
            return result;
        }
        number = candidate();
        if (!number) {
            result.refusal = QStringLiteral("the lease held no number; nothing was sent");
            return result;
        }
    }
    // Read before the take line is applied, since that line changes the number's local state and a
    // reused number could no longer be told from a new one.
    result.reused = m_state.numbers[*number].local == Local::Settled;
    if (const auto failure = m_journal.append(SerialJournal::takeLine(*number, holder))) {
        result.refusal = QStringLiteral("the lease journal did not take the number (%1); nothing was sent")
                             .arg(failure->description);
        return result;
    }
    if (const auto failure = m_journal.catchUp()) {
        result.refusal = failure->description;
        return result;
    }
    result.number = number;
    return result;
}

// Gives the unused part of the lease back at the operator's request. Numbers taken or settled for
// good are not part of it. While another program has the journal open nothing is returned, and the
// refusal names that program.
SerialRelease LineSerialStore::release()
{
    QMutexLocker guard(&m_mutex);
    SerialRelease result;
    if (!m_journal.isOpen())
        return result;
    SerialJournal::Locked locked(m_journal);
    if (locked.failure()) {
        result.refusal = locked.failure()->description;
        return result;
    }
    for (const auto& [token, program] : m_state.programs) {
        if (token != m_token && !SerialJournal::programGone(program.first, program.second)) {
            result.refusal = QStringLiteral("program %1 on %2 has the job open on this station and hands out its "
                                            "lease; nothing was given back")
                                 .arg(program.first)
                                 .arg(program.second);
            return result;
        }
    }
    // Taken down before settling, because the return line empties the pool. "101,102,103" has two
    // commas and counts as three.
    const QByteArray back = poolText();
    result.returned = back.isEmpty() ? 0 : SerialNumber(back.count(',') + 1);
    // The server is asked whatever it did a moment ago: the operator waits for this answer.
    const std::optional<Failure> failure = settleWithServer(true, true);
    noteServer(failure);
    // A failure with an empty pool means that the journal has the return and the server has not
    // heard of it. returned then keeps its count with serverTold false, and a later settle frees
    // the rows.
    result.serverTold = !failure;
    if (failure && !poolText().isEmpty()) {
        // The journal did not take the numbers' return: they stay in the lease.
        result.returned = 0;
        result.refusal = failure->description;
    }
    return result;
}

// No failure means that the end is on this station's disk, not that the server knows it. Trouble
// with the server only sets m_unreported and is not passed on, so a run can finish while the
// server is away. A label without a number goes to the journal alone.
std::optional<Failure> LineSerialStore::settle(const SerialSettle& settle)
{
    QMutexLocker guard(&m_mutex);
    if (!m_journal.isOpen())
        return Failure{EBADF, QStringLiteral("the serial store is not open")};
    if (!settle.number && settle.label.isEmpty())
        return std::nullopt;
    SerialJournal::Locked locked(m_journal);
    if (locked.failure())
        return locked.failure();
    if (const auto failure = m_journal.append(SerialJournal::settleLine(settle)))
        return failure;
    if (const auto failure = m_journal.catchUp())
        return failure;
    // On the disk: the server hears of it now or at the next settle with it.
    if (settle.number && !serverResting()) {
        const auto held = m_state.numbers.find(*settle.number);
        if (m_unreported) {
            // Ends from while the server was away go with this one.
            m_unreported = bool(settleWithServer(false, false));
        } else if (held != m_state.numbers.end() && !reusable(held->second)) {
            // Nothing older is waiting, so one row is updated instead of the whole lease being
            // compared.
            const std::optional<Failure> failure = report(*settle.number, held->second);
            noteServer(failure);
            m_unreported = bool(failure);
        }
    } else if (settle.number) {
        // Makes the first settle() after the rest run settleWithServer, which brings this end
        // along.
        m_unreported = true;
    }
    return std::nullopt;
}

// Asks the journal first, then the server for labels other stations have passed. While the server
// rests or fails the answer is false, which then means "not known here" and not "never passed".
bool LineSerialStore::labelPassed(const QString& label)
{
    QMutexLocker guard(&m_mutex);
    m_journal.look();
    if (m_state.passedLabels.contains(label))
        return true;
    if (serverResting())
        return false;
    const LineResult found =
        m_connection.exec("SELECT 1 FROM bl4410_numbers WHERE job = $1 AND label = $2 AND state = 'programmed' LIMIT 1",
                          {m_job.space().toUtf8(), label.toUtf8()});
    noteServer(found.failure);
    return !found.rows.isEmpty();
}

namespace {

// The key of a label's lock on the server: the job and the label, hashed to the lock's 64 bits.
QByteArray labelLockKey(const QString& job, const QString& label)
{
    const QByteArray hash = QCryptographicHash::hash(
        QByteArray("bl4410 label in flight\n") + job.toUtf8() + '\n' + label.toUtf8(), QCryptographicHash::Sha256);
    // The first eight bytes are read with the highest first: 00 00 00 00 00 00 01 02 gives 258.
    // The shift is done unsigned, and a first byte of 80 or more makes the key negative, as a
    // bigint may be. Stations must build the same key for a label, or their locks would not meet.
    qint64 key = 0;
    for (int i = 0; i < 8; ++i)
        key = qint64((quint64(key) << 8) | quint8(hash.at(i)));
    return QByteArray::number(key);
}

} // namespace

// Returns the other station that has the label in work. Nothing is returned when there is none,
// but also when the server rests or fails, so the line's check holds only while the server
// answers. With claim the lock is tried first, and getting it ends the search; without claim the
// call just looks and leaves no lock.
std::optional<LabelFlight> LineSerialStore::flightOnLine(const QString& label, bool claim)
{
    if (serverResting())
        return std::nullopt;
    const QByteArray key = labelLockKey(m_job.name, label);
    if (claim) {
        // Held by this station's session until its run lands, or the session ends.
        const LineResult locked = m_connection.exec("SELECT pg_try_advisory_lock($1::bigint)", {key});
        noteServer(locked.failure);
        if (locked.failure || locked.rows.value(0).value(0) == "t")
            return std::nullopt;
    }
    // A 64-bit key's lock shows as its two halves.
    const LineResult holder = m_connection.exec(
        "SELECT a.application_name FROM pg_locks l JOIN pg_stat_activity a ON a.pid = l.pid WHERE l.locktype = "
        "'advisory' AND l.granted AND l.objsubid = 1 AND l.classid::bigint = ($1::bigint >> 32) & 4294967295 AND "
        "l.objid::bigint = $1::bigint & 4294967295 AND l.pid <> pg_backend_pid() LIMIT 1",
        {key});
    // PostgreSQL shows the key's high half as classid and its low half as objid. The masks cut off
    // the sign bits: key -1 gives 4294967295 for both. The session's own lock is left out, so a
    // station does not meet itself as the holder.
    noteServer(holder.failure);
    if (holder.failure || holder.rows.isEmpty())
        return std::nullopt;
    LabelFlight flight;
    flight.label = label;
    flight.station = LineConnection::applicationNamed(holder.rows.first().value(0));
    if (flight.station.isEmpty())
        flight.station = QStringLiteral("another station");
    return flight;
}

// An empty result means the label is claimed; otherwise it carries the flight in the way or the
// failure. The journal is asked before the server, so two programs on this machine are told apart
// even when the server is away.
LabelClaim LineSerialStore::claimLabel(const QString& label, const QString& program, const QString& place)
{
    QMutexLocker guard(&m_mutex);
    if (!m_journal.isOpen())
        return {std::nullopt, Failure{EBADF, QStringLiteral("the serial store is not open")}};
    if (LabelClaim here = LabelFlights::claimIn(m_journal, m_state.flights, label, program, place); !here.claimed())
        return here;
    // This machine's programs are kept in turn by the journal; the line's stations by the server,
    // while it answers. Away, the station goes on as it does with its lease.
    if (std::optional<LabelFlight> held = flightOnLine(label, true)) {
        // The claim was already in the journal. It is taken back, or the label would look in work
        // on this station with no run behind it.
        LabelFlights::landIn(m_journal, label);
        return {std::move(held), std::nullopt};
    }
    return {};
}

// Undoes claimLabel in the same order, journal and then server. The lock's key has to be made from
// the same name and label as in flightOnLine, or the unlock would miss it.
void LineSerialStore::landLabel(const QString& label)
{
    QMutexLocker guard(&m_mutex);
    if (!m_journal.isOpen())
        return;
    LabelFlights::landIn(m_journal, label);
    // A session that broke meanwhile took its lock with it.
    if (!serverResting())
        noteServer(
            m_connection.exec("SELECT pg_advisory_unlock($1::bigint)", {labelLockKey(m_job.name, label)}).failure);
}

// Claims nothing. A live flight in the journal answers at once; otherwise the server is asked with
// claim off, so that looking does not keep another station from starting.
std::optional<LabelFlight> LineSerialStore::labelFlight(const QString& label)
{
    QMutexLocker guard(&m_mutex);
    m_journal.look();
    if (std::optional<LabelFlight> held = m_state.flights.live(label))
        return held;
    return flightOnLine(label, false);
}

// The journal's number for the label wins over the server's. No number can mean that none was
// found or that the server gave no answer.
std::optional<SerialNumber> LineSerialStore::labelNumber(const QString& label)
{
    QMutexLocker guard(&m_mutex);
    m_journal.look();
    if (const auto found = m_state.labelNumbers.constFind(label); found != m_state.labelNumbers.cend())
        return *found;
    if (serverResting())
        return std::nullopt;
    const LineResult found = m_connection.exec(
        "SELECT number::text FROM bl4410_numbers WHERE job = $1 AND label = $2 AND state = 'programmed' ORDER BY "
        "time DESC LIMIT 1",
        {m_job.name.toUtf8(), label.toUtf8()});
    noteServer(found.failure);
    if (found.failure || found.rows.isEmpty())
        return std::nullopt;
    return parseSerial(found.rows.first().value(0));
}

// The server's tallies cover the line and m_state knows what this station has in hand, so the two
// are combined. An answer is kept in m_lastServerCounts for the time the server is away.
SerialCounts LineSerialStore::counts()
{
    QMutexLocker guard(&m_mutex);
    m_journal.look();
    SerialNumber pool = 0;
    for (const auto& [number, held] : m_state.numbers) {
        if (held.local == Local::Pool || reusable(held))
            ++pool;
    }
    if (!serverResting()) {
        const LineResult states = m_connection.exec(
            "SELECT state, board_may_hold, count(*)::text FROM bl4410_numbers WHERE job = $1 GROUP BY state, "
            "board_may_hold",
            {m_job.space().toUtf8()});
        const LineResult job =
            m_connection.exec("SELECT next_index::text FROM bl4410_jobs WHERE name = $1", {m_job.space().toUtf8()});
        noteServer(states.failure ? states.failure : job.failure);
        if (!states.failure && !job.failure) {
            SerialCounts counts;
            SerialNumber leased = 0;
            SerialNumber free = 0;
            for (const auto& row : states.rows) {
                const SerialNumber n = parseSerial(row.value(2)).value_or(0);
                const QByteArray& state = row.value(0);
                if (state == "programmed")
                    counts.programmed += n;
                else if (state == "failed")
                    counts.failed += n;
                else if (state == "unknown")
                    counts.unknown += n;
                else if (state == "leased")
                    leased += n;
                else if (state == "free")
                    free += n;
                // A number a station hands out again stays in its lease; the server's rows are the rest.
                if (const std::optional<SerialState> settled = serialStateNamed(state)) {
                    if (numberBurnt({*settled, row.value(1) == "t", false}, m_job.serial->reuseFailed))
                        counts.burnt += n;
                }
            }
            // Without a job row no lease has been taken, and index 0 leaves the whole range to
            // count.
            const SerialNumber nextIndex = job.rows.isEmpty() ? 0 : parseSerial(job.rows.value(0).value(0)).value_or(0);
            const SerialNumber total = m_job.serial->count();
            // The server's leased rows include this station's pool, which is not on a board: 60
            // leased with 50 in hand makes 10 taken. The test keeps the result from going below
            // zero when the two disagree for a moment.
            counts.taken = leased > pool ? leased - pool : 0;
            // Numbers that never had a row, numbers given back, and those in hand: 1000 in the
            // range at index 200, with 5 free and 50 in the pool, leaves 800 + 5 + 50 = 855.
            counts.left = (total > nextIndex ? total - nextIndex : 0) + free + pool;
            counts.inHand = pool;
            m_lastServerCounts = counts;
            return counts;
        }
    }
    // The server away: what it said last, with this station's lease as it is now.
    SerialCounts counts = m_lastServerCounts.value_or(SerialCounts{});
    // The kept counts may be old, or zero if the server never answered; the numbers in hand are
    // certain, so left is at least that many.
    counts.left = std::max(counts.left, pool);
    counts.inHand = pool;
    counts.sourceAway = true;
    return counts;
}

// Lists the whole line's numbers from the server, or this journal's own when the query fails, so
// the list can be much shorter without a failure being told.
QList<SerialEntry> LineSerialStore::entries()
{
    QMutexLocker guard(&m_mutex);
    QList<SerialEntry> list;
    const LineResult rows = m_connection.exec(
        "SELECT number::text, state, COALESCE(station, ''), board_may_hold, COALESCE(label, ''), "
        "to_char(time AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"') FROM bl4410_numbers WHERE job = $1 "
        "AND state <> 'free' ORDER BY number",
        {m_job.space().toUtf8()});
    if (!rows.failure) {
        for (const auto& row : rows.rows) {
            SerialEntry entry;
            entry.number = parseSerial(row.value(0)).value_or(0);
            // A state serialStateNamed does not know is shown as Taken.
            entry.state = serialStateNamed(row.value(1)).value_or(SerialState::Taken);
            entry.holder = QString::fromUtf8(row.value(2));
            entry.boardMayHold = row.value(3) == "t";
            entry.label = QString::fromUtf8(row.value(4));
            entry.time = QDateTime::fromString(QString::fromLatin1(row.value(5)), Qt::ISODateWithMs);
            // The table has one row for a number and no count of takes.
            entry.takes = 1;
            list << entry;
        }
        return list;
    }
    for (const auto& [number, held] : m_state.numbers) {
        if (held.local == Local::Taken || held.local == Local::Settled)
            list << held.entry;
    }
    return list;
}

// A forecast that reserves nothing: another program or station may take the number first. The
// order is that of take(): what is in hand, then the smallest number given back, then the next
// fresh one. With first 100, step 5 and index 3 that is 100 + 3 * 5 = 115.
std::optional<SerialNumber> LineSerialStore::nextNumber()
{
    QMutexLocker guard(&m_mutex);
    m_journal.look();
    if (const std::optional<SerialNumber> number = candidate())
        return number;
    if (serverResting())
        return std::nullopt;
    const LineResult next =
        m_connection.exec("SELECT COALESCE((SELECT min(number) FROM bl4410_numbers WHERE job = $1 AND state = 'free'), "
                          "(SELECT first + next_index * step FROM bl4410_jobs WHERE name = $1 AND next_index * step + "
                          "first <= last))::text",
                          {m_job.space().toUtf8()});
    noteServer(next.failure);
    if (next.failure)
        return std::nullopt;
    const LineResult known = m_connection.exec("SELECT 1 FROM bl4410_jobs WHERE name = $1", {m_job.space().toUtf8()});
    if (!known.failure && known.rows.isEmpty())
        return m_job.serial->first; // no station has taken a lease of the job yet
    // With nothing given back and the next index past the last number, both parts of the query are
    // NULL and there is no number to parse.
    return parseSerial(next.rows.value(0).value(0));
}

} // namespace bl4410
