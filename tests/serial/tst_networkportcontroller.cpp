// The network port controller against a server played by the test on 127.0.0.1: the COM-PORT
// option refused or never acknowledged, Telnet commands and 0xFF inside the board's data, raw
// bytes over tcp://, a connection refused and a server that goes away under an open port.

#include "serial/networkportcontroller.h"
#include "support/telnetbytes.h"

#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <cerrno>
#include <functional>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace bl4410;
using namespace bl4410::telnet;

namespace {

// What a serial server that takes the option sends at once: DO COM-PORT and the four
// acknowledgements (the session counts them once its own requests have gone out).
QByteArray acceptingServer()
{
    QByteArray reply = bytes({IAC, WILL, 3, IAC, DO, 0, IAC, WILL, 0, IAC, DO, ComPort});
    reply += bytes({IAC, SB, ComPort, char(101), 0, 1, char(0xC2), 0, IAC, SE});
    reply += bytes({IAC, SB, ComPort, char(102), 8, IAC, SE});
    reply += bytes({IAC, SB, ComPort, char(103), 1, IAC, SE});
    reply += bytes({IAC, SB, ComPort, char(104), 1, IAC, SE});
    return reply;
}

// One connection's server, scripted by the test: what it sends on connecting, and how it
// answers what it has received so far.
class ScriptedServer : public QObject {
public:
    std::function<void(QTcpSocket&)> onConnect = [](QTcpSocket&) {};
    std::function<void(QTcpSocket&, const QByteArray& received)> onData = [](QTcpSocket&, const QByteArray&) {};

    bool listen()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            m_client = m_server.nextPendingConnection();
            connect(m_client, &QTcpSocket::readyRead, this, [this] {
                received += m_client->readAll();
                onData(*m_client, received);
            });
            onConnect(*m_client);
        });
        return m_server.listen(QHostAddress::LocalHost, 0);
    }
    [[nodiscard]] QString url(const char* scheme) const
    {
        return QStringLiteral("%1://127.0.0.1:%2").arg(QLatin1String(scheme)).arg(m_server.serverPort());
    }
    [[nodiscard]] QString hostPort() const { return QStringLiteral("127.0.0.1:%1").arg(m_server.serverPort()); }
    [[nodiscard]] QTcpSocket* client() const { return m_client; }

    QByteArray received;

private:
    QTcpServer m_server;
    QTcpSocket* m_client = nullptr;
};

} // namespace

class NetworkPortControllerTest : public QObject {
    Q_OBJECT

private slots:
    void comPortNotTaken_data();
    void comPortNotTaken();
    void otherLineAcknowledgedFailsTheOpen();
    void floodWhileNegotiatingKeepsMemoryBounded();
    void telnetInsideTheData();
    void rawTcpPassesEveryByte();
    void connectionRefused();
    void connectNeverAnsweredIsGivenUp();
    void serverGoneUnderAnOpenPort();
};

void NetworkPortControllerTest::comPortNotTaken_data()
{
    QTest::addColumn<bool>("refuses");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("says");
    QTest::newRow("refused") << true << NetworkPortController::ComPortRefusedCode
                             << QStringLiteral("refused the COM-PORT option");
    QTest::newRow("never acknowledged") << false << NetworkPortController::ComPortSilentCode
                                        << QStringLiteral("did not acknowledge the line settings");
}

void NetworkPortControllerTest::comPortNotTaken()
{
    QFETCH(bool, refuses);
    QFETCH(int, code);
    QFETCH(QString, says);
    ScriptedServer server;
    QVERIFY(server.listen());
    if (refuses) {
        server.onData = [](QTcpSocket& client, const QByteArray& received) {
            if (received.endsWith(bytes({IAC, WILL, ComPort})))
                client.write(bytes({IAC, DONT, ComPort}));
        };
    }
    NetworkPortController port{PortMap()};
    const std::optional<Failure> failure = port.open(server.url("rfc2217"), QStringLiteral("115200,n,8,1"));
    QVERIFY(failure);
    QCOMPARE(failure->code, code);
    QCOMPARE(failure->kind, FailureKind::SettingsRefused);
    QVERIFY2(failure->description.startsWith(server.hostPort()) && failure->description.contains(says) &&
                 failure->description.contains(QStringLiteral("use tcp://") + server.hostPort()),
             qPrintable(failure->description));
    QVERIFY(!port.isOpen());
}

