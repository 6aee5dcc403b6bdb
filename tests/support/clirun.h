#pragma once

// Runs bl4410-cli as a child process and keeps what it said, for the command-line tests.

#include "support/testenvironment.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace bl4410::testcli {

struct CliRun {
    int exitCode = -1;
    QString out;
    QString err;
};

inline QString cliProgram()
{
    return QStringLiteral(BL4410_BIN_DIR "/bl4410-cli");
}

// Runs `program` in the test environment (support/testenvironment.h) made from `environment`.
inline CliRun runCli(const QStringList& args, const QString& program = cliProgram(),
                     const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(testEnvironment(environment));
    process.start(program, args);
    CliRun run;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        run.err = QStringLiteral("bl4410-cli did not finish");
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

inline QString describe(const CliRun& run)
{
    return QStringLiteral("exit %1\n--- stdout\n%2--- stderr\n%3").arg(run.exitCode).arg(run.out, run.err);
}

} // namespace bl4410::testcli
