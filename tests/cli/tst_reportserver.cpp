// The live report's HTTP: answers, and connections closed as HTTP says; an idle limit that
// trickling bytes do not extend; a cap on connections and on a request head; a refusal answered at
// once. Clients on loopback hold connections open; first in this process with short limits, then
// against `bl4410-cli report --serve` with its own.

#include "cli/reportserver.h"

#include "support/browserpage.h"
#include "support/clirun.h"
#include "support/testfiles.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <vector>

using namespace bl4410;

namespace {

const QByteArray Page = "<!DOCTYPE html><title>page</title>";

// A client on loopback that keeps what it is sent and notes when the server closes.
class Client {
public:
    explicit Client(quint16 port)
        : m_socket(std::make_unique<QTcpSocket>())
    {
        QObject::connect(m_socket.get(), &QTcpSocket::readyRead, [this] { m_received += m_socket->readAll(); });
        m_socket->connectToHost(QHostAddress::LocalHost, port);
    }

    bool connected()
    {
        return QTest::qWaitFor([this] { return m_socket->state() == QAbstractSocket::ConnectedState; }, 20000);
    }
    void send(const QByteArray& bytes)
    {
        m_socket->write(bytes);
        m_socket->flush();
    }
    [[nodiscard]] bool closed() const { return m_socket->state() == QAbstractSocket::UnconnectedState; }
    bool waitClosed(int ms = 30000)
    {
        return QTest::qWaitFor([this] { return closed(); }, ms);
    }
    // The status of the `n`th answer (counting from 0) once it is all in; 0 if it does not come.
    int status(int n = 0, int ms = 30000)
    {
        int status = 0;
        static_cast<void>(QTest::qWaitFor([&] { return (status = answerStatus(n)) != 0; }, ms));
        return status;
    }
    [[nodiscard]] const QByteArray& received() const { return m_received; }
    void abort() { m_socket->abort(); }

private:
    // Walks the answers received by their Content-Length.
    [[nodiscard]] int answerStatus(int n) const
    {
        qsizetype at = 0;
        for (int i = 0;; ++i) {
            const qsizetype end = m_received.indexOf("\r\n\r\n", at);
            if (end < 0)
                return 0;
            const QByteArray head = m_received.mid(at, end - at);
            const qsizetype lengthAt = head.toLower().indexOf("content-length: ");
            const qsizetype length = lengthAt < 0 ? 0 : head.mid(lengthAt + 16).split('\r').first().toLongLong();
            if (m_received.size() < end + 4 + length)
                return 0;
            if (i == n)
                return head.mid(9, 3).toInt();
            at = end + 4 + length;
        }
    }

    std::unique_ptr<QTcpSocket> m_socket;
    QByteArray m_received;
};

std::unique_ptr<ReportServer> serve(const HttpLimits& limits)
{
    auto server = std::make_unique<ReportServer>([] { return Page; }, [] { return QByteArray("{}"); }, limits);
    if (server->listen(QHostAddress::LocalHost, 0))
        return nullptr;
    return server;
}

} // namespace

class ReportServerTest : public QObject {
    Q_OBJECT

private slots:
    void answersAndClosesAsHttpSays_data();
    void answersAndClosesAsHttpSays();
    void idleConnectionsAreClosed();
    void connectionsPastTheCapAreRefusedAtOnce();
    void servedReportHoldsToItsLimits();
};

