/*
 * Keeps an append-only text file that programs share under a file lock, each checked line chained
 * to the one before by a hash. After open(), a Locked takes the lock, confirms the path still
 * names the open file and calls catchUp(), which verifies new lines and hands them to the store's
 * callback. append() needs that lock and that reading, because it continues the chain from the
 * counters catchUp() left. The first unsound line sets m_damage, which later reads and appends
 * return. LabelFlights keeps its lines in the same file, written through claimIn() and landIn().
 */
#include "serialjournal.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bl4410 {

namespace {

struct StateWord {
    SerialState state;
    const char* word;
};
// Read in both directions, by serialStateText() and serialStateNamed(). The words stand in
// journals on disk, so changing one makes readSettle() turn down the lines that hold the old word.
constexpr StateWord StateWords[] = {
    {SerialState::Taken, "taken"},
    {SerialState::Programmed, "programmed"},
    {SerialState::Failed, "failed"},
    {SerialState::Unknown, "unknown"},
};

QByteArray now()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toLatin1();
}

QDateTime timeOf(const QByteArray& text)
{
    // Text that is no valid time gives an invalid QDateTime, not a failure; live() tests for that.
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs);
}

QByteArray numberField(SerialNumber number)
{
    return serialText(number).toLatin1();
}

} // namespace

QString serialStateText(SerialState state)
{
    for (const StateWord& row : StateWords) {
        if (row.state == state)
            return QLatin1String(row.word);
    }
    return {};
}

std::optional<SerialState> serialStateNamed(const QByteArray& word)
{
    for (const StateWord& row : StateWords) {
        if (word == row.word)
            return row.state;
    }
    return std::nullopt;
}

SerialJournal::SerialJournal(QString path, Apply apply)
    : m_path(std::move(path))
    , m_apply(std::move(apply))
{
}

SerialJournal::~SerialJournal()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::optional<Failure> SerialJournal::open(bool ownFile, bool& empty)
{
    if (m_fd >= 0) {
        // An open journal is never reported as empty, so a second open() does not prompt the
        // caller to write another first line.
        empty = false;
        return std::nullopt;
    }
    if (ownFile)
        QDir().mkpath(QFileInfo(m_path).absolutePath());
    const QByteArray native = QFile::encodeName(m_path);
    // Not blocking on a FIFO put in its place: anything but a regular file is refused below. A link
    // would have this journal's lines appended to whatever file it points at.
    const int flags = O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW;
    const int fd = ::open(native.constData(), flags, ownFile ? 0600 : 0644);
    // O_NOFOLLOW makes a link at the path fail with ELOOP. It gets the damage code, not a system
    // failure, because what stands there is at fault.
    if (fd < 0 && errno == ELOOP)
        return Failure{
            DamagedCode,
            QStringLiteral("%1: a symbolic link, not a journal; it is not used").arg(QDir::toNativeSeparators(m_path))};
    if (fd < 0)
        return journal::systemFailure(errno, m_path);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return Failure{EINVAL, QStringLiteral("%1: not a regular file").arg(QDir::toNativeSeparators(m_path))};
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    m_fd = fd;
    empty = info.st_size == 0;
    return std::nullopt;
}

SerialJournal::Locked::Locked(SerialJournal& journal)
    : m_lock(journal.m_fd)
{
    if (m_lock.error()) {
        m_failure = journal::systemFailure(m_lock.error(), journal.m_path);
        return;
    }
    // Lines appended to a file no longer at the path (removed, or rebuilt by job recover) would be
    // lost to every program that opens the job after.
    struct stat named {};
    struct stat held {};
    // Inode and device together identify a file. lstat looks at the name itself, so a link put at
    // the path counts as a replacement even when it leads to the same file. The result goes into
    // m_damage, which the catchUp() below returns.
    if (!journal.m_damage &&
        (::lstat(QFile::encodeName(journal.m_path).constData(), &named) != 0 || ::fstat(journal.m_fd, &held) != 0 ||
         named.st_ino != held.st_ino || named.st_dev != held.st_dev))
        journal.m_damage =
            Failure{DamagedCode, QStringLiteral("%1: removed or replaced while this program had it open; it is not "
                                                "used (open the job again)")
                                     .arg(QDir::toNativeSeparators(journal.m_path))};
    m_failure = journal.catchUp();
}

