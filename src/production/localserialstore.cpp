#include "localserialstore.h"

#include "production/journalfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QUrl>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bl4410 {

// The journal, one line per event, appended only:
//   take NUMBER PID HOST TIME HOLDER
//   settle NUMBER|- STATE HOLD TIME LABEL
// Text fields are percent-encoded ("-" for empty); TIME is UTC in ISO form.

namespace {

constexpr char JournalHeader[] = "# bl4410 serial numbers: appended only, never edited";

using journal::field;
using journal::FileLock;
using journal::unfield;

Failure systemFailure(int error, const QString& path)
{
    return journal::systemFailure(error, path);
}

QByteArray now()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toLatin1();
}

QByteArray numberField(SerialNumber number)
{
    return serialText(number).toLatin1();
}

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

std::optional<SerialState> stateNamed(const QByteArray& word)
{
    for (const StateWord& row : StateWords) {
        if (word == row.word)
            return row.state;
    }
    return std::nullopt;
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

ServerSerialStoreMaker& serverMaker()
{
    static ServerSerialStoreMaker maker;
    return maker;
}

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
        return Failure{ENOTSUP, QStringLiteral("this program cannot reach the line database %1").arg(m_url)};
    }
    SerialTake take(const QString&) override { return {std::nullopt, false, QStringLiteral("no line database")}; }
    std::optional<Failure> settle(const SerialSettle&) override { return open(); }
    bool labelPassed(const QString&) override { return false; }
    SerialCounts counts() override { return {}; }
    QList<SerialEntry> entries() override { return {}; }
    std::optional<SerialNumber> nextNumber() override { return std::nullopt; }
    SerialNumber cutAtOpen() const override { return 0; }
    QString location() const override { return m_url; }

private:
    QString m_url;
};

} // namespace

void installServerSerialStore(ServerSerialStoreMaker maker)
{
    serverMaker() = std::move(maker);
}

std::unique_ptr<SerialStore> openSerialStore(const ProductionJob& job)
{
    if (!job.serialStore.isEmpty()) {
        if (serverMaker())
            return serverMaker()(job);
        return std::make_unique<UnreachableSerialStore>(job.serialStore);
    }
    return std::make_unique<LocalSerialStore>(job.serialStorePath(), job.serial);
}

LocalSerialStore::LocalSerialStore(QString path, std::optional<SerialSpec> serial)
    : m_path(std::move(path))
    , m_serial(std::move(serial))
{
}

LocalSerialStore::~LocalSerialStore()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::optional<Failure> LocalSerialStore::open()
{
    QMutexLocker guard(&m_mutex);
    if (m_fd >= 0)
        return std::nullopt;
    const QByteArray native = QFile::encodeName(m_path);
    const bool existed = QFileInfo::exists(m_path);
    const int fd = ::open(native.constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0)
        return systemFailure(errno, QDir::toNativeSeparators(m_path));
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return Failure{EINVAL, QStringLiteral("%1: not a regular file").arg(QDir::toNativeSeparators(m_path))};
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    m_fd = fd;
    FileLock lock(m_fd);
    if (lock.error())
        return systemFailure(lock.error(), QDir::toNativeSeparators(m_path));
    if (!existed || info.st_size == 0) {
        if (auto failure = appendSynced(JournalHeader))
            return failure;
        // The new file's name must survive a crash as much as its lines.
        const int folder = ::open(QFile::encodeName(QFileInfo(m_path).absolutePath()).constData(),
                                  O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            ::fsync(folder);
            ::close(folder);
        }
    }
    if (auto failure = catchUp())
        return failure;
    for (const auto& [number, entry] : m_entries) {
        if (entry.cut)
            ++m_cutAtOpen;
    }
    return std::nullopt;
}

std::optional<Failure> LocalSerialStore::catchUp()
{
    // Only whole lines: a line without its end was cut by a full disk and never handed anything out.
    QList<QByteArray> lines;
    if (auto failure = journal::readNewLines(m_fd, m_offset, m_path, lines))
        return failure;
    for (const QByteArray& line : lines)
        apply(line);
    return std::nullopt;
}

