#pragma once

// A program of build/bin (bl4410-cli, bl4410-gang) run with a bl4410.conf of the test's own, named
// by BL4410_CONFIG: COM<n> = the test's devices, every other name a path in the test's folder where
// nothing exists, so a scan meets no device the test does not own. Nothing beside the program, in
// the developer's configuration folder or in /etc/bl4410 is read.

#include "support/clirun.h"
#include "support/isolatedports.h"
#include "support/testenvironment.h"

#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

namespace bl4410 {

struct ConfiguredProgram {
    // `more` goes first in the file (entry_guard, production_log, ...).
    explicit ConfiguredProgram(const QString& name, const QMap<int, QString>& ports = {}, const QByteArray& more = {})
        : program(QStringLiteral(BL4410_BIN_DIR "/") + name)
        , config(dir.filePath(QStringLiteral("bl4410.conf")))
    {
        QFile conf(config);
        if (!dir.isValid() || !conf.open(QIODevice::WriteOnly) ||
            conf.write(more + testports::isolatedConfLines(dir.path(), ports)) < 0)
            program.clear();
    }
    // Maps COM1, COM2, ... to `devices` in their order.
    [[nodiscard]] static QMap<int, QString> numbered(const QStringList& devices)
    {
        QMap<int, QString> ports;
        for (qsizetype i = 0; i < devices.size(); ++i)
            ports.insert(int(i) + 1, devices.at(i));
        return ports;
    }

    [[nodiscard]] QProcessEnvironment environment() const
    {
        return testEnvironmentWith(QStringLiteral("BL4410_CONFIG"), config);
    }
    // Starts the program in `process` with this configuration.
    void start(QProcess& process, const QStringList& args) const
    {
        process.setProcessEnvironment(environment());
        process.start(program, args);
    }
    [[nodiscard]] testcli::CliRun run(const QStringList& args) const
    {
        return testcli::runCli(args, program, environment());
    }

    QTemporaryDir dir;
    QString program; // empty when the configuration could not be written
    QString config;
};

} // namespace bl4410
