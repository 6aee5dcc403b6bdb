#pragma once

#include "production/productionjob.h"
#include "production/serialjournal.h"
#include "production/serialstore.h"

#include <QHash>
#include <QMutex>
#include <QSet>

#include <map>

namespace bl4410 {

// The serial store as a journal file of its own beside the job (a SerialJournal of takes and
// settles). Every take and settle happens under the file's lock (flock), reads what other programs
// appended since, appends one line and fsyncs before the lock is dropped: the journal on the disk is the one truth, and
// a number is on it as taken before anyone can use it. Threads of one program share an object; its mutex keeps them in
// turn, the file lock keeps programs in turn.
class LocalSerialStore final : public SerialStore {
public:
    // `serial`: the job's range; none for a job without numbers (labels only).
    LocalSerialStore(QString path, std::optional<SerialSpec> serial);
    ~LocalSerialStore() override;

    // The journal's first line.
    static constexpr char JournalHeader[] = "# bl4410 serial numbers: appended only, never edited";

    [[nodiscard]] std::optional<Failure> open() override;
    [[nodiscard]] SerialTake take(const QString& holder) override;
    [[nodiscard]] std::optional<Failure> settle(const SerialSettle& settle) override;
    [[nodiscard]] bool labelPassed(const QString& label) override;
    [[nodiscard]] SerialCounts counts() override;
    [[nodiscard]] QList<SerialEntry> entries() override;
    [[nodiscard]] std::optional<SerialNumber> nextNumber() override;
    [[nodiscard]] SerialNumber cutAtOpen() const override { return m_cutAtOpen; }
    [[nodiscard]] QString location() const override { return m_journal.path(); }
    [[nodiscard]] LabelClaim claimLabel(const QString& label, const QString& program, const QString& place) override;
    void landLabel(const QString& label) override;
    [[nodiscard]] std::optional<LabelFlight> labelFlight(const QString& label) override;
    [[nodiscard]] std::optional<SerialNumber> labelNumber(const QString& label) override;

private:
    // A journal line read, this program's or another's; false for one that does not read.
    [[nodiscard]] bool apply(const QByteArray& line);
    [[nodiscard]] std::optional<SerialNumber> candidate() const;
    [[nodiscard]] bool takerGone(SerialNumber number) const;
    [[nodiscard]] SerialCounts countsHeld() const;

    std::optional<SerialSpec> m_serial;
    QMutex m_mutex;
    std::map<SerialNumber, SerialEntry> m_entries;
    std::map<SerialNumber, std::pair<qint64, QString>> m_takers; // pid and host of unsettled takes
    QSet<QString> m_passedLabels;
    QHash<QString, SerialNumber> m_labelNumbers; // the number each passed label was programmed with
    LabelFlights m_flights;
    SerialNumber m_nextIndex = 0; // fresh numbers below first + index * step are all handed out
    SerialNumber m_cutAtOpen = 0;
    SerialJournal m_journal; // last: its lines are applied to the members above
};

} // namespace bl4410