void LocalSerialStore::apply(const QByteArray& line)
{
    const QList<QByteArray> parts = line.split(' ');
    if (parts.value(0) == "take" && parts.size() >= 6) {
        const std::optional<SerialNumber> number = parseSerial(parts.at(1));
        if (!number)
            return;
        SerialEntry& entry = m_entries[*number];
        entry.number = *number;
        entry.state = SerialState::Taken;
        entry.boardMayHold = false;
        entry.label.clear();
        ++entry.takes;
        entry.time = QDateTime::fromString(QString::fromLatin1(parts.at(4)), Qt::ISODateWithMs);
        entry.holder = unfield(parts.at(5));
        const qint64 pid = parts.at(2).toLongLong();
        const QString host = unfield(parts.at(3));
        m_takers[*number] = {pid, host};
        entry.cut = holderGone(entry, pid, host);
    } else if (parts.value(0) == "settle" && parts.size() >= 6) {
        const QString label = unfield(parts.at(5));
        const std::optional<SerialState> state = stateNamed(parts.at(2));
        if (!state)
            return;
        if (*state == SerialState::Programmed && !label.isEmpty())
            m_passedLabels.insert(label);
        const std::optional<SerialNumber> number = parseSerial(parts.at(1));
        if (!number)
            return; // a run of a job without numbers: its label alone
        SerialEntry& entry = m_entries[*number];
        entry.number = *number;
        entry.state = *state;
        entry.boardMayHold = parts.at(3) == "1";
        entry.cut = false;
        entry.label = label;
        entry.time = QDateTime::fromString(QString::fromLatin1(parts.at(4)), Qt::ISODateWithMs);
        m_takers.erase(*number);
    }
}

