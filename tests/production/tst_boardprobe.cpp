// The probe's limit on the station's own clock: each question waits ProbeLimit as the clock the
// station reads says, not as the machine's clock does, so this test holds on a loaded machine and
// waits for no limit to pass.

#include "production/boardprobe.h"
#include "support/fakeportcontroller.h"
#include "support/isolatedports.h"
#include "support/recordingview.h"

#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace bl4410;
using namespace std::chrono_literals;

class TestBoardProbe : public QObject {
    Q_OBJECT

private slots:
    void probeLimitOnTheStationsClock_data();
    void probeLimitOnTheStationsClock();
};

void TestBoardProbe::probeLimitOnTheStationsClock_data()
{
    QTest::addColumn<int>("jumpMs");    // the station's clock moves on this much with each question sent
    QTest::addColumn<bool>("answered"); // the application answers the Ping, a moment after it came
    QTest::addColumn<QString>("probe");
    QTest::addColumn<int>("questions");

    const int limit = int(ProbeLimit.count());
    QTest::newRow("answer while the clock is inside the limit") << limit - 1 << true << "application SIM-7" << 1;
    QTest::newRow("answer after the clock passed the limit") << limit + 1 << true << "no answer" << 2;
    QTest::newRow("silent board, clock past the limit") << limit + 1 << false << "no answer" << 2;
}

void TestBoardProbe::probeLimitOnTheStationsClock()
{
    QFETCH(int, jumpMs);
    QFETCH(bool, answered);
    QFETCH(QString, probe);
    QFETCH(int, questions);

    QTemporaryDir dir;
    RecordingView view;
    auto fake = std::make_unique<FakePortController>();
    FakePortController* port = fake.get();
    OperatorStation station(std::move(fake), PortMap(testports::isolatedMap(dir.path())), QByteArray("A5C3"), &view);
    QVERIFY(station.openPort(QStringLiteral("COM1")));
    port->clearRecords();

    // The clock reads the time of the last question plus the jump once a question has gone out:
    // past the limit or not, whatever the machine's clock does meanwhile.
    const Clock::time_point base = Clock::now();
    const auto jump = std::chrono::milliseconds(jumpMs);
    qsizetype answeredWrites = 0;
    station.setTimeSource([&] {
        const qsizetype sent = port->writes().size();
        if (answered && sent == 1 && answeredWrites == 0) {
            answeredWrites = sent;
            // The answer comes after the wait has had a look at the clock, as a board's would.
            QTimer::singleShot(20, [port] { port->deliver("!0000SIM-7\r"); });
        }
        return base + jump * sent;
    });

    QCOMPARE(probeBoard(station).text(), probe);
    QCOMPARE(port->writes().size(), questions);
    QCOMPARE(port->writes().first(), QByteArray("$0000\r"));
    if (questions == 2)
        QCOMPARE(port->writes().at(1), QByteArray("$?\r"));
}

QTEST_GUILESS_MAIN(TestBoardProbe)
#include "tst_boardprobe.moc"