void ReportServerTest::answersAndClosesAsHttpSays_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("closes");

    QTest::newRow("HTTP/1.1: kept open") << QByteArray("GET / HTTP/1.1\r\nHost: a\r\n\r\n") << 200 << false;
    QTest::newRow("the figures") << QByteArray("GET /figures.json?x=1 HTTP/1.1\r\nHost: a\r\n\r\n") << 200 << false;
    QTest::newRow("a path not here: kept open") << QByteArray("GET /log HTTP/1.1\r\n\r\n") << 404 << false;
    QTest::newRow("Connection: close") << QByteArray("GET / HTTP/1.1\r\nConnection: close\r\n\r\n") << 200 << true;
    QTest::newRow("Connection: close among others")
        << QByteArray("GET / HTTP/1.1\r\nconnection: TE, Close\r\n\r\n") << 200 << true;
    QTest::newRow("HTTP/1.0: closed") << QByteArray("GET / HTTP/1.0\r\n\r\n") << 200 << true;
    QTest::newRow("HTTP/1.0 asking keep-alive")
        << QByteArray("GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n") << 200 << false;
    QTest::newRow("a POST announcing 1 GB: refused before its body")
        << QByteArray("POST / HTTP/1.1\r\nContent-Length: 1073741824\r\nExpect: 100-continue\r\n\r\n") << 405 << true;
    QTest::newRow("a chunked PUT") << QByteArray(
                                          "PUT /figures.json HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n")
                                   << 405 << true;
    QTest::newRow("a GET with a body: answered, closed")
        << QByteArray("GET / HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc") << 200 << true;
    QTest::newRow("HTTP/2") << QByteArray("GET / HTTP/2.0\r\n\r\n") << 505 << true;
    QTest::newRow("not HTTP") << QByteArray("hello there\r\n\r\n") << 400 << true;
    QTest::newRow("a header line that is not one") << QByteArray("GET / HTTP/1.1\r\nno colon\r\n\r\n") << 400 << true;
    QTest::newRow("a content length that is not a number")
        << QByteArray("POST / HTTP/1.1\r\nContent-Length: lots\r\n\r\n") << 400 << true;
    QTest::newRow("a head past the limit, never ended")
        << QByteArray("GET / HTTP/1.1\r\nX: " + QByteArray(20000, 'a')) << 431 << true;
    QTest::newRow("a head past the limit, ended")
        << QByteArray("GET / HTTP/1.1\r\nX: " + QByteArray(20000, 'a') + "\r\n\r\n") << 431 << true;
}

void ReportServerTest::answersAndClosesAsHttpSays()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    QFETCH(bool, closes);
    const std::unique_ptr<ReportServer> server = serve({});
    QVERIFY(server);
    Client client(server->port());
    QVERIFY(client.connected());
    client.send(request);
    QCOMPARE(client.status(0), status);
    if (status == 200 && request.startsWith("GET / "))
        QVERIFY2(client.received().endsWith(Page), client.received().constData());
    if (status == 405)
        QVERIFY(client.received().contains("\r\nAllow: GET\r\n"));
    QCOMPARE(client.received().contains("\r\nConnection: close\r\n"), closes);
    if (closes) {
        QVERIFY(client.waitClosed());
        QVERIFY(QTest::qWaitFor([&] { return server->openConnections() == 0; }, 30000));
        return;
    }
    // Kept open: a second request on the same connection is answered on it.
    client.send("GET / HTTP/1.1\r\nHost: a\r\n\r\n");
    QCOMPARE(client.status(1), 200);
    QVERIFY(!client.closed());
    QCOMPARE(server->openConnections(), 1);
}

void ReportServerTest::idleConnectionsAreClosed()
{
    HttpLimits limits;
    limits.idleMs = 500;
    limits.maxConnections = 1000;
    const std::unique_ptr<ReportServer> server = serve(limits);
    QVERIFY(server);
    QElapsedTimer clock;
    clock.start();
    std::vector<std::unique_ptr<Client>> silent;
    std::vector<std::unique_ptr<Client>> halfRequests;
    // One at a time, each taken in by the server before the next (this process answers them too).
    const auto taken = [&](qint64 n) {
        return QTest::qWaitFor([&] { return server->acceptedConnections() == n; }, 30000);
    };
    for (int i = 0; i < 100; ++i) {
        silent.push_back(std::make_unique<Client>(server->port()));
        QVERIFY(taken(2 * i + 1));
        halfRequests.push_back(std::make_unique<Client>(server->port()));
        QVERIFY(taken(2 * i + 2));
        halfRequests.back()->send("GET / HTTP/1.1\r\nHost: a\r\n");
    }
    // One that answered and then sits idle, one that trickles a header a byte at a time (it would
    // take minutes to end it).
    Client answered(server->port());
    QVERIFY(answered.connected());
    answered.send("GET / HTTP/1.1\r\n\r\n");
    QCOMPARE(answered.status(), 200);
    Client trickle(server->port());
    QVERIFY(trickle.connected());
    trickle.send("GET / HTTP/1.1\r\nX-Slow: ");
    QTimer drip;
    QObject::connect(&drip, &QTimer::timeout, [&] { trickle.send("a"); });
    drip.start(50);

    for (auto& client : silent)
        QVERIFY(client->waitClosed());
    for (auto& client : halfRequests) {
        QVERIFY(client->waitClosed());
        QCOMPARE(client->status(), 408);
    }
    QVERIFY(answered.waitClosed());
    QVERIFY(trickle.waitClosed());
    drip.stop();
    QCOMPARE(trickle.status(), 408);
    // Not before its time, however busy the machine.
    QVERIFY(clock.elapsed() >= limits.idleMs);
    QVERIFY(QTest::qWaitFor([&] { return server->openConnections() == 0; }, 30000));
}