// A server that answers SET-BAUDRATE with 300: the open fails as a port failure naming the rate
// the far line has.
void NetworkPortControllerTest::otherLineAcknowledgedFailsTheOpen()
{
    ScriptedServer server;
    QVERIFY(server.listen());
    server.onConnect = [](QTcpSocket& client) {
        QByteArray reply = acceptingServer();
        reply.replace(bytes({IAC, SB, ComPort, char(101), 0, 1, char(0xC2), 0, IAC, SE}),
                      bytes({IAC, SB, ComPort, char(101), 0, 0, 1, 0x2C, IAC, SE}));
        client.write(reply);
    };
    NetworkPortController port{PortMap()};
    const std::optional<Failure> failure = port.open(server.url("rfc2217"), QStringLiteral("115200,n,8,1"));
    QVERIFY(failure);
    QCOMPARE(failure->code, NetworkPortController::ComPortMismatchCode);
    QCOMPARE(failure->kind, FailureKind::SettingsRefused);
    QCOMPARE(failure->description,
             server.hostPort() + QStringLiteral(": the server set the rate to 300, not the 115200 asked for"));
    QVERIFY(!port.isOpen());
}

namespace {

// The process's peak resident memory so far, in KiB (Linux: VmHWM).
qint64 peakResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').constFirst().toLongLong();
    }
    return -1;
}

} // namespace

// A server that agrees to COM-PORT, never acknowledges the line and floods data meanwhile: the
// open ends after its limit as before, having kept no more than the receive buffer's bound.
void NetworkPortControllerTest::floodWhileNegotiatingKeepsMemoryBounded()
{
    ScriptedServer server;
    QVERIFY(server.listen());
    const QByteArray block(256 * 1024, 'f');
    qint64 sent = 0;
    server.onConnect = [&](QTcpSocket& client) {
        client.write(bytes({IAC, WILL, 3, IAC, DO, ComPort}));
        // Keep the socket's send queue full for as long as the client reads.
        connect(&client, &QTcpSocket::bytesWritten, &client, [&client, &block, &sent](qint64 written) {
            sent += written;
            if (client.bytesToWrite() < 1024 * 1024)
                client.write(block);
        });
        client.write(block);
    };
    const qint64 before = peakResidentKiB();
    NetworkPortController port{PortMap()};
    const std::optional<Failure> failure = port.open(server.url("rfc2217"), QStringLiteral("115200,n,8,1"));
    QVERIFY(failure);
    QCOMPARE(failure->code, NetworkPortController::ComPortSilentCode);
    const qint64 grown = peakResidentKiB() - before;
    qInfo("flood while negotiating: %lld bytes sent, peak resident memory grew by %lld KiB", sent, grown);
    // Far more went through than may be kept; the peak grew by a small part of it (the server's own
    // send queue and the sockets' buffers), where keeping it all would have grown it by all of it.
    QVERIFY2(sent > 8 * 1024 * 1024, qPrintable(QString::number(sent)));
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer keeps freed blocks in quarantine (256 MB), so the peak follows what went
    // through whether it was kept or not: the bound is checked by the build without it.
    return;
#endif
    QVERIFY2(grown * 1024 < sent / 4,
             qPrintable(QStringLiteral("peak grew by %1 KiB after %2 bytes").arg(grown).arg(sent)));
}

void NetworkPortControllerTest::telnetInsideTheData()
{
    ScriptedServer server;
    QVERIFY(server.listen());
    server.onConnect = [](QTcpSocket& client) { client.write(acceptingServer()); };
    NetworkPortController port{PortMap()};
    QVERIFY(!port.open(server.url("rfc2217"), QStringLiteral("115200,n,8,1")));
    QVERIFY(!port.postOpen1());
    QVERIFY(!port.postOpen2());
    QCOMPARE(port.devicePath(), server.url("rfc2217"));

    // 0xFF goes out doubled, as Telnet wants it.
    QVERIFY(!port.write(QByteArray("$\xFF\r")));
    QTRY_VERIFY(server.received.endsWith(QByteArray("$\xFF\xFF\r")));

    // The board's 0xFF arrives doubled, among a no-operation and a modem state report, in pieces.
    server.client()->write(QByteArray("!B") + bytes({IAC}));
    server.client()->flush();
    server.client()->write(bytes({IAC}) + "x" + bytes({IAC, NOP, IAC, SB, ComPort, char(107), 0, IAC, SE}) + "\r");
    QByteArray data;
    QTRY_VERIFY([&] {
        QByteArray more;
        if (port.read(more))
            return false;
        data += more;
        return data.endsWith('\r');
    }());
    QCOMPARE(data, QByteArray("!B\xFFx\r"));
}

