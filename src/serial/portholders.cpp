#include "serial/portholders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace bl4410 {

namespace {

#ifdef Q_OS_UNIX
QString processName(qint64 pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (comm.open(QIODevice::ReadOnly)) {
        const QByteArray name = comm.read(64).trimmed();
        if (!name.isEmpty())
            return QString::fromLocal8Bit(name);
    }
    return QStringLiteral("another program");
}

bool isDecimalName(const char* name)
{
    if (!*name)
        return false;
    for (const char* c = name; *c; ++c) {
        if (*c < '0' || *c > '9')
            return false;
    }
    return true;
}

// Whether one of the process's descriptors leads to `target`, the process not being the far end
// of that pseudo-terminal (`ptyIndex` >= 0: target is /dev/pts/<ptyIndex>; a simulated board or a
// serial server keeps the terminal open beside its master, and is the board, not a reader).
bool processHolds(const QByteArray& pidFolder, const QByteArray& target, int ptyIndex)
{
    const QByteArray fdFolder = pidFolder + "/fd";
    DIR* fds = ::opendir(fdFolder.constData());
    if (!fds)
        return false; // gone meanwhile, or another user's
    bool holds = false;
    bool farEnd = false;
    char link[4096];
    while (const dirent* entry = ::readdir(fds)) {
        if (!isDecimalName(entry->d_name))
            continue;
        const QByteArray path = fdFolder + '/' + entry->d_name;
        const ssize_t size = ::readlink(path.constData(), link, sizeof link);
        if (size <= 0)
            continue;
        const QByteArray leadsTo = QByteArray::fromRawData(link, size);
        if (leadsTo == target)
            holds = true;
        else if (ptyIndex >= 0 && (leadsTo == "/dev/ptmx" || leadsTo == "/dev/pts/ptmx")) {
            QFile info(QString::fromLatin1(pidFolder + "/fdinfo/" + entry->d_name));
            if (info.open(QIODevice::ReadOnly) &&
                info.readAll().contains("tty-index:\t" + QByteArray::number(ptyIndex) + '\n'))
                farEnd = true;
        }
    }
    ::closedir(fds);
    return holds && !farEnd;
}

QString lockFolder()
{
    for (const char* folder : {"/run/lock", "/var/lock"}) {
        if (::access(folder, W_OK | X_OK) == 0)
            return QString::fromLatin1(folder);
    }
    return QDir::tempPath();
}

// The locks this program holds, by key, each taken once from the system and counted here.
class LockRegistry {
public:
    struct Taken {
        bool held = false;
        std::optional<PortHolder> holder;
    };

    Taken take(const QString& key, const void* watcher)
    {
        const QMutexLocker locker(&m_mutex);
        if (auto it = m_locks.find(key); it != m_locks.end()) {
            // Two watchers of one port in this program (two windows) are kept apart like programs.
            if (watcher && it->watcher && it->watcher != watcher)
                return {false, PortHolder{::getpid(), processName(::getpid())}};
            if (watcher)
                it->watcher = watcher;
            ++it->count;
            return {true, std::nullopt};
        }
        QString fileName = key;
        fileName.replace(QLatin1Char('/'), QLatin1Char('_'));
        const QByteArray path = QFile::encodeName(lockFolder() + QStringLiteral("/bl4410-%1.lock").arg(fileName));
        bool writable = true;
        int fd = -1;
        // The holder removes the file as it lets go: a lock taken on a file removed meanwhile is
        // taken again on the file now at the path.
        for (int attempt = 0; attempt < 8; ++attempt) {
            writable = true;
            fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
            if (fd < 0 && errno == EACCES) {
                writable = false; // another user's lock file: it can still be locked
                fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
            }
            if (fd < 0)
                return {true, std::nullopt}; // no lock can be had here: nothing to keep another program out
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
                break;
            struct stat opened {};
            struct stat named {};
            if (::fstat(fd, &opened) == 0 && ::stat(path.constData(), &named) == 0 && opened.st_ino == named.st_ino &&
                opened.st_dev == named.st_dev)
                break;
            ::close(fd);
            fd = -1;
        }
        if (fd < 0)
            return {true, std::nullopt};
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            PortHolder holder;
            char text[32] = {};
            const ssize_t size = ::pread(fd, text, sizeof text - 1, 0);
            holder.pid = size > 0 ? QByteArray(text, size).trimmed().toLongLong() : 0;
            holder.name = holder.pid > 0 ? processName(holder.pid) : QStringLiteral("another program");
            ::close(fd);
            return {false, holder};
        }
        if (writable) {
            const QByteArray pid = QByteArray::number(static_cast<qlonglong>(::getpid())) + '\n';
            if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.constData(), pid.size(), 0) != pid.size()) {
                // The lock holds without the number; another program then names no holder.
            }
        }
        m_locks.insert(key, Lock{fd, 1, watcher, path});
        return {true, std::nullopt};
    }

    void release(const QString& key, const void* watcher)
    {
        const QMutexLocker locker(&m_mutex);
        auto it = m_locks.find(key);
        if (it == m_locks.end())
            return;
        if (watcher && it->watcher == watcher)
            it->watcher = nullptr;
        if (--it->count > 0)
            return;
        // Removed while still locked, so no lock file outlives its holder (names of devices made
        // anew would pile up) and a program that opened it meanwhile takes the next one.
        ::unlink(it->path.constData());
        ::close(it->fd);
        m_locks.erase(it);
    }

