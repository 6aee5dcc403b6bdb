#pragma once

// Runs Debian's ser2net in the foreground for a test or a benchmark: one connection on 127.0.0.1
// and a free TCP port, in front of one device (a simulated board's pseudo-terminal), with a
// configuration the object writes itself. Header-only; Qt Core and Qt Network.
//
//     bl4410::Ser2net server(sim.devicePath(), bl4410::Ser2net::Rfc2217, "9600n82");
//     QVERIFY2(server.start(), qPrintable(server.problem()));
//     ... "rfc2217://" + server.hostPort() ...
//
// The destructor stops it with SIGTERM and waits for it.

#include "support/processend.h"
#include "support/realcomponent.h"
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

namespace bl4410 {

class Ser2net {
public:
    enum Accepter { Rfc2217, RawTcp };

    Ser2net(QString device, Accepter accepter, QString lineSettings = QStringLiteral("115200n81"))
        : m_device(std::move(device))
        , m_accepter(accepter)
        , m_lineSettings(std::move(lineSettings))
    {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
    }
    ~Ser2net() { stop(); }
    Ser2net(const Ser2net&) = delete;
    Ser2net& operator=(const Ser2net&) = delete;

    [[nodiscard]] static QString program() { return findComponent(Component::Ser2net); }

    // A TCP port nobody listens on right now (bound to port 0 and let go).
    [[nodiscard]] static quint16 freePort()
    {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0))
            return 0;
        return probe.serverPort();
    }

    // Writes the configuration, starts ser2net and waits (up to 10 s) until it accepts.
    [[nodiscard]] bool start()
    {
        if (program().isEmpty()) {
            m_problem = missingComponent(Component::Ser2net);
            return false;
        }
        m_port = freePort();
        const QString accepter =
            m_accepter == Rfc2217 ? QStringLiteral("telnet(rfc2217),tcp(nodelay)") : QStringLiteral("tcp(nodelay)");
        // chardelay off: by default ser2net holds every answer back for a few character times.
        const QString config = QStringLiteral("connection: &board\n"
                                              "  accepter: %1,127.0.0.1,%2\n"
                                              "  connector: serialdev,%3,%4,local\n"
                                              "  options:\n"
                                              "    chardelay: false\n")
                                   .arg(accepter)
                                   .arg(m_port)
                                   .arg(m_device, m_lineSettings);
        QFile file(m_dir.filePath(QStringLiteral("ser2net.yaml")));
        if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) < 0) {
            m_problem = QStringLiteral("cannot write %1").arg(file.fileName());
            return false;
        }
        file.close();
        m_process.start(program(), {QStringLiteral("-n"), QStringLiteral("-d"), QStringLiteral("-u"),
                                    QStringLiteral("-c"), file.fileName()});
        if (!m_process.waitForStarted(10000)) {
            m_problem = QStringLiteral("ser2net does not start: %1").arg(m_process.errorString());
            return false;
        }
        // Listening is the only sign it is ready; a connection made to see it is closed at once,
        // before ser2net has opened the device for it.
        QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, m_port);
            if (socket.waitForConnected(1000)) {
                socket.abort();
                // ser2net closes the device of a connection that ended; let it finish first.
                QThread::msleep(100);
                return true;
            }
            QThread::msleep(20);
        }
        m_problem = QStringLiteral("ser2net does not listen on %1: %2")
                        .arg(hostPort(), QString::fromLocal8Bit(m_process.readAll()));
        return false;
    }

    // SIGTERM, as a server that is shut down; kill() is a server that dies.
    void stop() { terminateAndWait(m_process); }
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    [[nodiscard]] quint16 port() const { return m_port; }
    [[nodiscard]] QString hostPort() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }
    // rfc2217://127.0.0.1:PORT or tcp://127.0.0.1:PORT, as the accepter serves it.
    [[nodiscard]] QString url() const
    {
        return (m_accepter == Rfc2217 ? QStringLiteral("rfc2217://") : QStringLiteral("tcp://")) + hostPort();
    }
    [[nodiscard]] const QString& problem() const { return m_problem; }

private:
    QTemporaryDir m_dir;
    QString m_device;
    Accepter m_accepter;
    QString m_lineSettings;
    quint16 m_port = 0;
    QProcess m_process;
    QString m_problem;
};

} // namespace bl4410
