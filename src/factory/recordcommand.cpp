/*
 * Runs a program for one record and turns the way it ended into a Delivery. deliver() sets up a
 * socket for its input and a pipe for its errors, spawns it, then serves both from one poll()
 * loop, since handling them in turn could leave each side waiting for the other. The loop ends
 * when the program is reaped, when the limit passes or when cancel() has set the flag. The exit
 * status decides; the error text only explains.
 */
#include "recordcommand.h"

#include "factory/recordfacts.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace bl4410 {

namespace {

constexpr qsizetype KeptErrorBytes = 500;
// The longest wait in one round, so a cancel or the passed limit is seen within about 50 ms.
constexpr int PollMs = 50;

using Clock = std::chrono::steady_clock;

// Closes its descriptor on every way out of deliver(), the early returns included. A copy would
// close the same number twice, so it must not be copied.
struct Fd {
    int fd = -1;
    ~Fd() { reset(); }
    void reset()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

// The program's environment: ours, less any BL4410_* of our own, with the record's facts.
std::vector<QByteArray> environmentFor(const RecordFacts& facts)
{
    // Inherited BL4410_* entries are dropped so the child cannot see a stale value beside the one
    // set for this record.
    std::vector<QByteArray> env;
    for (char** entry = environ; entry && *entry; ++entry) {
        if (qstrncmp(*entry, "BL4410_", 7) != 0)
            env.emplace_back(*entry);
    }
    const std::pair<const char*, QString> facts8[] = {
        {"BL4410_RECORD_ID", facts.id},
        {"BL4410_RESULT", facts.result},
        {"BL4410_PASSED", facts.passed ? QStringLiteral("1") : QStringLiteral("0")},
        {"BL4410_SERIAL", facts.serial},
        {"BL4410_LABEL", facts.label},
        {"BL4410_STATION", facts.station},
        {"BL4410_PLACE", facts.place},
        {"BL4410_JOB", facts.job},
    };
    // An environment entry ends at its first NUL, so one inside a value becomes a space and the
    // rest is kept. A text fact the record lacks is still set, to an empty value.
    for (const auto& [name, value] : facts8)
        env.push_back(QByteArray(name) + '=' + value.toUtf8().replace('\0', ' '));
    return env;
}

} // namespace

RecordCommand::RecordCommand(QString program, std::chrono::milliseconds limit)
    : m_program(std::move(program))
    , m_limit(limit)
{
}

RecordCommand::Delivery RecordCommand::deliver(const QByteArray& record)
{
    const QString shown = QDir::toNativeSeparators(m_program);
    const RecordFacts facts = RecordFacts::of(record);
    // stdin is a socket, so a program that never reads it costs us EPIPE, never SIGPIPE.
    int input[2] = {-1, -1};
    int errors[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0)
        return {false,
                QStringLiteral("%1 was not started: %2").arg(shown, QString::fromLocal8Bit(std::strerror(errno)))};
    Fd ourInput{input[0]}, theirInput{input[1]};
    if (::pipe2(errors, O_CLOEXEC) != 0)
        return {false,
                QStringLiteral("%1 was not started: %2").arg(shown, QString::fromLocal8Bit(std::strerror(errno)))};
    Fd ourErrors{errors[0]}, theirErrors{errors[1]};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, theirInput.fd, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, theirErrors.fd, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Group 0 means a new group whose number is the child's own pid; the kill of -pid below relies
    // on that.
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    // Ignored signals stay ignored across exec, so these are put back to their defaults for the
    // child, whatever this process does with them.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const QByteArray program = QFile::encodeName(m_program);
    std::vector<QByteArray> env = environmentFor(facts);
    std::vector<char*> envp;
    // The pointers in envp lead into env's buffers, so env must stay unchanged until the spawn is
    // done.
    for (QByteArray& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program.constData()), nullptr};
    pid_t pid = -1;
    // posix_spawn() returns the error number instead of setting errno, and takes the path as it
    // is, with no search of PATH.
    const int spawned = ::posix_spawn(&pid, program.constData(), &actions, &attributes, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0)
        return {false,
                QStringLiteral("%1 was not started: %2").arg(shown, QString::fromLocal8Bit(std::strerror(spawned)))};
    // The child has its own copies now. If ours stayed open, the error pipe would never reach its
    // end and a closed reader would not show on the input socket.
    theirInput.reset();
    theirErrors.reset();
    ::fcntl(ourInput.fd, F_SETFL, O_NONBLOCK);
    ::fcntl(ourErrors.fd, F_SETFL, O_NONBLOCK);