void NetworkPortControllerTest::rawTcpPassesEveryByte()
{
    ScriptedServer server;
    QVERIFY(server.listen());
    NetworkPortController port{PortMap()};
    QVERIFY(!port.open(server.url("tcp"), QStringLiteral("115200,n,8,1")));
    QByteArray every;
    for (int b = 0; b < 256; ++b)
        every.append(char(b));
    QVERIFY(!port.write(every));
    QTRY_COMPARE(server.received, every);
    server.client()->write(every);
    QByteArray data;
    QTRY_VERIFY([&] {
        QByteArray more;
        if (port.read(more))
            return false;
        data += more;
        return data.size() >= every.size();
    }());
    QCOMPARE(data, every);
}

void NetworkPortControllerTest::connectionRefused()
{
    quint16 free = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        free = probe.serverPort();
    }
    NetworkPortController port{PortMap()};
    const std::optional<Failure> failure =
        port.open(QStringLiteral("rfc2217://127.0.0.1:%1").arg(free), QStringLiteral("115200,n,8,1"));
    QVERIFY(failure);
    QCOMPARE(failure->kind, FailureKind::NoDevice);
    QCOMPARE(failure->description,
             QStringLiteral("127.0.0.1:%1: the connection was refused (no server on that port)").arg(free));
}

// A server whose queue of connections waiting to be accepted is full: the kernel drops further
// connection requests without a word, as a host behind a firewall that drops them does. The
// controller gives up after its limit with a message that says so.
void NetworkPortControllerTest::connectNeverAnsweredIsGivenUp()
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(listener >= 0);
    std::vector<int> sockets{listener};
    const auto closeAll = qScopeGuard([&] {
        for (const int fd : sockets)
            ::close(fd);
    });
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QCOMPARE(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t size = sizeof address;
    QCOMPARE(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
    QCOMPARE(::listen(listener, 0), 0); // never accepted
    // Fill the queue: connect until a connection is not made (within 2 s on the loopback, whose
    // handshake happens inside the kernel).
    bool full = false;
    for (int i = 0; i < 16 && !full; ++i) {
        const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        QVERIFY(client >= 0);
        sockets.push_back(client);
        const int made = ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
        QVERIFY(made == 0 || errno == EINPROGRESS);
        pollfd watch{client, POLLOUT, 0};
        full = made != 0 && ::poll(&watch, 1, 2000) == 0;
    }
    QVERIFY2(full, "the listener's queue did not fill");

    const quint16 port = ntohs(address.sin_port);
    NetworkPortController controller{PortMap()};
    const std::optional<Failure> failure =
        controller.open(QStringLiteral("tcp://127.0.0.1:%1").arg(port), QStringLiteral("115200,n,8,1"));
    QVERIFY(failure);
    QCOMPARE(failure->code, NetworkPortController::ConnectTimeoutCode);
    QCOMPARE(failure->kind, FailureKind::NoDevice);
    QCOMPARE(failure->description, QStringLiteral("127.0.0.1:%1: no answer to the connection within 3 s").arg(port));
    QVERIFY(!controller.isOpen());
}

void NetworkPortControllerTest::serverGoneUnderAnOpenPort()
{
    ScriptedServer server;
    QVERIFY(server.listen());
    server.onConnect = [](QTcpSocket& client) { client.write(acceptingServer()); };
    NetworkPortController port{PortMap({{5, server.url("rfc2217")}})};
    QVERIFY(!port.open(QStringLiteral("COM5"), QStringLiteral("115200,n,8,1")));
    QSignalSpy received(&port, &PortController::received);
    server.client()->abort();
    QTRY_VERIFY(received.count() > 0);
    QByteArray data;
    const std::optional<Failure> failure = port.read(data);
    QVERIFY(failure);
    QCOMPARE(failure->kind, FailureKind::LineLost);
    QVERIFY2(failure->description.startsWith(QStringLiteral("The connection to %1 was lost").arg(server.hostPort())),
             qPrintable(failure->description));
    QVERIFY(port.write("$?\r"));
    QVERIFY(!port.isOpen());
    port.close();
    QVERIFY(port.write("$?\r"));
}

QTEST_GUILESS_MAIN(NetworkPortControllerTest)
#include "tst_networkportcontroller.moc"