private:
    struct Lock {
        int fd = -1;
        int count = 0;
        const void* watcher = nullptr; // the one watcher in this program that holds it, if any
        QByteArray path;
    };
    QMutex m_mutex;
    QHash<QString, Lock> m_locks;
};

LockRegistry& lockRegistry()
{
    static LockRegistry registry;
    return registry;
}
#endif

} // namespace

QString PortHolder::text() const
{
    return pid > 0 ? QStringLiteral("%1 (%2)").arg(name).arg(pid) : name;
}

std::optional<PortHolder> otherProcessHolding([[maybe_unused]] const QString& devicePath)
{
#ifdef Q_OS_LINUX
    const QString device = QFileInfo(devicePath).canonicalFilePath();
    if (device.isEmpty())
        return std::nullopt;
    const QByteArray target = QFile::encodeName(device);
    int ptyIndex = -1;
    if (target.startsWith("/dev/pts/")) {
        bool number = false;
        ptyIndex = target.mid(9).toInt(&number);
        if (!number)
            ptyIndex = -1;
    }
    const qint64 self = ::getpid();
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return std::nullopt;
    std::optional<PortHolder> found;
    while (const dirent* entry = ::readdir(proc)) {
        if (!isDecimalName(entry->d_name))
            continue;
        const qint64 pid = QByteArray(entry->d_name).toLongLong();
        if (pid == self)
            continue;
        if (processHolds(QByteArrayLiteral("/proc/") + entry->d_name, target, ptyIndex)) {
            found = PortHolder{pid, processName(pid)};
            break;
        }
    }
    ::closedir(proc);
    return found;
#else
    return std::nullopt;
#endif
}

QStringList PortLock::keysOf(const QString& devicePath)
{
    QStringList keys{QDir::cleanPath(devicePath)};
    const QString device = QFileInfo(devicePath).canonicalFilePath();
    struct stat node {};
    if (device.isEmpty() || ::stat(QFile::encodeName(device).constData(), &node) != 0)
        return keys;
    // The device node as made: a name given again to another device (a pseudo-terminal's number
    // reused, an adapter plugged in anew) is another lock, so a lock left on the old one for a
    // moment never keeps a program from the new one.
    keys << QStringLiteral("%1@%2.%3")
                .arg(device)
                .arg(qlonglong(node.st_ctim.tv_sec))
                .arg(qlonglong(node.st_ctim.tv_nsec));
    return keys;
}

PortLock::PortLock(QString key, const void* watcher)
    : m_key(std::move(key))
    , m_watcher(watcher)
{
#ifdef Q_OS_UNIX
    const LockRegistry::Taken taken = lockRegistry().take(m_key, m_watcher);
    m_held = taken.held;
    m_holder = taken.holder;
#else
    m_held = true;
#endif
}

PortLock::~PortLock()
{
#ifdef Q_OS_UNIX
    if (m_held)
        lockRegistry().release(m_key, m_watcher);
#endif
}

} // namespace bl4410