std::optional<Failure> SerialJournal::catchUp()
{
    if (m_damage)
        return m_damage;
    // Only whole lines: a line without its end was cut by a full disk and never handed anything out.
    QList<QByteArray> lines;
    if (auto failure = journal::readNewLines(m_fd, m_offset, m_path, lines))
        return failure;
    for (const QByteArray& line : lines) {
        // Counts each line, with or without a check, so the number is the line's place in the file
        // and can be held against the N written in it.
        const qint64 number = ++m_linesRead;
        const Checked checked = splitCheck(line);
        if (number == 1 && !checked.text.startsWith("# bl4410 "))
            return refuse(number, QStringLiteral("it is not the header of a serial journal"));
        if (!checked.check.isEmpty()) {
            if (checked.number != QByteArray::number(number))
                return refuse(number, QStringLiteral("it was written as line %1: lines before it are missing or were "
                                                     "added")
                                          .arg(QString::fromLatin1(checked.number)));
            if (checked.check !=
                checkOf(m_lastCheck.isEmpty() ? QByteArray(ChainSeed) : m_lastCheck, number, checked.text))
                return refuse(number, QStringLiteral("it does not match its check: it was edited, or a line before "
                                                     "it was"));
            m_lastCheck = checked.check;
            // From here on a line without a check is refused; otherwise one could be slipped in by
            // leaving its check off.
            m_checkedOnly = true;
        } else if (m_checkedOnly) {
            return refuse(number, QStringLiteral("it carries no check, as every line after a checked one must"));
        }
        // The callback gets the line without its check, and only after number and check have
        // passed, so the store's state is built from verified lines alone.
        if (!m_apply(checked.text))
            return refuse(number, QStringLiteral("it does not read as a line of this journal"));
    }
    m_linesWritten = m_linesRead;
    m_lastCheckWritten = m_lastCheck;
    return std::nullopt;
}

std::optional<Failure> SerialJournal::refuse(qint64 number, const QString& why)
{
    // Kept for the life of this object: the lines before the bad one are already applied, but
    // nothing after it is read and nothing more is appended.
    m_damage = Failure{DamagedCode, QStringLiteral("%1 line %2: %3; the journal is not used")
                                        .arg(QDir::toNativeSeparators(m_path))
                                        .arg(number)
                                        .arg(why)};
    return m_damage;
}

std::optional<Failure> SerialJournal::append(const QByteArray& line)
{
    if (m_damage)
        return m_damage;
    // Right only when the caller holds the lock and has caught up. Another program's unread line
    // would already have this number, and the next reader would refuse the journal.
    const qint64 number = m_linesWritten + 1;
    const QByteArray check =
        checkOf(m_lastCheckWritten.isEmpty() ? QByteArray(ChainSeed) : m_lastCheckWritten, number, line);
    if (auto failure = journal::appendSynced(m_fd, line + " |" + QByteArray::number(number) + ' ' + check, m_path))
        return failure;
    // Moved on only after the append succeeded, so a failed one leaves number and chain as they
    // were. The line is not applied here; that takes a catchUp().
    m_linesWritten = number;
    m_lastCheckWritten = check;
    return std::nullopt;
}

SerialJournal::Checked SerialJournal::splitCheck(const QByteArray& line)
{
    // The last bar counts, as the text may hold one itself. "landed A 12 h |7 0123456789abcdef"
    // splits into "landed A 12 h", "7" and the sixteen digits. A tail of any other shape leaves
    // the whole line as text without a check, which catchUp() accepts only before the first
    // checked line.
    const qsizetype bar = line.lastIndexOf(" |");
    if (bar < 0)
        return {line, {}, {}};
    const QByteArray tail = line.mid(bar + 2);
    const qsizetype space = tail.indexOf(' ');
    const QByteArray number = tail.left(space);
    const QByteArray check = tail.mid(space + 1);
    // strchr also finds the string's closing zero, so a zero byte has to be ruled out first.
    const auto allOf = [](const QByteArray& text, const char* digits) {
        return !text.isEmpty() && std::all_of(text.cbegin(), text.cend(),
                                              [digits](char c) { return c != 0 && std::strchr(digits, c) != nullptr; });
    };
    if (space < 0 || !allOf(number, "0123456789") || check.size() != 16 || !allOf(check, "0123456789abcdef"))
        return {line, {}, {}};
    return {line.left(bar), number, check};
}

QByteArray SerialJournal::checkOf(const QByteArray& before, qint64 number, const QByteArray& text)
{
    // Hashing the number with the text ties a line to its place: moved elsewhere, the same text no
    // longer matches.
    return QCryptographicHash::hash(before + ' ' + QByteArray::number(number) + ' ' + text, QCryptographicHash::Sha256)
        .toHex()
        .left(16);
}

