#pragma once

#include "core/failure.h"
#include "production/journalfile.h"
#include "production/serialnumber.h"
#include "production/serialstore.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace bl4410 {

// The journal a serial store keeps its numbers in on this machine: a file of lines appended only,
// shared by the programs that hand out the numbers under its lock. Every store writes its takes
// and settles as the same two lines:
//   take NUMBER PID HOST TIME HOLDER
//   settle NUMBER|- STATE HOLD TIME LABEL
// Text fields are percent-encoded ("-" for empty); TIME is UTC in ISO form. A store's own lines
// stand beside them; each line read is handed to the store's `apply`, which says whether it reads.
//
// The first line is the store's header ("# bl4410 ..."). Each line this code writes ends in
// " |N CHECK": N its line number in the file, CHECK the first 16 hexadecimal digits of the SHA-256
// of the CHECK before it (ChainSeed for the first), N and the line. A journal whose header carries
// a check is of the second version: every line must carry one. A journal of the first version
// (its header without) keeps its old lines as they are, and takes checked lines after them.
// A journal that is not one (a link, no header, a line that does not read, a check or a number
// that does not match: an edit, lines missing) is refused from the first such line on, naming it.
class SerialJournal {
public:
    using Apply = std::function<bool(const QByteArray& line)>;

    SerialJournal(QString path, Apply apply);
    ~SerialJournal();
    SerialJournal(const SerialJournal&) = delete;
    SerialJournal& operator=(const SerialJournal&) = delete;

    // How the file is opened; never through a symbolic link. `ownFile`: a file of this user's alone
    // (0600), its folder made when missing; else one others may read (0644).
    // `empty` says whether the file held nothing yet (a new journal wants its first line).
    [[nodiscard]] std::optional<Failure> open(bool ownFile, bool& empty);
    [[nodiscard]] bool isOpen() const { return m_fd >= 0; }
    [[nodiscard]] const QString& path() const { return m_path; }

    // The journal under its lock, read up to its end, while this lives; failure() says why not.
    class Locked {
    public:
        explicit Locked(SerialJournal& journal);
        Locked(const Locked&) = delete;
        Locked& operator=(const Locked&) = delete;
        [[nodiscard]] const std::optional<Failure>& failure() const { return m_failure; }

    private:
        journal::FileLock m_lock;
        std::optional<Failure> m_failure;
    };

    // Under the lock: hands what was appended since the last look to `apply`; refused for good at
    // the first line that is not sound.
    [[nodiscard]] std::optional<Failure> catchUp();
    // Under the lock, caught up: appends `line` with its check, with fsync.
    [[nodiscard]] std::optional<Failure> append(const QByteArray& line);
    // Under the lock, the first line of a new journal: the file's name is made to last as its line.
    [[nodiscard]] std::optional<Failure> appendFirst(const QByteArray& line);
    // Takes up what other programs appended, when the lock can be had; for what is only shown.
    void look();

    // "take NUMBER PID HOST TIME HOLDER" for this program, now.
    [[nodiscard]] static QByteArray takeLine(SerialNumber number, const QString& holder);
    // "settle NUMBER|- STATE HOLD TIME LABEL", now.
    [[nodiscard]] static QByteArray settleLine(const SerialSettle& settle);

    struct Take {
        SerialNumber number = 0;
        qint64 pid = 0;
        QString host;
        QDateTime time;
        QString holder;
    };
    struct Settle {
        std::optional<SerialNumber> number; // none: a run of a job without numbers, its label alone
        SerialState state = SerialState::Unknown;
        bool boardMayHold = false;
        QDateTime time;
        QString label;
    };
    // A line's words (split at spaces) read as a take or a settle; none for another or a broken line.
    [[nodiscard]] static std::optional<Take> readTake(const QList<QByteArray>& parts);
    [[nodiscard]] static std::optional<Settle> readSettle(const QList<QByteArray>& parts);
    // What a take or a settle makes of the number's entry.
    static void enter(SerialEntry& entry, const Take& take);
    static void enter(SerialEntry& entry, const Settle& settle);

    // A program of this machine that is gone; one elsewhere is taken to be running.
    [[nodiscard]] static bool programGone(qint64 pid, const QString& host);

    // A line as written, its check taken off; `number` and `check` are empty for a line without.
    struct Checked {
        QByteArray text;
        QByteArray number;
        QByteArray check;
    };
    [[nodiscard]] static Checked splitCheck(const QByteArray& line);
    // The check of line `number` after the check `before` (ChainSeed for the first checked line).
    [[nodiscard]] static QByteArray checkOf(const QByteArray& before, qint64 number, const QByteArray& text);
    static constexpr char ChainSeed[] = "bl4410-journal-2";
    // Failure code of a journal refused for what it holds (not for the system's refusal to read it).
    static constexpr int DamagedCode = 7301;

    // Writes a new journal of the second version at `path` in place of what is there (a file or a
    // link, never a link's target): `lines` (the header first) with their checks, synced, then
    // renamed into place.
    [[nodiscard]] static std::optional<Failure> writeNew(const QString& path, const QList<QByteArray>& lines,
                                                         bool ownFile);

private:
    [[nodiscard]] std::optional<Failure> refuse(qint64 number, const QString& why);

    QString m_path;
    Apply m_apply;
    int m_fd = -1;
    qint64 m_offset = 0; // what has been read
    qint64 m_linesRead = 0;
    QByteArray m_lastCheck;     // of the last checked line read; empty before the first
    bool m_checkedOnly = false; // a checked header or line was read: every later line carries a check
    qint64 m_linesWritten = 0;  // lines read and appended since: the next line's number less one
    QByteArray m_lastCheckWritten;
    std::optional<Failure> m_damage; // once refused, for good
};

[[nodiscard]] std::optional<SerialState> serialStateNamed(const QByteArray& word);

// The labels on boards being programmed, as a serial journal holds them beside its takes and settles:
//   flight LABEL PID HOST TIME PROGRAM PLACE   a board with LABEL is being programmed at PLACE
//   landed LABEL PID HOST                      that program's run of it has ended
// A flight whose program is gone (a crash, a kill) has ended with it: on this machine when its
// process is no more; a program of another machine (a job folder on a share) is believed for
// FlightHeldElsewhere after its flight began, longer than any run.
class LabelFlights {
public:
    static constexpr qint64 FlightHeldElsewhereSeconds = 3600;

    // A journal line's words: true when they are a flight or a landing, and then `sound` says
    // whether they read; false for any other line.
    [[nodiscard]] bool read(const QList<QByteArray>& parts, bool& sound);
    // Where `label` is being programmed now, if anywhere.
    [[nodiscard]] std::optional<LabelFlight> live(const QString& label) const;

    // The lines for this program, now.
    [[nodiscard]] static QByteArray flightLine(const QString& label, const QString& program, const QString& place);
    [[nodiscard]] static QByteArray landedLine(const QString& label);

    // Notes `label` in flight in `journal` (open, its lines applied to `flights`), under the
    // journal's lock and read to its end, so no other program notes it meanwhile: refused when a
    // flight of it is live.
    [[nodiscard]] static LabelClaim claimIn(SerialJournal& journal, const LabelFlights& flights, const QString& label,
                                            const QString& program, const QString& place);
    // Notes the landing; one the journal does not take leaves the flight to end with this program.
    static void landIn(SerialJournal& journal, const QString& label);

private:
    QHash<QString, LabelFlight> m_flights;
};

} // namespace bl4410
