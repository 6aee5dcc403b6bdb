#pragma once

// Debian's MQTT broker, mosquitto, in the foreground for a test: 127.0.0.1 on a free port, one
// user with a password, sessions and retained messages kept on its disk across a stop and a
// start (as a broker that is restarted keeps them). stop() is a broker shut down, kill() one that
// dies; start() again brings it back on the same port. Header-only; Qt Core and Qt Network.

#include "support/processend.h"
#include "support/realcomponent.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <unistd.h>

namespace bl4410 {

class MosquittoBroker {
public:
    MosquittoBroker() { m_process.setProcessChannelMode(QProcess::MergedChannels); }
    ~MosquittoBroker() { stop(); }
    MosquittoBroker(const MosquittoBroker&) = delete;
    MosquittoBroker& operator=(const MosquittoBroker&) = delete;

    static constexpr char User[] = "station";
    static constexpr char Password[] = "s3cret pass";

    // Writes the configuration and the password file, starts the broker and waits (up to 10 s)
    // until it accepts; false with problem() when it does not.
    [[nodiscard]] bool start()
    {
        const QString program = findComponent(Component::Mosquitto);
        if (program.isEmpty()) {
            m_problem = missingComponent(Component::Mosquitto);
            return false;
        }
        if (m_port == 0) {
            QTcpServer probe;
            if (!probe.listen(QHostAddress::LocalHost, 0)) {
                m_problem = QStringLiteral("no free port");
                return false;
            }
            m_port = probe.serverPort();
            const QString passwords = m_dir.filePath(QStringLiteral("passwords"));
            QProcess passwd;
            passwd.start(QStringLiteral("mosquitto_passwd"), {QStringLiteral("-b"), QStringLiteral("-c"), passwords,
                                                              QLatin1String(User), QLatin1String(Password)});
            if (!passwd.waitForFinished(10000) || passwd.exitCode() != 0) {
                m_problem = QStringLiteral("mosquitto_passwd failed: %1")
                                .arg(QString::fromLocal8Bit(passwd.readAllStandardError()));
                return false;
            }
            QString config = QStringLiteral("listener %1 127.0.0.1\n"
                                            "allow_anonymous false\n"
                                            "password_file %2\n"
                                            "persistence true\n"
                                            "persistence_location %3/\n"
                                            "log_dest stderr\n")
                                 .arg(m_port)
                                 .arg(passwords, m_dir.path());
            // As root it would change to the mosquitto user, who may not read the test's folder.
            if (::geteuid() == 0)
                config += QStringLiteral("user root\n");
            QFile file(m_dir.filePath(QStringLiteral("mosquitto.conf")));
            if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) < 0) {
                m_problem = QStringLiteral("cannot write %1").arg(file.fileName());
                return false;
            }
        }
        m_process.start(program, {QStringLiteral("-c"), m_dir.filePath(QStringLiteral("mosquitto.conf"))});
        if (!m_process.waitForStarted(10000)) {
            m_problem = QStringLiteral("mosquitto does not start: %1").arg(m_process.errorString());
            return false;
        }
        QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, m_port);
            if (socket.waitForConnected(1000)) {
                socket.abort();
                return true;
            }
            QThread::msleep(20);
        }
        m_problem = QStringLiteral("mosquitto does not listen on 127.0.0.1:%1: %2")
                        .arg(m_port)
                        .arg(QString::fromLocal8Bit(m_process.readAll()));
        return false;
    }

    // SIGTERM: the broker saves its sessions and ends.
    void stop() { terminateAndWait(m_process); }

    [[nodiscard]] quint16 port() const { return m_port; }
    [[nodiscard]] const QString& problem() const { return m_problem; }
    [[nodiscard]] QString log() { return QString::fromLocal8Bit(m_process.readAll()); }
    // A credentials file as bl4410.conf's record_mqtt_credentials names it.
    [[nodiscard]] QString credentialsFile()
    {
        const QString path = m_dir.filePath(QStringLiteral("station.credentials"));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray("username = ") + User + "\npassword = " + Password + '\n');
        return path;
    }

private:
    QTemporaryDir m_dir;
    quint16 m_port = 0;
    QProcess m_process;
    QString m_problem;
};

} // namespace bl4410
