#pragma once

#include "linedb/leasejournalstate.h"
#include "linedb/lineconnection.h"
#include "production/productionjob.h"
#include "production/serialjournal.h"
#include "production/serialstore.h"

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QSet>

#include <chrono>
#include <map>

namespace bl4410 {

// A job's numbers handed out by the line database to many stations. A station takes a lease of
// numbers in one transaction (the job's row locked, every number a row under the key (job,
// number), so no number is leased twice), writes the lease to its own journal with fsync before
// using any of it, and hands the lease out locally like the local store: each take and settle a
// journal line on the disk before the board's first frame and before the end is reported. The
// server learns each number's end. The lease outlives the program: what one call of the command
// line leaves in hand the next one on the station uses, so a station rides out an outage of the
// server on it. The numbers go back by release() (a window closing its job, `job release`), or
// when a program of the station opens the job after the lease has been unused for the job's
// `serial_lease_idle` and the server answers. The next start after a crash settles the lease from
// the journal. While the server is away the station goes on with its lease.
//
// The journal (a SerialJournal with its checked, chained lines, one per job, database and station,
// shared by the station's programs under flock) holds, beside the takes and settles of every
// serial journal:
//   # bl4410 lease journal OWNER
//   open PID HOST TOKEN | close PID HOST TOKEN   (TOKEN: one store object)
//   lease ID N,N,... TIME    the numbers the server leased to OWNER, and when
//   return N,N,...           given back (written before the server is told)
//   void N,N,...             numbers of the journal's lease the server shows handed out otherwise
//                            (a journal restored from an old copy): never handed out here
// and the labels in flight of this machine's programs (LabelFlights). Across the line a label in
// flight is a session lock on the server, keyed by the job and the label: held while the run goes
// and the station's session lives, so a station that crashed or lost the server holds none.
class LineSerialStore final : public SerialStore {
public:
    LineSerialStore(const ProductionJob& job, StoreUrl url, QString journalPath);
    ~LineSerialStore() override; // tells the server the ends it has not heard; the lease stays

    [[nodiscard]] std::optional<Failure> open() override;
    [[nodiscard]] SerialTake take(const QString& holder) override;
    [[nodiscard]] std::optional<Failure> settle(const SerialSettle& settle) override;
    [[nodiscard]] bool labelPassed(const QString& label) override;
    [[nodiscard]] SerialCounts counts() override;
    [[nodiscard]] QList<SerialEntry> entries() override;
    [[nodiscard]] std::optional<SerialNumber> nextNumber() override;
    [[nodiscard]] SerialNumber cutAtOpen() const override { return m_cutAtOpen; }
    [[nodiscard]] QString location() const override;
    [[nodiscard]] SerialRelease release() override;
    [[nodiscard]] bool leases() const override { return true; }
    [[nodiscard]] LabelClaim claimLabel(const QString& label, const QString& program, const QString& place) override;
    void landLabel(const QString& label) override;
    [[nodiscard]] std::optional<LabelFlight> labelFlight(const QString& label) override;
    [[nodiscard]] std::optional<SerialNumber> labelNumber(const QString& label) override;

    [[nodiscard]] const QString& journalPath() const { return m_journal.path(); }

    // The journal of a station's lease of a job's numbers on this machine: in the per-user data
    // folder, never beside a job that may lie on a network share; one per job, database and station.
    [[nodiscard]] static QString defaultJournalPath(const ProductionJob& job, const QString& url);

private:
    using Local = LeaseJournalState::Local;
    using Number = LeaseJournalState::Number;

    [[nodiscard]] std::optional<SerialNumber> candidate() const;
    [[nodiscard]] bool otherProgramsLive() const;
    [[nodiscard]] bool serverResting() const;
    void noteServer(const std::optional<Failure>& failure);
    // Under the lock. Tells the server what the journal knows: ends reported, numbers given back,
    // leases the journal never got (a crash between commit and journal) given back, numbers of the
    // lease the server shows handed out otherwise voided here. `giveBack`: when no other program
    // of the station holds the lease, the numbers never handed out go back first. `force`: asked
    // even while the server rests after a failure.
    [[nodiscard]] std::optional<Failure> settleWithServer(bool giveBack, bool force);
    [[nodiscard]] QByteArray poolText() const;
    [[nodiscard]] bool leaseIdle() const;
    [[nodiscard]] std::optional<Failure> lease(QString& usedUp);
    // The job's row on the server against the job file: refused when it holds another range or
    // serial format, naming both; what the row lacks (rows of older tables) and this firmware's
    // hash are added. `forLease`: in the lease's transaction, the row made when missing and locked.
    [[nodiscard]] std::optional<Failure> meetJobRow(bool forLease, SerialNumber* nextIndex = nullptr);
    [[nodiscard]] std::optional<Failure> report(SerialNumber number, const Number& held);
    [[nodiscard]] bool reusable(const Number& held) const;
    // The station the line database says holds `label` in flight (its session holds the label's
    // lock); none when no other does, or the server does not answer.
    [[nodiscard]] std::optional<LabelFlight> flightOnLine(const QString& label, bool claim);

    ProductionJob m_job;
    LineConnection m_connection;
    mutable QMutex m_mutex;
    QByteArray m_token; // this object's
    SerialNumber m_cutAtOpen = 0;
    std::chrono::steady_clock::time_point m_restUntil{};
    std::optional<SerialCounts> m_lastServerCounts;
    bool m_unreported = false; // ends in the journal the server may not have heard of
    LeaseJournalState m_state; // what the journal says
    SerialJournal m_journal;   // last: its lines are applied to m_state
};

} // namespace bl4410