std::optional<Failure> SerialJournal::writeNew(const QString& path, const QList<QByteArray>& lines, bool ownFile)
{
    // Built beside the target, because rename replaces a file in one step only within one file
    // system. The process id keeps two programs from writing the same temporary file.
    const QString temporary = path + QStringLiteral(".new-%1").arg(::getpid());
    const QByteArray native = QFile::encodeName(temporary);
    const int fd =
        ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, ownFile ? 0600 : 0644);
    if (fd < 0)
        return journal::systemFailure(errno, temporary);
    QByteArray text;
    QByteArray before = ChainSeed;
    qint64 number = 0;
    for (const QByteArray& line : lines) {
        // Each check feeds the next, as in append(), so catchUp() reads the result like a journal
        // grown line by line.
        before = checkOf(before, ++number, line);
        text += line + " |" + QByteArray::number(number) + ' ' + before + '\n';
    }
    qsizetype done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(fd, text.constData() + done, size_t(text.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            // A write of zero bytes sets no errno, so it is reported as a full disk. The error is
            // saved before close and unlink can overwrite it.
            const int error = written < 0 ? errno : ENOSPC;
            ::close(fd);
            ::unlink(native.constData());
            return journal::systemFailure(error, temporary);
        }
        done += written;
    }
    // Synced before the rename; otherwise a crash could leave the final name on a file whose lines
    // never reached the disk.
    if (::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(native.constData());
        return journal::systemFailure(error, temporary);
    }
    ::close(fd);
    if (::rename(native.constData(), QFile::encodeName(path).constData()) != 0) {
        const int error = errno;
        ::unlink(native.constData());
        return journal::systemFailure(error, path);
    }
    const int folder =
        ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Makes the rename itself last through a crash. A failure here is not reported, since the new
    // journal is already in place.
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return std::nullopt;
}

