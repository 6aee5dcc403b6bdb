#pragma once

// Runs a program as a child of its own and measures it: wall time, processor time and peak
// resident size, which wait4() reports for that child alone. For benchmarks. Header-only, Qt Core
// only, POSIX.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

namespace bl4410 {

struct MeasuredRun {
    int exitCode = -1; // -1: ended by a signal
    double wallSeconds = 0;
    double cpuSeconds = 0; // user and system
    long peakKiB = 0;
};

// Standard output goes to `outPath`, standard error nowhere.
[[nodiscard]] inline MeasuredRun runMeasured(const QString& program, const QStringList& args,
                                             const QString& outPath = QStringLiteral("/dev/null"))
{
    QList<QByteArray> storage{QFile::encodeName(program)};
    for (const QString& arg : args)
        storage << QFile::encodeName(arg);
    std::vector<char*> argv;
    for (QByteArray& arg : storage)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray out = QFile::encodeName(outPath);
    posix_spawn_file_actions_addopen(&actions, 1, out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

    MeasuredRun run;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv.front(), &actions, nullptr, argv.data(), environ) != 0)
        qFatal("cannot start %s", argv.front());
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    run.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.peakKiB = usage.ru_maxrss;
    run.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return run;
}

} // namespace bl4410
