// What the code above the port relies on, checked against both the real controller on a
// pseudo-terminal and the fake that unit tests use in its place, so the two cannot drift apart.

#include "serial/qtportcontroller.h"
#include "support/dueevents.h"
#include "support/readuntil.h"

#include "support/fakeportcontroller.h"
#include "support/ptypeer.h"

#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

using namespace bl4410;

namespace {

const QString WorkingSettings = QStringLiteral("115200,n,8,1");
const QString BoardPort = QStringLiteral("COM7");
// COM8 has no device on either side: the real controller maps it to a path that does not exist,
// and the fake is not told of it.
const QString MissingPort = QStringLiteral("COM8");

// One serial line with the board's end under the test's control.
struct Line {
    // Set for the real controller, null for the fake. The functions below hold raw pointers to
    // this object or to the port, so they must not be called once the Line is gone.
    std::unique_ptr<PtyPeer> peer;
    std::unique_ptr<PortController> port;
    std::function<void(const QByteArray&)> boardSends;
    // The fake ignores the count and hands back written() as it stands, so a case must ask for
    // exactly the bytes it wrote.
    std::function<QByteArray(qsizetype)> boardReceives;
    std::function<void()> farEndVanishes;
};

Line makeLine(bool real)
{
    Line line;
    if (real) {
        line.peer = std::make_unique<PtyPeer>();
        PtyPeer* peer = line.peer.get();
        line.port = std::make_unique<QtPortController>(
            PortMap({{7, peer->slavePath()}, {8, QStringLiteral("/nonexistent/ttyQ8")}}));
        // QVERIFY returns from this lambda, not from the test: a failed write marks the case as
        // failed, but its caller runs on.
        line.boardSends = [peer](const QByteArray& text) { QVERIFY(peer->writeMaster(text)); };
        line.boardReceives = [peer](qsizetype count) { return peer->readMaster(count); };
        line.farEndVanishes = [peer] { peer->closeMaster(); };
    } else {
        auto fake = std::make_unique<FakePortController>();
        // Taken before ownership moves into line.port. The move leaves the object where it is, so
        // the pointer stays good.
        FakePortController* port = fake.get();
        port->setExistingNames({BoardPort});
        line.port = std::move(fake);
        line.boardSends = [port](const QByteArray& text) { port->deliver(text); };
        line.boardReceives = [port](qsizetype) { return port->written(); };
        line.farEndVanishes = [port] { port->loseLine(); };
    }
    return line;
}

} // namespace

class TestPortControllerContract : public QObject {
    Q_OBJECT

    Line m_line;

private Q_SLOTS:
    // Global rows multiply the local ones: every test function runs once per controller, and the
    // four rows of openRefusals make eight runs.
    void initTestCase_data()
    {
        QTest::addColumn<bool>("real");
        QTest::newRow("QtPortController on a pseudo-terminal") << true;
        QTest::newRow("FakePortController") << false;
    }
    void init()
    {
        QFETCH_GLOBAL(bool, real);
        m_line = makeLine(real);
        QVERIFY(!m_line.peer || m_line.peer->isValid());
    }
    // Move assignment replaces the members in declaration order, so the peer is destroyed before
    // the port, and the functions holding raw pointers are emptied with them.
    void cleanup() { m_line = Line{}; }

    void openRefusals_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("settings");
        QTest::addColumn<int>("code");

        QTest::newRow("name beyond COM199") << "COM200" << WorkingSettings << QtPortController::UnknownPortCode;
        QTest::newRow("malformed name") << "COM07" << WorkingSettings << QtPortController::UnknownPortCode;
        QTest::newRow("malformed settings") << BoardPort << "115200,n,8" << QtPortController::MalformedSettingsCode;
        QTest::newRow("no such device") << MissingPort << WorkingSettings << int(QSerialPort::DeviceNotFoundError);
    }
    void openRefusals()
    {
        QFETCH(QString, name);
        QFETCH(QString, settings);
        QFETCH(int, code);
        const std::optional<Failure> failure = m_line.port->open(name, settings);
        QVERIFY(failure);
        QCOMPARE(failure->code, code);
        QVERIFY(!failure->description.isEmpty());
        QVERIFY(!m_line.port->isOpen());
    }

    void closedPortRefusesWork()
    {
        PortController& port = *m_line.port;
        port.close();
        QVERIFY(!port.isOpen());
        QVERIFY(port.devicePath().isEmpty());
        QByteArray data;
        // The braced list is built whole before the loop starts, so all four calls have run, left
        // to right, before the first check.
        for (const std::optional<Failure>& failure :
             {port.write("$E\r"), port.read(data), port.postOpen1(), port.postOpen2()}) {
            QVERIFY(failure);
            QCOMPARE(failure->code, int(QSerialPort::NotOpenError));
        }
    }

    void openLineCarriesBothWays()
    {
        PortController& port = *m_line.port;
        // A call that succeeds returns an empty optional, so the ! here and below means that no
        // failure came back.
        QVERIFY(!port.open(BoardPort, WorkingSettings));
        QVERIFY(!port.postOpen1());
        QVERIFY(!port.postOpen2());
        QVERIFY(port.isOpen());
        QVERIFY(!port.devicePath().isEmpty());
        QSignalSpy receivedSpy(&port, &PortController::received);

        QVERIFY(!port.write("$E\r"));
        QCOMPARE(m_line.boardReceives(3), QByteArray("$E\r"));

        m_line.boardSends("!Be\r");
        // The signal says that something has arrived, not how much, so the four bytes are gathered
        // by readUntil afterwards.
        QTRY_VERIFY_WITH_TIMEOUT(receivedSpy.count() > 0, 10000);
        QCOMPARE(readUntil(port, 4), QByteArray("!Be\r"));
        // Filled beforehand to show that a read with nothing pending succeeds and empties the
        // buffer instead of leaving old text in it.
        QByteArray again = "x";
        QVERIFY(!port.read(again));
        QCOMPARE(again, QByteArray());

        port.close();
        QVERIFY(!port.isOpen());
        QVERIFY(!port.open(BoardPort, WorkingSettings));
    }

    void lostLineFailsReadAndWriteOnce()
    {
        PortController& port = *m_line.port;
        QVERIFY(!port.open(BoardPort, WorkingSettings));
        QSignalSpy receivedSpy(&port, &PortController::received);

        m_line.farEndVanishes();
        QTRY_COMPARE_WITH_TIMEOUT(receivedSpy.count(), 1, 10000);
        QByteArray data;
        const std::optional<Failure> readFailure = port.read(data);
        QVERIFY(readFailure);
        const std::optional<Failure> writeFailure = port.write("$E\r");
        QVERIFY(writeFailure);
        // Until close, a lost line keeps answering with the code the read gave, not with
        // NotOpenError, although isOpen is already false.
        QCOMPARE(writeFailure->code, readFailure->code);
        QVERIFY(!port.isOpen());
        // A second received signal still in the queue would be delivered here and raise the count
        // to 2.
        QVERIFY(letDueEventsRun());
        QCOMPARE(receivedSpy.count(), 1);

        port.close();
        // Closing forgets the loss: the same write now fails as on a port that was not opened.
        const std::optional<Failure> afterClose = port.write("$E\r");
        QVERIFY(afterClose);
        QCOMPARE(afterClose->code, int(QSerialPort::NotOpenError));
    }
};

QTEST_GUILESS_MAIN(TestPortControllerContract)
#include "tst_portcontrollercontract.moc"
