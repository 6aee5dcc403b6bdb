#pragma once

#include "line/lineconnection.h"
#include "production/productionjob.h"
#include "production/serialjournal.h"
#include "production/serialstore.h"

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
// server learns each number's end; a clean exit gives the numbers never handed out back; the
// next start after a crash settles the lease from the journal. While the server is away the
// station goes on with its lease.
//
// The journal (a SerialJournal, one per job and database on this machine, shared by its programs
// under flock) holds, beside the takes and settles of every serial journal:
//   # bl4410 lease journal OWNER
//   open PID HOST TOKEN | close PID HOST TOKEN   (TOKEN: one store object)
//   lease ID N,N,...         the numbers the server leased to OWNER
//   return N,N,...           given back (written before the server is told)
// and the labels in flight of this machine's programs (LabelFlights). Across the line a label in
// flight is a session lock on the server, keyed by the job and the label: held while the run goes
// and the station's session lives, so a station that crashed or lost the server holds none.
class LineSerialStore final : public SerialStore {
public:
    LineSerialStore(const ProductionJob& job, StoreUrl url, QString journalPath);
    ~LineSerialStore() override; // gives back what this program's exit leaves unused

    [[nodiscard]] std::optional<Failure> open() override;
    [[nodiscard]] SerialTake take(const QString& holder) override;
    [[nodiscard]] std::optional<Failure> settle(const SerialSettle& settle) override;
    [[nodiscard]] bool labelPassed(const QString& label) override;
    [[nodiscard]] SerialCounts counts() override;
    [[nodiscard]] QList<SerialEntry> entries() override;
    [[nodiscard]] std::optional<SerialNumber> nextNumber() override;
    [[nodiscard]] SerialNumber cutAtOpen() const override { return m_cutAtOpen; }
    [[nodiscard]] QString location() const override;
    [[nodiscard]] LabelClaim claimLabel(const QString& label, const QString& program, const QString& place) override;
    void landLabel(const QString& label) override;
    [[nodiscard]] std::optional<LabelFlight> labelFlight(const QString& label) override;
    [[nodiscard]] std::optional<SerialNumber> labelNumber(const QString& label) override;

    [[nodiscard]] const QString& journalPath() const { return m_journal.path(); }

    // The journal of a job's lease on this machine: in the per-user data folder, never beside a
    // job that may lie on a network share.
    [[nodiscard]] static QString defaultJournalPath(const ProductionJob& job, const QString& url);

private:
    enum class Local { Pool, Taken, Settled, Returned };
    struct Number {
        Local local = Local::Pool;
        QByteArray lease;
        qint64 pid = 0;
        QString host;
        SerialEntry entry;
    };

    // A journal line read, this program's or another's.
    [[nodiscard]] bool apply(const QByteArray& line);
    [[nodiscard]] std::optional<SerialNumber> candidate() const;
    [[nodiscard]] bool otherProgramsLive() const;
    [[nodiscard]] bool serverResting() const;
    void noteServer(const std::optional<Failure>& failure);
    // Under the lock. Tells the server what the journal knows: ends reported, numbers given back,
    // leases the journal never got (a crash between commit and journal) given back; at the start
    // (`start`) the numbers of gone programs are settled first and, when no other program of this
    // machine holds the lease, the rest is given back.
    [[nodiscard]] std::optional<Failure> settleWithServer(bool start, bool exiting);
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
    QByteArray m_owner;
    mutable QMutex m_mutex;
    std::map<SerialNumber, Number> m_numbers;
    // Store objects that opened the journal and did not close it: their pid and host, by token.
    std::map<QByteArray, std::pair<qint64, QString>> m_programs;
    QByteArray m_token; // this object's
    QSet<QByteArray> m_leases;
    QSet<QString> m_passedLabels;
    QHash<QString, SerialNumber> m_labelNumbers; // the number each passed label was programmed with
    LabelFlights m_flights;
    SerialNumber m_cutAtOpen = 0;
    std::chrono::steady_clock::time_point m_restUntil{};
    std::optional<SerialCounts> m_lastServerCounts;
    bool m_unreported = false; // ends in the journal the server may not have heard of
    SerialJournal m_journal;   // last: its lines are applied to the members above
};

} // namespace bl4410
