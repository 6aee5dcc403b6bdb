// The operator station over a real QSerialPort on pseudo-terminals: the simulated board or a
// test's own pty peer on the far end.

#include "protocol/receivebuffer.h"
#include "serial/operatorstation.h"
#include "serial/qtportcontroller.h"
#include "support/dueevents.h"
#include "support/isolatedports.h"
#include "support/ptypeer.h"
#include "support/recordingview.h"
#include "support/simulator.h"

#include <QtTest>

using namespace bl4410;

namespace {

// Every COM name points at nothing inside this test's own folder, except the ones a test maps:
// the scan then sees exactly those, whatever serial hardware this machine has.
PortMap isolatedMap(const QMap<int, QString>& mapped)
{
    // Static, so the folder is made on the first call and stays until the program ends: each map
    // built here points into the same folder, and its paths don't lose it while a station still
    // uses them.
    static const QTemporaryDir folder;
    return PortMap(testports::isolatedMap(folder.path(), mapped));
}

// The view is declared before the station because members are destroyed in reverse order: the
// station holds a bare pointer to the view and must go first.
struct Station {
    RecordingView view;
    std::unique_ptr<OperatorStation> station;

    explicit Station(const PortMap& map)
        : station(std::make_unique<OperatorStation>(std::make_unique<QtPortController>(map), map, QByteArray("A5C3"),
                                                    &view))
    {
    }
};

QStringList names(const QList<PortEntry>& entries)
{
    QStringList list;
    for (const PortEntry& e : entries)
        list << e.name;
    return list;
}

} // namespace

class TestStationLink : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void scanListsExactlyTheMappedDevicesThatOpen();
    void selectionTalksToTheBoard();
    void frameGoesOutByteForByte();
    void responseSplitAcrossReadsIsCutOutOnceWhole();
    void twoResponsesInOneRead_data();
    void twoResponsesInOneRead();
    void unpluggedBoardSeenByTheReceiveSide();
    void unpluggedBoardSeenByASend();
    void noiseFloodKeepsMemoryBounded();
    void answerInThePortWhileTheWindowWasHeldCounts();
};

void TestStationLink::scanListsExactlyTheMappedDevicesThatOpen()
{
    SimulatorProcess free;
    SimulatorProcess held;
    QVERIFY(free.start());
    QVERIFY(held.start());
    // Three names, three outcomes: COM3 leads to a free board, COM7 to one that `other` is about
    // to open, COM9 to a path that doesn't exist. Only COM3 may be listed.
    const PortMap map = isolatedMap({{3, free.linkPath()}, {7, held.linkPath()}, {9, free.tempDir() + "/missing"}});
    Station other(map);
    QVERIFY(other.station->openPort(QStringLiteral("COM7"))); // the other window holds this board
    Station s(map);
    s.station->portScan();
    QCOMPARE(names(s.view.portList), QStringList{QStringLiteral("COM3")});
    QCOMPARE(s.view.portList.first().devicePath, free.linkPath());
    QCOMPARE(s.view.selection, 0);
    QVERIFY(!s.station->isPortOpen());
    // A port of this station's own is released by its rescan and listed.
    QVERIFY(s.station->openPort(QStringLiteral("COM3")));
    // Rescanning with COM3 open: were the station's own hold on it still in place when the scan
    // tries the device, the port would drop out of the list as COM7 did.
    s.station->portScan();
    QCOMPARE(names(s.view.portList), QStringList{QStringLiteral("COM3")});
    QVERIFY(!s.station->isPortOpen());
}

void TestStationLink::selectionTalksToTheBoard()
{
    // The start arguments fix the answer checked below: cause 03 comes back as the last two digits
    // of "!000603", after the code 06.
    SimulatorProcess board(
        {QStringLiteral("--start"), QStringLiteral("app"), QStringLiteral("--cause"), QStringLiteral("03")});
    QVERIFY(board.start());
    Station s(isolatedMap({{5, board.linkPath()}}));
    s.station->portScan();
    // Selection 0 stands for no port, so the scan's first entry is 1.
    s.station->portSelected(1);
    QVERIFY(s.station->isPortOpen());
    s.station->reset_responses();
    s.station->comWrite("$0006\r", 10);
    QCOMPARE(s.view.transmitted, QStringLiteral("$0006[cr]"));
    // What was sent is on view as soon as comWrite() returns, but the answer needs the event loop,
    // hence the waiting compare here and plain ones after it.
    QTRY_COMPARE(s.view.received, QStringLiteral("!000603[cr]"));
    QCOMPARE(s.view.code, QStringLiteral("06"));
    QCOMPARE(s.view.codeColour, AppYellow);
    QCOMPARE(s.view.decode, QStringLiteral("App: Reset cause=03: WatchDog Timer"));
    QVERIFY(s.view.alerts.isEmpty());
}