void ReportServerTest::connectionsPastTheCapAreRefusedAtOnce()
{
    HttpLimits limits;
    limits.maxConnections = 5;
    limits.idleMs = 600000; // nothing closes for being idle here
    const std::unique_ptr<ReportServer> server = serve(limits);
    QVERIFY(server);
    std::vector<std::unique_ptr<Client>> held;
    for (int i = 0; i < limits.maxConnections; ++i) {
        held.push_back(std::make_unique<Client>(server->port()));
        QVERIFY(QTest::qWaitFor([&] { return server->openConnections() == i + 1; }, 30000));
    }
    Client refused(server->port());
    QVERIFY(refused.connected());
    QCOMPARE(refused.status(), 503);
    QVERIFY(refused.received().contains("\r\nRetry-After: "));
    QVERIFY(refused.waitClosed());

    // One held connection ends: the next comes in.
    held.front()->abort();
    QVERIFY(QTest::qWaitFor([&] { return server->openConnections() == limits.maxConnections - 1; }, 30000));
    Client next(server->port());
    QVERIFY(next.connected());
    next.send("GET / HTTP/1.1\r\n\r\n");
    QCOMPARE(next.status(), 200);
    for (auto& client : held)
        QVERIFY(!client->closed() || client == held.front());
}

void ReportServerTest::servedReportHoldsToItsLimits()
{
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("line7-a.jsonl"));
    QVERIFY(testfiles::writeFile(log, "{\"start\":\"2026-12-17T08:00:00.000Z\",\"file\":\"/fw/app.hex\","
                                      "\"sha256\":\"aa\",\"result\":\"completed\"}\n"));
    QProcess program;
    QString why;
    const QUrl url = testbrowser::startServing(
        program, testcli::cliProgram(), {QStringLiteral("report"), log, QStringLiteral("--serve"), QStringLiteral("0")},
        &why);
    QVERIFY2(url.isValid(), qPrintable(why));
    const quint16 port = quint16(url.port());

    // 200 idle half-requests: those past the cap refused at once, the rest closed within the idle limit.
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 200; ++i) {
        clients.push_back(std::make_unique<Client>(port));
        QVERIFY(clients.back()->connected());
        clients.back()->send("GET / HTTP/1.1\r\nHost: a\r\n");
    }
    int refused = 0;
    int timedOut = 0;
    for (auto& client : clients) {
        QVERIFY(client->waitClosed(60000));
        const int status = client->status();
        refused += status == 503 ? 1 : 0;
        timedOut += status == 408 ? 1 : 0;
    }
    QCOMPARE(refused + timedOut, 200);
    QVERIFY2(refused > 0 && timedOut > 0,
             qPrintable(QStringLiteral("%1 refused, %2 timed out").arg(refused).arg(timedOut)));

    // The server lets a closed connection drain for a moment before its place is free again: a
    // place comes back once those have ended.
    QVERIFY(QTest::qWaitFor(
        [port] {
            Client probe(port);
            if (!probe.connected())
                return false;
            probe.send("GET / HTTP/1.1\r\nConnection: close\r\n\r\n");
            return probe.status(0, 5000) == 200;
        },
        30000));
    // Then a request that says close, and one of HTTP/1.0: answered, and closed.
    for (const QByteArray& request : {QByteArray("GET / HTTP/1.1\r\nConnection: close\r\n\r\n"),
                                      QByteArray("GET /figures.json HTTP/1.0\r\n\r\n")}) {
        Client client(port);
        QVERIFY(client.connected());
        client.send(request);
        QCOMPARE(client.status(), 200);
        QVERIFY(client.waitClosed());
    }
    // A POST announcing 1 GB is refused on its head alone.
    Client post(port);
    QVERIFY(post.connected());
    post.send("POST / HTTP/1.1\r\nContent-Length: 1073741824\r\n\r\n");
    QCOMPARE(post.status(), 405);
    QVERIFY(post.waitClosed());

    program.terminate();
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitCode(), 130);
}

QTEST_GUILESS_MAIN(ReportServerTest)
#include "tst_reportserver.moc"
