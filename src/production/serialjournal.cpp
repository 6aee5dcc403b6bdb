#include "serialjournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bl4410 {

namespace {

struct StateWord {
    SerialState state;
    const char* word;
};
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
        empty = false;
        return std::nullopt;
    }
    if (ownFile)
        QDir().mkpath(QFileInfo(m_path).absolutePath());
    const QByteArray native = QFile::encodeName(m_path);
    // Not blocking on a FIFO put in its place: anything but a regular file is refused below.
    const int flags = O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | (ownFile ? O_NOFOLLOW : 0);
    const int fd = ::open(native.constData(), flags, ownFile ? 0600 : 0644);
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
    if (m_lock.error())
        m_failure = journal::systemFailure(m_lock.error(), journal.m_path);
    else
        m_failure = journal.catchUp();
}

std::optional<Failure> SerialJournal::catchUp()
{
    // Only whole lines: a line without its end was cut by a full disk and never handed anything out.
    QList<QByteArray> lines;
    if (auto failure = journal::readNewLines(m_fd, m_offset, m_path, lines))
        return failure;
    for (const QByteArray& line : lines)
        m_apply(line);
    return std::nullopt;
}

std::optional<Failure> SerialJournal::append(const QByteArray& line)
{
    return journal::appendSynced(m_fd, line, m_path);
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
    return Settle{parseSerial(parts.at(1)), *state, parts.at(3) == "1", timeOf(parts.at(4)),
                  journal::unfield(parts.at(5))};
}

void SerialJournal::enter(SerialEntry& entry, const Take& take)
{
    entry.number = take.number;
    entry.state = SerialState::Taken;
    entry.boardMayHold = false;
    entry.label.clear();
    ++entry.takes;
    entry.time = take.time;
    entry.holder = take.holder;
}

void SerialJournal::enter(SerialEntry& entry, const Settle& settle)
{
    entry.number = settle.number.value_or(entry.number);
    entry.state = settle.state;
    entry.boardMayHold = settle.boardMayHold;
    entry.label = settle.label;
    entry.time = settle.time;
}

bool SerialJournal::programGone(qint64 pid, const QString& host)
{
    // Only a program on this machine can be looked for.
    if (host != QSysInfo::machineHostName() || pid <= 0 || pid == ::getpid())
        return false;
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

} // namespace bl4410