void TestStationLink::frameGoesOutByteForByte()
{
    PtyPeer peer;
    QVERIFY2(peer.isValid(), qPrintable(peer.problem()));
    Station s(isolatedMap({{2, peer.linkPath()}}));
    QVERIFY(s.station->openPort(QStringLiteral("COM2")));
    // "$;", then the 224 values 32 to 255, then CR: 227 bytes. The upper half would show any text
    // conversion or stripped eighth bit on the way out.
    QByteArray frame("$;");
    for (int c = 32; c < 256; ++c)
        frame += char(c);
    frame += '\r';
    s.station->comWrite(frame, 0);
    QCOMPARE(peer.readMaster(frame.size()), frame);
}

void TestStationLink::responseSplitAcrossReadsIsCutOutOnceWhole()
{
    PtyPeer peer;
    QVERIFY2(peer.isValid(), qPrintable(peer.problem()));
    Station s(isolatedMap({{2, peer.linkPath()}}));
    QVERIFY(s.station->openPort(QStringLiteral("COM2")));
    QVERIFY(peer.writeMaster("!B"));
    // Waiting until the first half has been read keeps the halves in separate reads; written back
    // to back, they could arrive as one. Without a CR the bytes stay in the buffer and no response
    // is reported.
    QTRY_COMPARE(s.station->rxbuffer, QByteArray("!B"));
    QCOMPARE(s.station->lastResponse(), QByteArray());
    QVERIFY(peer.writeMaster("e\r"));
    // The CR completes "!Be" CR: the response is the text between the two marks, and the buffer is
    // left empty.
    QTRY_COMPARE(s.station->lastResponse(), QByteArray("Be"));
    QCOMPARE(s.view.received, QStringLiteral("!Be[cr]"));
    QCOMPARE(s.station->rxbuffer, QByteArray());
}

void TestStationLink::twoResponsesInOneRead_data()
{
    QTest::addColumn<bool>("showProgress");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("lastresponse");
    // Each text runs with the progress display on and off, giving four rows with the same expected
    // result on either path.
    for (const bool showProgress : {true, false}) {
        const char* path = showProgress ? "display" : "quiet";
        QTest::addRow("%s, two answers", path) << showProgress << QByteArray("!Ba\r!Bc\r") << QByteArray("Bc");
        // "!" and CR with nothing between is a complete answer; it must be removed without hiding
        // the one behind it.
        QTest::addRow("%s, an empty answer first", path) << showProgress << QByteArray("!\r!Ba\r") << QByteArray("Ba");
    }
}

void TestStationLink::twoResponsesInOneRead()
{
    QFETCH(bool, showProgress);
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, lastresponse);
    PtyPeer peer;
    QVERIFY2(peer.isValid(), qPrintable(peer.problem()));
    Station s(isolatedMap({{2, peer.linkPath()}}));
    // Set before the port opens, so that it already applies to the first byte received.
    s.view.showProgress = showProgress;
    QVERIFY(s.station->openPort(QStringLiteral("COM2")));
    QVERIFY(peer.writeMaster(text));
    QTRY_COMPARE(s.station->lastResponse(), lastresponse);
    QCOMPARE(s.station->rxbuffer, QByteArray());
}

void TestStationLink::unpluggedBoardSeenByTheReceiveSide()
{
    SimulatorProcess board({QStringLiteral("--disconnect-after"), QStringLiteral("1")});
    QVERIFY(board.start());
    Station s(isolatedMap({{4, board.linkPath()}}));
    s.station->portScan();
    s.station->portSelected(1);
    QVERIFY(s.station->isPortOpen());
    s.station->comWrite("$?\r", 0);
    QTRY_COMPARE(s.view.alertTitles(), QStringList{QStringLiteral("PortController error")});
    QCOMPARE(s.view.alerts.first().mode, 2);
    QVERIFY(!s.station->isPortOpen());
    QCOMPARE(s.view.selection, 0);
    // Sending on the closed port must stay silent: the alert count remains at 1.
    s.station->comWrite("$?\r", 0);
    QCOMPARE(s.view.alerts.size(), 1);
}