bool LocalSerialStore::holderGone(const SerialEntry&, qint64 pid, const QString& host) const
{
    // Only a program on this machine can be looked for; one elsewhere is taken to be running.
    if (host != QSysInfo::machineHostName() || pid <= 0)
        return false;
    if (pid == ::getpid())
        return false;
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

bool LocalSerialStore::takerGone(SerialNumber number, const SerialEntry& entry) const
{
    const auto taker = m_takers.find(number);
    return taker != m_takers.end() && holderGone(entry, taker->second.first, taker->second.second);
}

std::optional<Failure> LocalSerialStore::appendSynced(const QByteArray& line)
{
    return journal::appendSynced(m_fd, line, m_path);
}

std::optional<SerialNumber> LocalSerialStore::candidate() const
{
    if (!m_serial)
        return std::nullopt;
    const SerialSpec& spec = *m_serial;
    if (spec.reuseFailed) {
        // The smallest failed number no board can hold goes out again before a fresh one.
        for (const auto& [number, entry] : m_entries) {
            if (entry.state == SerialState::Failed && !entry.boardMayHold)
                return number;
        }
    }
    // Fresh: the first in the range that was never handed out (a number taken under an earlier
    // range of the job stays taken).
    for (SerialNumber index = m_nextIndex; index < spec.count(); ++index) {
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
    if (m_fd < 0) {
        result.refusal = QStringLiteral("the serial store %1 is not open").arg(QDir::toNativeSeparators(m_path));
        return result;
    }
    if (!m_serial) {
        result.refusal = QStringLiteral("the job hands out no serial numbers");
        return result;
    }
    FileLock lock(m_fd);
    if (lock.error()) {
        result.refusal = systemFailure(lock.error(), QDir::toNativeSeparators(m_path)).description;
        return result;
    }
    if (const auto failure = catchUp()) {
        result.refusal = failure->description;
        return result;
    }
    const std::optional<SerialNumber> number = candidate();
    if (!number) {
        result.refusal = QStringLiteral("the serial numbers %1 to %2 are used up; nothing was sent")
                             .arg(serialText(m_serial->first), serialText(m_serial->last));
        return result;
    }
    result.reused = m_entries.count(*number) > 0;
    const QByteArray line = "take " + numberField(*number) + ' ' + QByteArray::number(::getpid()) + ' ' +
                            field(QSysInfo::machineHostName()) + ' ' + now() + ' ' + field(holder);
    if (const auto failure = appendSynced(line)) {
        result.refusal = QStringLiteral("the serial store did not take the number (%1); nothing was sent")
                             .arg(failure->description);
        return result;
    }
    // What was appended is read back on the next catch-up like every other program's lines; it
    // is applied now so this program never offers the number again meanwhile.
    struct stat info {};
    const bool caughtUp = ::fstat(m_fd, &info) == 0 && info.st_size == m_offset + line.size() + 1;
    apply(line);
    if (caughtUp)
        m_offset = info.st_size;
    if (!result.reused) {
        while (m_nextIndex < m_serial->count() && m_entries.count(m_serial->first + m_nextIndex * m_serial->step))
            ++m_nextIndex;
    }
    result.number = number;
    return result;
}

std::optional<Failure> LocalSerialStore::settle(const SerialSettle& settle)
{
    QMutexLocker guard(&m_mutex);
    if (m_fd < 0)
        return Failure{EBADF, QStringLiteral("the serial store is not open")};
    if (!settle.number && settle.label.isEmpty())
        return std::nullopt; // nothing to keep
    FileLock lock(m_fd);
    if (lock.error())
        return systemFailure(lock.error(), QDir::toNativeSeparators(m_path));
    if (const auto failure = catchUp())
        return failure;
    const QByteArray line = "settle " + (settle.number ? numberField(*settle.number) : QByteArray("-")) + ' ' +
                            QByteArray(StateWords[int(settle.state)].word) + ' ' +
                            (settle.boardMayHold ? "1" : "0") + ' ' + now() + ' ' + field(settle.label);
    if (const auto failure = appendSynced(line))
        return failure;
    return catchUp();
}

bool LocalSerialStore::labelPassed(const QString& label)
{
    QMutexLocker guard(&m_mutex);
    if (m_fd >= 0) {
        FileLock lock(m_fd);
        if (!lock.error())
            (void)catchUp();
    }
    return m_passedLabels.contains(label);
}

SerialCounts LocalSerialStore::countsHeld() const
{
    SerialCounts counts;
    for (const auto& [number, entry] : m_entries) {
        switch (entry.state) {
        case SerialState::Programmed:
            ++counts.programmed;
            break;
        case SerialState::Failed:
            ++counts.failed;
            if (!(m_serial && m_serial->reuseFailed && !entry.boardMayHold))
                ++counts.burnt;
            else
                ++counts.left;
            break;
        case SerialState::Unknown:
            ++counts.unknown;
            ++counts.burnt;
            break;
        case SerialState::Taken:
            ++counts.taken;
            if (takerGone(number, entry)) {
                ++counts.cut;
                ++counts.burnt;
            }
            break;
        }
    }
    if (m_serial) {
        SerialNumber inRange = 0;
        for (const auto& [number, entry] : m_entries) {
            if (number >= m_serial->first && number <= m_serial->last &&
                (number - m_serial->first) % m_serial->step == 0)
                ++inRange;
        }
        counts.left += m_serial->count() - inRange;
    }
    return counts;
}

SerialCounts LocalSerialStore::counts()
{
    QMutexLocker guard(&m_mutex);
    if (m_fd >= 0) {
        FileLock lock(m_fd);
        if (!lock.error())
            (void)catchUp();
    }
    return countsHeld();
}

QList<SerialEntry> LocalSerialStore::entries()
{
    QMutexLocker guard(&m_mutex);
    if (m_fd >= 0) {
        FileLock lock(m_fd);
        if (!lock.error())
            (void)catchUp();
    }
    QList<SerialEntry> list;
    for (const auto& [number, entry] : m_entries) {
        SerialEntry shown = entry;
        shown.cut = shown.state == SerialState::Taken && takerGone(number, entry);
        list << shown;
    }
    return list;
}

std::optional<SerialNumber> LocalSerialStore::nextNumber()
{
    QMutexLocker guard(&m_mutex);
    if (m_fd >= 0) {
        FileLock lock(m_fd);
        if (!lock.error())
            (void)catchUp();
    }
    return candidate();
}

} // namespace bl4410
