/*
 * Drives PostgreSQL's command-line tools as child processes and reports trouble as text: the steps
 * that can fail return an empty string on success and the reason otherwise. create() fills in the
 * program folder, cluster folder and port that the other methods build their arguments from, so it
 * comes first. Commands go through run(), which picks the user; pg_ctl calls pass through pgctl()
 * on the way. The test's own SQL uses the Unix socket in the cluster folder, while url() gives
 * clients the TCP address.
 */
#pragma once

// A throw-away PostgreSQL cluster of the test's own: initdb and pg_ctl (as the postgres user when
// the test runs as root, since the server refuses root) in a temporary folder, on a free port of
// 127.0.0.1. Stopping and starting it again is a server going away and coming back. Missing
// programs fail the test naming the Debian package.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTemporaryDir>

#include <pwd.h>
#include <unistd.h>

namespace bl4410::test {

class PostgresCluster {
public:
    PostgresCluster() = default;
    // A copy would share the folder, and the first destructor to run would stop the server and
    // delete the data under the other.
    PostgresCluster(const PostgresCluster&) = delete;
    PostgresCluster& operator=(const PostgresCluster&) = delete;
    ~PostgresCluster()
    {
        // An empty m_dir means create() got no folder, so there is nothing to undo. Otherwise the
        // stop comes before the removal, because pg_ctl finds the server through the data folder.
        // Immediate mode skips the orderly shutdown, as the data is thrown away; the result is
        // ignored since the server may already be stopped.
        if (!m_dir.isEmpty()) {
            (void)pgctl({QStringLiteral("-m"), QStringLiteral("immediate"), QStringLiteral("stop")});
            QDir(m_dir).removeRecursively();
        }
    }

    // Empty, or why the cluster could not be made.
    QString create()
    {
        m_bin = binFolder();
        if (m_bin.isEmpty())
            return QStringLiteral("PostgreSQL's server programs (initdb, pg_ctl) are missing: install Debian's "
                                  "postgresql package (scripts/install-deps.sh)");
        char pattern[] = "/tmp/bl4410-pg.XXXXXX";
        if (!::mkdtemp(pattern))
            return QStringLiteral("no temporary folder");
        // Set before the steps that can still fail, so the destructor removes the folder after a
        // failed create() too.
        m_dir = QString::fromLocal8Bit(pattern);
        if (::geteuid() == 0) {
            const passwd* user = ::getpwnam("postgres");
            if (!user)
                return QStringLiteral("no postgres user: install Debian's postgresql package");
            // mkdtemp() makes the folder accessible to its owner alone, so as root it must change
            // hands before initdb runs as postgres.
            if (::chown(pattern, user->pw_uid, user->pw_gid) != 0)
                return QStringLiteral("cannot give %1 to the postgres user").arg(m_dir);
        }
        // Chosen once and reused by each start(), so a url() handed out earlier still holds after
        // a restart.
        m_port = freePort();
        QString output;
        if (!run(m_bin + QStringLiteral("/initdb"),
                 {QStringLiteral("-D"), dataDir(), QStringLiteral("-A"), QStringLiteral("trust"), QStringLiteral("-U"),
                  QStringLiteral("postgres"), QStringLiteral("--no-sync")},
                 &output))
            return QStringLiteral("initdb failed: %1").arg(output);
        return start();
    }

    // The cluster with one empty database (the line's: `line`); empty, or why not.
    QString createWithDatabase(const QString& database = QStringLiteral("line"))
    {
        if (QString failure = create(); !failure.isEmpty())
            return failure;
        // Runs in the default postgres database, as the new one doesn't exist yet. The name goes
        // in unquoted, so PostgreSQL folds capitals to lower case.
        return psql(QStringLiteral("CREATE DATABASE ") + database);
    }