void TestStationLink::unpluggedBoardSeenByASend()
{
    PtyPeer peer;
    QVERIFY2(peer.isValid(), qPrintable(peer.problem()));
    Station s(isolatedMap({{2, peer.linkPath()}}));
    QVERIFY(s.station->openPort(QStringLiteral("COM2")));
    peer.closeMaster();
    // The send comes before any event tells the port that the far end has gone.
    s.station->comWrite("$?\r", 0);
    // Compared without waiting: the failed write itself must raise the alert and close the port
    // before comWrite() returns.
    QCOMPARE(s.view.alertTitles(), QStringList{QStringLiteral("ComWrite error")});
    QVERIFY(!s.station->isPortOpen());
    QCOMPARE(s.view.selection, 0);
    // Events about the lost far end may still be queued; once they run, the same loss must not be
    // reported a second time.
    QVERIFY(letDueEventsRun());
    QCOMPARE(s.view.alerts.size(), 1);
}

void TestStationLink::noiseFloodKeepsMemoryBounded()
{
    PtyPeer peer;
    QVERIFY2(peer.isValid(), qPrintable(peer.problem()));
    Station s(isolatedMap({{2, peer.linkPath()}}));
    QVERIFY(s.station->openPort(QStringLiteral("COM2")));
    const QByteArray noise(16 * 1024, 'x');
    qsizetype largest = 0;
    for (int i = 0; i < 64; ++i) { // 1 MiB without "!" or CR
        QVERIFY(peer.writeMaster(noise));
        // Lets the station read between writes, so that the size is sampled while the flood is
        // going on and not just after it.
        QCoreApplication::processEvents();
        largest = qMax(largest, s.station->rxbuffer.size());
    }
    QTRY_VERIFY(s.station->rxbuffer.size() <= ReceiveBufferLimit);
    // During the flood the buffer may stand up to 64 KiB over its limit; once things settle, the
    // check above allows no excess.
    QVERIFY2(largest <= ReceiveBufferLimit + 64 * 1024, qPrintable(QString::number(largest)));
    // An answer straight after the noise must still be found, although leftover "x" bytes may
    // stand before its "!".
    QVERIFY(peer.writeMaster("!Bw\r"));
    QTRY_COMPARE(s.station->lastResponse(), QByteArray("Bw"));
}

// The board answers at once, but the window's thread is held (a long paint, a busy machine) until
// well past the line's 0.1 s with the answer unread in the port: the answer came in time, and
// the line counts as answered, not timed out.
void TestStationLink::answerInThePortWhileTheWindowWasHeldCounts()
{
    PtyPeer peer;
    QVERIFY2(peer.isValid(), qPrintable(peer.problem()));
    Station s(isolatedMap({{2, peer.linkPath()}}));
    QVERIFY(s.station->openPort(QStringLiteral("COM2")));
    const QByteArray endOfFile(":00000001FF");
    Clock::time_point sent;
    // Called on the station's own thread as the line is shown, so blocking in here is what keeps
    // the station from reading the answer.
    s.view.onTransmitted = [&](const QString& shown) {
        if (!shown.contains(QString::fromLatin1(endOfFile)))
            return;
        sent = Clock::now();
        QVERIFY(peer.writeMaster("!Bc\r"));
        // Held until the answer sits in the port and the limit has long passed.
        while (peer.slaveInputPending() < 4 || Clock::now() - sent < 3 * LineLimit)
            QThread::msleep(5);
    };
    const RunEnd end = s.station->bootload(dialogResultFor(QStringLiteral("/held/a.hex")), {endOfFile});
    QVERIFY(Clock::now() - sent >= 3 * LineLimit);
    QCOMPARE(end, RunEnd::Completed);
    QCOMPARE(s.station->statistics().eofrecords, 1);
    QCOMPARE(s.station->statistics().dataerrors, 0);
    QCOMPARE(s.station->errorList().text(), QString());
    // The 11 characters of the record plus "$" and CR make 13 bytes.
    QCOMPARE(peer.readMaster(endOfFile.size() + 2), "$" + endOfFile + "\r");
}

// No window is needed: a core application supplies the event loop that the serial port and the
// waiting compares depend on.
QTEST_GUILESS_MAIN(TestStationLink)
#include "tst_stationlink.moc"
