#pragma once

// The far end of a serial line for tests: a pseudo-terminal pair in raw mode. The code under test
// opens slavePath() (or linkPath()); the test talks through the master. Header-only; link with
// util for openpty().
//
//     bl4410::PtyPeer peer;
//     QVERIFY2(peer.isValid(), qPrintable(peer.problem()));
//     QVERIFY(peer.writeMaster("!Bb\r"));
//     QCOMPARE(peer.readMaster(4), QByteArray("$E\r"));
//
// The slave descriptor stays open for the peer's life: without it, reading the master fails with
// EIO as soon as the client closes its side.

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace bl4410 {

class PtyPeer {
public:
    PtyPeer()
    {
        char name[256] = {};
        if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0) {
            m_problem = QStringLiteral("openpty failed: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            m_master = m_slave = -1;
            return;
        }
        termios raw{};
        ::tcgetattr(m_slave, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(m_slave, TCSANOW, &raw);
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
        m_slavePath = QFile::decodeName(name);
    }
    ~PtyPeer()
    {
        closeMaster();
        if (m_slave >= 0)
            ::close(m_slave);
    }
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;

    [[nodiscard]] bool isValid() const { return m_master >= 0 && m_slave >= 0; }
    [[nodiscard]] QString problem() const { return m_problem; }
    [[nodiscard]] QString slavePath() const { return m_slavePath; }

    // A symlink to the slave inside the peer's own temporary directory, made on first use.
    [[nodiscard]] QString linkPath()
    {
        if (m_linkPath.isEmpty() && m_dir.isValid()) {
            const QString link = m_dir.filePath(QStringLiteral("port"));
            if (QFile::link(m_slavePath, link))
                m_linkPath = link;
        }
        return m_linkPath;
    }

    // Writes all of data to the master, waiting (with events processed) while the line is full.
    [[nodiscard]] bool writeMaster(const QByteArray& data, int timeoutMs = 10000)
    {
        QDeadlineTimer deadline(timeoutMs);
        qsizetype done = 0;
        while (done < data.size()) {
            const ssize_t n = ::write(m_master, data.constData() + done, static_cast<size_t>(data.size() - done));
            if (n > 0) {
                done += n;
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            if (deadline.hasExpired())
                return false;
            pollMaster(POLLOUT, 10);
            QCoreApplication::processEvents();
        }
        return true;
    }

    // Reads from the master until `count` bytes have arrived or the time is up; returns what came.
    // Events are processed meanwhile, so a QSerialPort in this thread gets its data out.
    [[nodiscard]] QByteArray readMaster(qsizetype count, int timeoutMs = 10000)
    {
        QByteArray data;
        QDeadlineTimer deadline(timeoutMs);
        while (data.size() < count && !deadline.hasExpired()) {
            QCoreApplication::processEvents();
            if (!pollMaster(POLLIN, 10))
                continue;
            char buffer[4096];
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n > 0)
                data.append(buffer, n);
        }
        return data;
    }

    // Whatever arrives within the given time, for checking that nothing more was sent.
    [[nodiscard]] QByteArray drainMaster(int forMs) { return readMaster(std::numeric_limits<qsizetype>::max(), forMs); }

    // Bytes the master has written that wait, unread, in the slave's input queue: what a port
    // opened on the slave would find there.
    [[nodiscard]] int slaveInputPending() const
    {
        int pending = 0;
        return ::ioctl(m_slave, FIONREAD, &pending) == 0 ? pending : -1;
    }

    // The far end goes away, as when a simulator exits or an adapter's board side is pulled.
    void closeMaster()
    {
        if (m_master >= 0) {
            ::close(m_master);
            m_master = -1;
        }
    }

private:
    bool pollMaster(short events, int timeoutMs)
    {
        pollfd fd{m_master, events, 0};
        return ::poll(&fd, 1, timeoutMs) > 0 && (fd.revents & events);
    }

    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
    QString m_linkPath;
    QString m_problem;
    QTemporaryDir m_dir;
};

} // namespace bl4410