    QString start()
    {
        QString output;
        // -k puts the socket in the cluster folder, where psql() looks for it; -w returns once the
        // server is ready, and -l sends its output to a file instead of the pipe run() reads.
        if (!pgctl({QStringLiteral("-o"),
                    QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off").arg(m_port).arg(m_dir),
                    QStringLiteral("-l"), m_dir + QStringLiteral("/log"), QStringLiteral("-w"),
                    QStringLiteral("start")},
                   &output))
            return QStringLiteral("pg_ctl start failed: %1").arg(output);
        return {};
    }
    QString stop()
    {
        QString output;
        // Fast mode disconnects clients instead of waiting for them to leave. The data folder
        // stays, so start() brings back the same databases.
        if (!pgctl({QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("-w"), QStringLiteral("stop")},
                   &output))
            return QStringLiteral("pg_ctl stop failed: %1").arg(output);
        return {};
    }

    // Runs SQL through psql over the cluster's socket as postgres; empty on success.
    QString psql(const QString& sql, const QString& database = QStringLiteral("postgres"), QString* out = nullptr)
    {
        QString output;
        const QString psqlPath =
            QFile::exists(m_bin + QStringLiteral("/psql")) ? m_bin + QStringLiteral("/psql") : QStringLiteral("psql");
        // -A and -t leave bare values: SELECT 1+1 puts "2" in `out`. The host is a path, which
        // makes psql use the socket there.
        const bool ok = run(psqlPath,
                            {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"), QStringLiteral("-t"),
                             QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"), m_dir,
                             QStringLiteral("-p"), QString::number(m_port), QStringLiteral("-U"),
                             QStringLiteral("postgres"), QStringLiteral("-d"), database, QStringLiteral("-c"), sql},
                            &output);
        if (out)
            *out = output.trimmed();
        if (ok)
            return {};
        // A failure without output still needs a text, because an empty result means success.
        return output.isEmpty() ? QStringLiteral("psql did not finish: %1").arg(sql.left(80)) : output;
    }

    // The password now counts on TCP for every user (the socket stays trusted for the test's own psql).
    QString requirePasswords()
    {
        QFile hba(dataDir() + QStringLiteral("/pg_hba.conf"));
        if (!hba.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return QStringLiteral("pg_hba.conf cannot be written");
        hba.write("local all all trust\nhost all all 127.0.0.1/32 scram-sha-256\n");
        // Closing flushes the new rules to disk before the server is told to reread them.
        hba.close();
        return psql(QStringLiteral("SELECT pg_reload_conf()"));
    }

    [[nodiscard]] QString url(const QString& database = QStringLiteral("line")) const
    {
        // Carries no user or password; the client has to supply them.
        return QStringLiteral("postgresql://127.0.0.1:%1/%2").arg(m_port).arg(database);
    }
    [[nodiscard]] int port() const { return m_port; }
    [[nodiscard]] const QString& folder() const { return m_dir; }

private:
    [[nodiscard]] QString dataDir() const { return m_dir + QStringLiteral("/data"); }

    static QString binFolder()
    {
        // Reversed name order tries 17 before 15; a folder lacking either program is passed over.
        const QStringList versions = QDir(QStringLiteral("/usr/lib/postgresql"))
                                         .entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::Reversed);
        for (const QString& version : versions) {
            const QString bin = QStringLiteral("/usr/lib/postgresql/%1/bin").arg(version);
            if (QFile::exists(bin + QStringLiteral("/initdb")) && QFile::exists(bin + QStringLiteral("/pg_ctl")))
                return bin;
        }
        return {};
    }

    static int freePort()
    {
        QTcpServer probe;
        // Port 0 lets the system pick a free one; the probe releases it on return so the server
        // can bind it.
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }

    bool pgctl(const QStringList& args, QString* output = nullptr)
    {
        return run(m_bin + QStringLiteral("/pg_ctl"), QStringList{QStringLiteral("-D"), dataDir()} + args, output);
    }

    bool run(const QString& program, const QStringList& args, QString* output)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        // The test's current folder may be closed to the postgres user; the cluster folder is not.
        process.setWorkingDirectory(m_dir);
        if (::geteuid() == 0)
            process.start(QStringLiteral("runuser"),
                          QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"), program} +
                              args);
        else
            process.start(program, args);
        // After two minutes the call counts as failed, and the output read so far is still handed
        // over.
        const bool finished = process.waitForFinished(120000);
        if (output)
            *output = QString::fromLocal8Bit(process.readAll());
        return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    QString m_bin;
    QString m_dir;
    int m_port = 0;
};

} // namespace bl4410::test
