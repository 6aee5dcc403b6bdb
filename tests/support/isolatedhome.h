#pragma once

// For a benchmark: HOME, the per-user folders (XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME,
// XDG_STATE_HOME) and BL4410_CONFIG pointed into a temporary folder of its own before anything reads
// them, so a run reads and writes nothing of the user's (window places, settings, configuration)
// and every program it starts inherits the same. The configuration there maps every port name to
// a path in that folder where nothing exists, plus the ports the benchmark maps itself. Make it
// first in main(), before the application object, and keep it for the whole run.

#include "support/isolatedports.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace bl4410 {

class IsolatedHome {
public:
    IsolatedHome()
    {
        if (!m_dir.isValid()) {
            std::fprintf(stderr, "cannot make a temporary folder for the benchmark's home\n");
            std::exit(1);
        }
        const QByteArray home = QFile::encodeName(m_dir.path());
        qputenv("HOME", home);
        qputenv("XDG_CONFIG_HOME", home + "/.config");
        qputenv("XDG_DATA_HOME", home + "/.local/share");
        qputenv("XDG_CACHE_HOME", home + "/.cache");
        qputenv("XDG_STATE_HOME", home + "/.local/state");
        qputenv("BL4410_CONFIG", QFile::encodeName(configPath()));
        mapPorts({});
    }

    // Rewrites the configuration: `ports` mapped, every other name to nothing.
    void mapPorts(const QMap<int, QString>& ports) const
    {
        QFile conf(configPath());
        if (!conf.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            conf.write(testports::isolatedConfLines(m_dir.path(), ports)) < 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(configPath()));
            std::exit(1);
        }
    }

    [[nodiscard]] QString path() const { return m_dir.path(); }
    [[nodiscard]] QString configPath() const { return m_dir.filePath(QStringLiteral("bl4410.conf")); }

private:
    QTemporaryDir m_dir;
};

} // namespace bl4410