std::optional<Failure> SerialJournal::appendFirst(const QByteArray& line)
{
    if (auto failure = append(line))
        return failure;
    // The new file's name must survive a crash as much as its lines.
    const int folder =
        ::open(QFile::encodeName(QFileInfo(m_path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return std::nullopt;
}

void SerialJournal::look()
{
    // Unlike Locked, this does not compare the path with the open file, and it drops failures.
    // Damage found on the way still stays in m_damage and stops later appends.
    if (m_fd < 0)
        return;
    journal::FileLock lock(m_fd);
    if (!lock.error())
        (void)catchUp();
}

QByteArray SerialJournal::takeLine(SerialNumber number, const QString& holder)
{
    return "take " + numberField(number) + ' ' + QByteArray::number(::getpid()) + ' ' +
           journal::field(QSysInfo::machineHostName()) + ' ' + now() + ' ' + journal::field(holder);
}

QByteArray SerialJournal::settleLine(const SerialSettle& settle)
{
    return "settle " + (settle.number ? numberField(*settle.number) : QByteArray("-")) + ' ' +
           serialStateText(settle.state).toLatin1() + ' ' + (settle.boardMayHold ? "1" : "0") + ' ' + now() + ' ' +
           journal::field(settle.label);
}

std::optional<SerialJournal::Take> SerialJournal::readTake(const QList<QByteArray>& parts)
{
    // value(0) gives an empty word for an empty list, so the test holds for a blank line too.
    // Words past the sixth are ignored.
    if (parts.value(0) != "take" || parts.size() < 6)
        return std::nullopt;
    const std::optional<SerialNumber> number = parseSerial(parts.at(1));
    if (!number)
        return std::nullopt;
    return Take{*number, parts.at(2).toLongLong(), journal::unfield(parts.at(3)), timeOf(parts.at(4)),
                journal::unfield(parts.at(5))};
}

std::optional<SerialJournal::Settle> SerialJournal::readSettle(const QList<QByteArray>& parts)
{
    if (parts.value(0) != "settle" || parts.size() < 6)
        return std::nullopt;
    const std::optional<SerialState> state = serialStateNamed(parts.at(2));
    if (!state)
        return std::nullopt;
    // A number that does not parse leaves the field empty and does not turn the line down, as it
    // would in readTake(): a settle may carry "-" in its place.
    return Settle{parseSerial(parts.at(1)), *state, parts.at(3) == "1", timeOf(parts.at(4)),
                  journal::unfield(parts.at(5))};
}

void SerialJournal::enter(SerialEntry& entry, const Take& take)
{
    entry.number = take.number;
    entry.state = SerialState::Taken;
    // A new take starts clean: the hold and label of an earlier try are dropped, while the count
    // of takes goes on.
    entry.boardMayHold = false;
    entry.label.clear();
    ++entry.takes;
    entry.time = take.time;
    entry.holder = take.holder;
}

void SerialJournal::enter(SerialEntry& entry, const Settle& settle)
{
    // A settle without a number keeps the entry's own. Holder and takes are left alone, so they
    // still tell of the take before it.
    entry.number = settle.number.value_or(entry.number);
    entry.state = settle.state;
    entry.boardMayHold = settle.boardMayHold;
    entry.label = settle.label;
    entry.time = settle.time;
}

bool LabelFlights::read(const QList<QByteArray>& parts, bool& sound)
{
    const QByteArray& word = parts.value(0);
    if (word == "flight") {
        // toLongLong gives 0 for text that is no number, so the test for a positive id also
        // catches a broken one. The return value only says whose line it is; a broken flight still
        // returns true.
        sound = parts.size() == 7 && parts.at(2).toLongLong() > 0;
        if (!sound)
            return true;
        LabelFlight flight;
        flight.label = journal::unfield(parts.at(1));
        flight.pid = parts.at(2).toLongLong();
        flight.host = journal::unfield(parts.at(3));
        flight.time = timeOf(parts.at(4));
        flight.program = journal::unfield(parts.at(5));
        flight.place = journal::unfield(parts.at(6));
        // Keyed by label, so a later flight of the same label replaces the earlier one.
        m_flights.insert(flight.label, flight);
        return true;
    }
    if (word == "landed") {
        sound = parts.size() == 4;
        if (!sound)
            return true;
        // Only its own program lands a flight: a later one of another program stands.
        const auto found = m_flights.constFind(journal::unfield(parts.at(1)));
        if (found != m_flights.cend() && found->pid == parts.at(2).toLongLong() &&
            found->host == journal::unfield(parts.at(3)))
            m_flights.erase(found);
        return true;
    }
    return false;
}

std::optional<LabelFlight> LabelFlights::live(const QString& label) const
{
    const auto found = m_flights.constFind(label);
    if (found == m_flights.cend())
        return std::nullopt;
    // Only a process on this machine can be looked up; for another host the age decides. A flight
    // begun 3600 seconds ago is still live, one of 3601 is not.
    if (found->host == QSysInfo::machineHostName()) {
        if (SerialJournal::programGone(found->pid, found->host))
            return std::nullopt;
    } else if (!found->time.isValid() ||
               found->time.secsTo(QDateTime::currentDateTimeUtc()) > FlightHeldElsewhereSeconds) {
        return std::nullopt;
    }
    return *found;
}

QByteArray LabelFlights::flightLine(const QString& label, const QString& program, const QString& place)
{
    return "flight " + journal::field(label) + ' ' + QByteArray::number(::getpid()) + ' ' +
           journal::field(QSysInfo::machineHostName()) + ' ' + now() + ' ' + journal::field(program) + ' ' +
           journal::field(place);
}

QByteArray LabelFlights::landedLine(const QString& label)
{
    return "landed " + journal::field(label) + ' ' + QByteArray::number(::getpid()) + ' ' +
           journal::field(QSysInfo::machineHostName());
}

LabelClaim LabelFlights::claimIn(SerialJournal& journal, const LabelFlights& flights, const QString& label,
                                 const QString& program, const QString& place)
{
    SerialJournal::Locked locked(journal);
    if (locked.failure())
        return {std::nullopt, locked.failure()};
    // Looked up after Locked has read to the end, so flights noted by other programs count as
    // well. The lock stays held through the append, which keeps two programs from both finding the
    // label free.
    if (std::optional<LabelFlight> held = flights.live(label))
        return {std::move(held), std::nullopt};
    std::optional<Failure> failure = journal.append(flightLine(label, program, place));
    // Reads the line just written back through the callback, so `flights` knows of it. A claim
    // that succeeded returns neither a flight nor a failure.
    if (!failure)
        failure = journal.catchUp();
    return {std::nullopt, failure};
}

void LabelFlights::landIn(SerialJournal& journal, const QString& label)
{
    SerialJournal::Locked locked(journal);
    if (!locked.failure() && !journal.append(landedLine(label)))
        (void)journal.catchUp();
}

bool SerialJournal::programGone(qint64 pid, const QString& host)
{
    // Only a program on this machine can be looked for.
    if (host != QSysInfo::machineHostName() || pid <= 0 || pid == ::getpid())
        return false;
    // Signal 0 delivers nothing and only tests for the process. Failing with EPERM means it exists
    // under another user, so ESRCH alone counts as gone.
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

} // namespace bl4410