    // Readable when the program has ended, so its end is seen at once, not at the next poll.
    const Fd ended{int(::syscall(SYS_pidfd_open, pid, 0))};
    const QByteArray content = record + '\n';
    qsizetype sent = 0;
    QByteArray firstError;
    bool errorLineDone = false;
    int status = 0;
    bool done = false;
    bool timedOut = false;
    const Clock::time_point deadline = Clock::now() + m_limit;
    while (!done) {
        // Killing the whole group also takes children the program left in it; the blocking
        // waitpid() then reaps the program, so no zombie stays.
        if (Clock::now() >= deadline || m_cancelled) {
            timedOut = true;
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        // A descriptor of -1 is left out by poll().
        pollfd fds[3] = {{ourErrors.fd, POLLIN, 0}, {ourInput.fd, POLLOUT, 0}, {ended.fd, POLLIN, 0}};
        ::poll(fds, 3, PollMs);
        if (ourInput.fd >= 0 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t n =
                ::send(ourInput.fd, content.constData() + sent, size_t(content.size() - sent), MSG_NOSIGNAL);
            if (n > 0)
                sent += n;
            // Closing gives the program its end of input. A short send leaves the rest for the
            // next round, and EAGAIN or EINTR changes nothing.
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || sent == content.size())
                ourInput.reset(); // the end of its input; a program that stopped reading takes what it took
        }
        if (ourErrors.fd >= 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            char buffer[4096];
            const ssize_t n = ::read(ourErrors.fd, buffer, sizeof buffer);
            // At the end of the pipe the descriptor is closed, since its POLLHUP would otherwise
            // make each poll() return at once. After the first line is complete, reading goes on
            // and the bytes are dropped, so the program does not stall on a full pipe.
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                ourErrors.reset();
            } else if (n > 0 && !errorLineDone) {
                firstError.append(buffer, n);
                const qsizetype end = firstError.indexOf('\n');
                if (end >= 0 || firstError.size() >= KeptErrorBytes) {
                    firstError.truncate(end >= 0 ? std::min(end, KeptErrorBytes) : KeptErrorBytes);
                    errorLineDone = true;
                }
            }
        }
        done = ::waitpid(pid, &status, WNOHANG) == pid;
    }
    // Its first error line may still be in the pipe when it ended.
    while (!errorLineDone && ourErrors.fd >= 0 && firstError.size() < KeptErrorBytes) {
        char buffer[4096];
        const ssize_t n = ::read(ourErrors.fd, buffer, sizeof buffer);
        // The descriptor does not block, so a child of the program that still holds the pipe open
        // cannot hang this loop: read() fails and the loop ends.
        if (n <= 0)
            break;
        firstError.append(buffer, n);
        errorLineDone = firstError.contains('\n');
    }
    if (const qsizetype end = firstError.indexOf('\n'); end >= 0)
        firstError.truncate(end);
    firstError.truncate(KeptErrorBytes);
    const QString error = QString::fromUtf8(firstError).trimmed();
    const QString said = error.isEmpty() ? QString() : QStringLiteral(": %1").arg(error);
    if (timedOut) {
        return {false, m_cancelled ? QStringLiteral("%1 was ended as the program closed").arg(shown)
                                   : QStringLiteral("%1 did not end within %2 s, so it was killed%3")
                                         .arg(shown)
                                         .arg(double(m_limit.count()) / 1000.0)
                                         .arg(said)};
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return {true, {}};
    if (WIFSIGNALED(status))
        return {false, QStringLiteral("%1 was killed by signal %2%3").arg(shown).arg(WTERMSIG(status)).arg(said)};
    return {false, QStringLiteral("%1 ended with exit status %2%3").arg(shown).arg(WEXITSTATUS(status)).arg(said)};
}

} // namespace bl4410
