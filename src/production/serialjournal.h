#pragma once

#include "core/failure.h"
#include "production/journalfile.h"
#include "production/serialnumber.h"
#include "production/serialstore.h"

#include <QByteArray>
#include <QDateTime>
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
// stand beside them; each line read is handed to the store's `apply`.
class SerialJournal {
public:
    using Apply = std::function<void(const QByteArray& line)>;

    SerialJournal(QString path, Apply apply);
    ~SerialJournal();
    SerialJournal(const SerialJournal&) = delete;
    SerialJournal& operator=(const SerialJournal&) = delete;

    // How the file is opened. `ownFile`: a file of this user's alone (0600), never reached through
    // a symbolic link, its folder made when missing; else one others may read (0644).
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

    // Under the lock: hands what was appended since the last look to `apply`.
    [[nodiscard]] std::optional<Failure> catchUp();
    // Under the lock: appends `line` with fsync.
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

private:
    QString m_path;
    Apply m_apply;
    int m_fd = -1;
    qint64 m_offset = 0; // what has been read
};

[[nodiscard]] std::optional<SerialState> serialStateNamed(const QByteArray& word);

} // namespace bl4410
