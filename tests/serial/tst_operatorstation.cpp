// The operator station's serial half against an in-memory port: scan and selection, the send
// routine, the receive handler and response processing.

#include "protocol/receivebuffer.h"
#include "serial/operatorstation.h"
#include "support/fakeportcontroller.h"
#include "support/isolatedports.h"
#include "support/recordingview.h"

#include <QTemporaryDir>
#include <QtTest>

#include <grp.h>
#include <unistd.h>

using namespace bl4410;

// Builds an operator station on a fake port and a recording view, drives it through its calls or
// through bytes delivered at the port, then checks what came out at each end. Received pieces show
// up as the last response, the rest left in rxbuffer and the boxes of the view, while sent frames
// show up in the port's writes. Each test makes its own Fixture, so no state passes from one test
// or row to the next. Tests that send or receive on a line call openPort first, which also empties
// the port's records.
Q_DECLARE_METATYPE(bl4410::Rgb)

namespace {

// Members are destroyed in reverse order, so the station goes first, while the view whose address
// it was given and the temporary folder still exist. Keep station declared last.
struct Fixture {
    QTemporaryDir dir;
    RecordingView view;
    // Not owned: the controller is handed to the station, and this pointer is good only as long as
    // the station keeps it.
    FakePortController* port = nullptr;
    std::unique_ptr<OperatorStation> station;

    // mapped gives a COM number a device path. Without an entry the path lies under dir, as in
    // no-device/COM1, which keeps the tests off the machine's own devices.
    explicit Fixture(const QMap<int, QString>& mapped = {})
    {
        auto fake = std::make_unique<FakePortController>();
        // Taken before the move below, which leaves fake empty.
        port = fake.get();
        station = std::make_unique<OperatorStation>(
            std::move(fake), PortMap(testports::isolatedMap(dir.path(), mapped)), QByteArray("A5C3"), &view);
    }
    // Clears the records after opening, so that a test counts only its own opens and writes. A
    // failed QVERIFY returns from this helper alone: the test is marked as failed, but its body
    // runs on.
    void openPort()
    {
        QVERIFY(station->openPort(QStringLiteral("COM1")));
        port->clearRecords();
    }
};

} // namespace

// QTest runs each private slot as a test. A slot with the suffix _data is not run as one: it fills
// the table for its namesake, which then runs once per row.
class TestOperatorStation : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void displayPath_data();
    void displayPath();
    void answerOnBothPaths_data();
    void answerOnBothPaths();
    void displayPathIgnoresOtherIndexes();
    void resetResponsesClearsTheBoxes();
    void sendRoutine_data();
    void sendRoutine();
    void sendWithoutPortDoesNothing();
    void sendFailureClosesThePortWithOneAlert();
    void receiveFailureClosesThePortWithOneAlert();
    void scanListsOnlyPortsThatOpen();
    void permissionHintNamesOnlyASerialGroup_data();
    void permissionHintNamesOnlyASerialGroup();
    void selectionOpensAtWorkingSpeed();
    void selectionFailureReturnsToSelect();
    void enterInPortListRescans();
    void permissionHintNamesTheDevice();
    void receiveBufferBound_data();
    void receiveBufferBound();
};

// Each entry of pieces is one delivery. bufferAfter is what must still be in rxbuffer once all of
// them have been processed.
void TestOperatorStation::displayPath_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<QByteArray>("lastresponse");
    QTest::addColumn<QString>("code");
    // Rgb can be a column type only because it is declared as a metatype at the top, outside any
    // namespace.
    QTest::addColumn<Rgb>("colour");
    QTest::addColumn<QString>("decode");
    QTest::addColumn<QString>("received");
    QTest::addColumn<QByteArray>("bufferAfter");

    const QString ba = QStringLiteral("':nn' Data bytes received=nn, frame accepted");
    QTest::newRow("one response") << QList<QByteArray>{"!Ba\r"} << QByteArray("Ba") << "a" << AcceptedGreen << ba
                                  << "!Ba[cr]" << QByteArray();
    QTest::newRow("two in one piece, the last wins") << QList<QByteArray>{"!Ba\r!Bc\r"} << QByteArray("Bc") << "c"
                                                     << StatusBlue << "End Of File record, programming complete"
                                                     << "!Bc[cr]" << QByteArray();
    // The second answer replaces the last response and the received text, but code, colour and
    // decode stay those of "Ba".
    QTest::newRow("app reply keeps the decoded boxes") << QList<QByteArray>{"!Ba\r!0012\r"} << QByteArray("0012") << "a"
                                                       << AcceptedGreen << ba << "!0012[cr]" << QByteArray();
    // The first read has no CR, so "!B" has to stay in the buffer until "a" and the CR complete
    // it.
    QTest::newRow("split across two reads") << QList<QByteArray>{"!B", "a\r"} << QByteArray("Ba") << "a"
                                            << AcceptedGreen << ba << "!Ba[cr]" << QByteArray();
    QTest::newRow("noise ahead is dropped")
        << QList<QByteArray>{"xyz!Ba\r"} << QByteArray("Ba") << "a" << AcceptedGreen << ba << "!Ba[cr]" << QByteArray();
    // The payload runs from the last "!" ahead of the CR, so "!zz" is dropped like noise.
    QTest::newRow("last start marker counts")
        << QList<QByteArray>{"!zz!Ba\r"} << QByteArray("Ba") << "a" << AcceptedGreen << ba << "!Ba[cr]" << QByteArray();
    QTest::newRow("empty payload is passed over")
        << QList<QByteArray>{"!\r!Ba\r"} << QByteArray("Ba") << "a" << AcceptedGreen << ba << "!Ba[cr]" << QByteArray();
    QTest::newRow("rest with a start marker waits")
        << QList<QByteArray>{"!Ba\rxx!B"} << QByteArray("Ba") << "a" << AcceptedGreen << ba << "!Ba[cr]"
        << QByteArray("!B"); // the loop runs once more and cuts the rest at its "!"
    // In the payload 000603 the third and fourth characters, 06, become the code, and the 03 after
    // them is the cause named in the text.
    QTest::newRow("reset cause") << QList<QByteArray>{"!000603\r"} << QByteArray("000603") << "06" << AppYellow
                                 << "App: Reset cause=03: WatchDog Timer"
                                 << "!000603[cr]" << QByteArray();
    // Here the third and fourth characters are 00, which is decoded, unlike the 12 of "!0012"
    // above, which leaves the boxes alone.
    QTest::newRow("firmware id") << QList<QByteArray>{"!0000BL4410 v2\r"} << QByteArray("0000BL4410 v2") << "00"
                                 << AppYellow << "App: Firmware ID querry"
                                 << "!0000BL4410 v2[cr]" << QByteArray();
}

void TestOperatorStation::displayPath()
{
    QFETCH(QList<QByteArray>, pieces);
    Fixture f;
    f.openPort();
    // Puts the boxes into their cleared state first, so the values checked below come from the
    // delivered pieces.
    f.station->reset_responses();
    for (const QByteArray& piece : pieces)
        f.port->deliver(piece);
    // QTEST compares the value with the current row's column of the given name, so these strings
    // must match those in addColumn.
    QTEST(f.station->lastResponse(), "lastresponse");
    QTEST(f.view.code, "code");
    QTEST(f.view.codeColour, "colour");
    QTEST(f.view.decode, "decode");
    QTEST(f.view.received, "received");
    QTEST(f.station->rxbuffer, "bufferAfter");
}

// Runs the same six cases with the progress display on and off, twelve rows in all, because last
// response and buffer must come out the same on both paths.
void TestOperatorStation::answerOnBothPaths_data()
{
    QTest::addColumn<bool>("showProgress");
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<QByteArray>("lastresponse");
    QTest::addColumn<QByteArray>("bufferAfter");

    struct Row {
        const char* name;
        QList<QByteArray> pieces;
        QByteArray lastresponse;
        QByteArray bufferAfter;
    };
    // Without a CR nothing is cut: "xyz" stays whole although it has no start marker. An empty
    // response is taken out of the buffer but never replaces an answer already held, so "!\r!\r"
    // alone leaves the last response empty.
    const Row rows[] = {
        {"two in one piece, the last wins", {"!Ba\r!Bc\r"}, "Bc", ""},
        {"a piece completing none keeps the answer", {"!Ba\r", "xyz"}, "Ba", "xyz"},
        {"a part of the next answer keeps the answer", {"!Ba\r", "!B"}, "Ba", "!B"},
        {"empty response ahead of the answer", {"!\r!Ba\r"}, "Ba", ""},
        {"empty response after the answer", {"!Ba\r", "!\r"}, "Ba", ""},
        {"empty responses only", {"!\r!\r"}, "", ""},
    };
    for (const bool showProgress : {true, false}) {
        for (const Row& row : rows)
            QTest::addRow("%s, %s", showProgress ? "display" : "quiet", row.name)
                << showProgress << row.pieces << row.lastresponse << row.bufferAfter;
    }
}

void TestOperatorStation::answerOnBothPaths()
{
    QFETCH(bool, showProgress);
    QFETCH(QList<QByteArray>, pieces);
    Fixture f;
    // Set before the first piece arrives, so that the whole exchange runs on one path.
    f.view.showProgress = showProgress;
    f.openPort();
    f.station->reset_responses();
    for (const QByteArray& piece : pieces)
        f.port->deliver(piece);
    QTEST(f.station->lastResponse(), "lastresponse");
    QTEST(f.station->rxbuffer, "bufferAfter");
    // On the quiet path the answer is stored, but the boxes keep what reset_responses put there.
    if (!showProgress) {
        QCOMPARE(f.view.code, QStringLiteral("-"));
        QCOMPARE(f.view.received, QString());
    }
}

void TestOperatorStation::displayPathIgnoresOtherIndexes()
{
    Fixture f;
    // A complete response is placed in the buffer by hand, so process would have something to take
    // if it accepted index 7. Unchanged buffer and empty last response show that it did not.
    f.station->rxbuffer = "!Ba\r";
    f.station->process(7, {});
    QCOMPARE(f.station->rxbuffer, QByteArray("!Ba\r"));
    QCOMPARE(f.station->lastResponse(), QByteArray());
}

void TestOperatorStation::resetResponsesClearsTheBoxes()
{
    Fixture f;
    f.openPort();
    // Fills the transmitted box, and the delivery after it the response boxes, so that the
    // clearing has something to remove.
    f.station->comWrite("$?\r", 0);
    f.port->deliver("!Bw\r");
    QCOMPARE(f.view.code, QStringLiteral("w"));
    f.station->reset_responses();
    QCOMPARE(f.view.code, QStringLiteral("-"));
    QCOMPARE(f.view.codeColour, ClearedWhite);
    QCOMPARE(f.view.decode, QStringLiteral("---"));
    QCOMPARE(f.view.received, QString());
    QCOMPARE(f.view.transmitted, QString());
    QCOMPARE(f.station->lastResponse(), QByteArray("Bw")); // the slot is the programming run's to empty
}

// Only the CR is shown differently, as [cr]; the other characters appear as sent.
void TestOperatorStation::sendRoutine_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QString>("shown");
    QTest::newRow("frame with CR") << QByteArray("$E\r") << "$E[cr]";
    QTest::newRow("frame without CR") << QByteArray("$:1001B000AA0EA76EA68200000350F21200011200E00")
                                      << "$:1001B000AA0EA76EA68200000350F21200011200E00";
    QTest::newRow("lone CR") << QByteArray("\r") << "[cr]";
    QTest::newRow("single character") << QByteArray("$") << "$";
}

void TestOperatorStation::sendRoutine()
{
    QFETCH(QByteArray, frame);
    Fixture f;
    f.openPort();
    f.station->comWrite(frame, 0);
    QTEST(f.view.transmitted, "shown");
    // The frame goes out in a single write with its real CR, and a frame without one gets none
    // added. The [cr] form exists only in the view.
    QCOMPARE(f.port->writes(), QList<QByteArray>{frame});
}

void TestOperatorStation::sendWithoutPortDoesNothing()
{
    Fixture f;
    // A preset text tells a box that was left alone from one that was emptied.
    f.view.transmitted = QStringLiteral("before");
    f.station->comWrite("$E\r", 10);
    QCOMPARE(f.port->writes(), QList<QByteArray>{});
    QCOMPARE(f.view.transmitted, QStringLiteral("before"));
    QVERIFY(f.view.alerts.isEmpty());
}

void TestOperatorStation::sendFailureClosesThePortWithOneAlert()
{
    Fixture f;
    f.openPort();
    f.port->failNextWrite(Failure{QSerialPort::WriteError, QStringLiteral("Input/output error")});
    f.station->comWrite("$?\r", 0);
    QCOMPARE(f.view.alertTitles(), QStringList{QStringLiteral("ComWrite error")});
    QCOMPARE(f.view.alerts.first().mode, 2);
    QCOMPARE(f.view.alerts.first().failure.description, QStringLiteral("Input/output error"));
    // Both sides must agree: the station counts the port as closed and the controller really is
    // closed. The selection goes back to entry 0.
    QVERIFY(!f.station->isPortOpen());
    QVERIFY(!f.port->isOpen());
    QCOMPARE(f.view.selection, 0);
    // A second send finds no port, so it neither writes nor raises another alert. The empty list
    // also shows that the failed write was not recorded.
    f.station->comWrite("$?\r", 0);
    QCOMPARE(f.port->writes(), QList<QByteArray>{});
    QCOMPARE(f.view.alerts.size(), 1);
}

void TestOperatorStation::receiveFailureClosesThePortWithOneAlert()
{
    Fixture f;
    f.openPort();
    f.port->deliver("!B");
    f.port->loseLine();
    QCOMPARE(f.view.alertTitles(), QStringList{QStringLiteral("PortController error")});
    QVERIFY(!f.station->isPortOpen());
    QCOMPARE(f.view.selection, 0);
    // Losing the line does not empty the buffer: the unfinished answer stays as it was received.
    QCOMPARE(f.station->rxbuffer, QByteArray("!B"));
    f.station->comWrite("$?\r", 0); // the port is gone: nothing more is reported
    QCOMPARE(f.view.alerts.size(), 1);
}

void TestOperatorStation::scanListsOnlyPortsThatOpen()
{
    Fixture f;
    f.port->setExistingNames(
        {QStringLiteral("COM1"), QStringLiteral("COM2"), QStringLiteral("COM3"), QStringLiteral("COM199")});
    f.port->setBusyNames({QStringLiteral("COM2")}); // held by the other window
    // Scanning starts with a port open, so the checks below also show that the scan leaves it
    // closed.
    f.openPort();
    f.station->portScan();
    QStringList names;
    for (const PortEntry& entry : f.view.portList)
        names << entry.name;
    QCOMPARE(names, (QStringList{QStringLiteral("COM1"), QStringLiteral("COM3"), QStringLiteral("COM199")}));
    QCOMPARE(f.view.portList.first().devicePath, f.dir.filePath(QStringLiteral("no-device/COM1")));
    QCOMPARE(f.view.selection, 0);
    QCOMPARE(f.view.scanningShown, (QList<bool>{true, false}));
    QVERIFY(!f.station->isPortOpen());
    QVERIFY(!f.port->isOpen());
    // Every name from COM1 to COM199 is tried, though only four exist. The open made by openPort
    // is not among the 199, since its record was cleared.
    QCOMPARE(f.port->opens().size(), 199);
    // The scan opens at 19200; the working speed of 115200 is used only when a port is selected.
    QCOMPARE(f.port->opens().first(), qMakePair(QStringLiteral("COM1"), QStringLiteral("19200,n,8,1")));
    QCOMPARE(f.port->opens().last().first, QStringLiteral("COM199"));
}

// The hint must contain the text in named and must not contain the text in notNamed.
void TestOperatorStation::permissionHintNamesOnlyASerialGroup_data()
{
    QTest::addColumn<QString>("groupName"); // owner group of the device
    QTest::addColumn<QString>("named");
    QTest::addColumn<QString>("notNamed");

    QTest::newRow("serial group") << "dialout"
                                  << "sudo usermod -aG dialout $USER"
                                  << "administrator";
    // Some machines give their serial devices to root: joining it would make the user root's equal.
    QTest::newRow("group root") << "root"
                                << "Its permissions need an administrator: a udev rule"
                                << "usermod";
}

void TestOperatorStation::permissionHintNamesOnlyASerialGroup()
{
    QFETCH(QString, groupName);
    QFETCH(QString, named);
    QFETCH(QString, notNamed);

    // An ordinary file stands in for the device, since the test needs only a path whose owning
    // group it can set.
    QTemporaryDir devices;
    const QString device = devices.filePath(QStringLiteral("ttyDENIED"));
    QFile file(device);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // getgrnam returns null for an unknown group, and otherwise a pointer to storage that a later
    // group lookup may overwrite, so gr_gid is used right away.
    const struct group* entry = ::getgrnam(groupName.toLatin1().constData());
    if (!entry)
        QSKIP(qPrintable(QStringLiteral("this machine has no group %1").arg(groupName)));
    // uid_t(-1) leaves the owner as it is. An ordinary user may give a file only to a group they
    // belong to, so on many machines a row is skipped here rather than failed.
    if (::chown(QFile::encodeName(device).constData(), uid_t(-1), entry->gr_gid) != 0)
        QSKIP(qPrintable(QStringLiteral("this user cannot give a file to the group %1").arg(groupName)));

    Fixture f({{1, device}});
    f.port->setExistingNames({});
    // Applies to the next open only. The scan begins with COM1, which is mapped to the device, so
    // that is the open that is denied.
    f.port->failNextOpen(Failure{QtPortController::PermissionDeniedCode, QStringLiteral("Permission denied")});
    f.station->portScan();
    QVERIFY2(f.view.hint.startsWith(device + QStringLiteral(" exists but cannot be opened: permission denied.")),
             qPrintable(f.view.hint));
    QVERIFY2(f.view.hint.contains(named), qPrintable(f.view.hint));
    QVERIFY2(!f.view.hint.contains(notNamed), qPrintable(f.view.hint));
}

void TestOperatorStation::selectionOpensAtWorkingSpeed()
{
    Fixture f;
    f.port->setExistingNames({QStringLiteral("COM4"), QStringLiteral("COM9")});
    f.station->portScan();
    // Drops the opens recorded by the scan, so the list below holds just the one made by the
    // selection.
    f.port->clearRecords();
    // Entry 0 means no port, so the found ports count from 1: with COM4 and COM9 listed, 2 picks
    // COM9.
    f.station->portSelected(2);
    QCOMPARE(f.port->opens(),
             (QList<QPair<QString, QString>>{{QStringLiteral("COM9"), QStringLiteral("115200,n,8,1")}}));
    QCOMPARE(f.port->postOpen1Count(), 1);
    QCOMPARE(f.port->postOpen2Count(), 1);
    QVERIFY(f.station->isPortOpen());
    // Choosing entry 0 closes the open port.
    f.station->portSelected(0);
    QVERIFY(!f.station->isPortOpen());
    QVERIFY(!f.port->isOpen());
}

void TestOperatorStation::selectionFailureReturnsToSelect()
{
    Fixture f;
    f.port->setExistingNames({QStringLiteral("COM4")});
    f.station->portScan();
    f.port->setExistingNames({}); // the adapter was unplugged after the scan
    f.station->portSelected(1);
    QCOMPARE(f.view.alertTitles(), QStringList{QStringLiteral("PortSelect error")});
    QCOMPARE(f.view.alerts.first().mode, 2);
    QVERIFY(!f.station->isPortOpen());
    QCOMPARE(f.view.selection, 0);
}

void TestOperatorStation::enterInPortListRescans()
{
    Fixture f;
    // A key other than Enter must do nothing, so the list is not shown.
    f.station->portListKey('a');
    QCOMPARE(f.view.portListShown, 0);
    f.openPort();
    // 13 is the code of the Enter key. The rescan it starts also closes the open port.
    f.station->portListKey(13);
    QCOMPARE(f.view.portListShown, 1);
    QVERIFY(!f.station->isPortOpen());
}

void TestOperatorStation::permissionHintNamesTheDevice()
{
    // Every name points into the test's own folder; COM1 is a device this user may not open.
    QTemporaryDir dir;
    const QString device = dir.filePath(QStringLiteral("ttyUSB0"));
    QFile file(device);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    Fixture f({{1, device}});
    f.port->setExistingNames({QStringLiteral("COM1"), QStringLiteral("COM2")});
    // Hits COM1, the first name the scan tries; COM2 then opens normally and is the only one
    // listed.
    f.port->failNextOpen(Failure{QtPortController::PermissionDeniedCode, QStringLiteral("Permission denied")});

    f.station->portScan();

    QCOMPARE(f.view.portList.size(), 1);
    QCOMPARE(f.view.portList.first().name, QStringLiteral("COM2"));
    QVERIFY2(f.view.hint.contains(device), qPrintable(f.view.hint));
    // Names that do not exist are not counted as unopened: of the 198 that failed to open, only
    // the denied COM1 is kept.
    QCOMPARE(f.station->unopenedPorts().size(), 1);
    QCOMPARE(f.station->unopenedPorts().first().port.devicePath, device);
    // Once the device opens, a rescan takes the hint away.
    f.station->portScan();
    // The prepared failure was used up by the first scan, so COM1 opens this time.
    QCOMPARE(f.view.hint, QString());
    QCOMPARE(f.view.portList.size(), 2);
}

void TestOperatorStation::receiveBufferBound_data()
{
    QTest::addColumn<bool>("showProgress");
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<QByteArray>("lastresponse");
    QTest::addColumn<QByteArray>("bufferAfter");

    // Seventeen pieces of 4 KiB pass the 64 KiB limit with the last one; each piece has its own
    // letter, so the kept KiB shows where it was cut from.
    QList<QByteArray> noise;
    // Sixteen pieces make exactly 65536 bytes, which is still allowed. The seventeenth, all "q",
    // brings 69632 and causes the cut, so the 1024 bytes kept are all "q".
    for (char letter = 'a'; letter < 'a' + 17; ++letter)
        noise << QByteArray(4096, letter);
    QList<QByteArray> answerAcrossTheCut = noise;
    // Offsets 4093 to 4095 are the last three bytes of the piece, so "!Bw" survives the cut and
    // the CR delivered next completes it.
    answerAcrossTheCut.last().replace(4093, 3, "!Bw");
    answerAcrossTheCut << QByteArray("\r");
    // Each piece is 1024 answers of 4 bytes. The 80 KiB in total exceed the limit, but each piece
    // is used up on arrival, so nothing gathers in the buffer.
    const QList<QByteArray> flood(20, QByteArray("!Ba\r").repeated(1024));

    for (const bool showProgress : {true, false}) {
        const char* path = showProgress ? "display" : "quiet";
        QTest::addRow("%s, noise keeps its last KiB", path)
            << showProgress << noise << QByteArray() << QByteArray(1024, 'q');
        QTest::addRow("%s, an answer completed after the cut", path)
            << showProgress << answerAcrossTheCut << QByteArray("Bw") << QByteArray();
        // 70004 bytes in one delivery: the limit is passed before any answer is taken, yet the one
        // at the end must still be found, starting at the last "!".
        QTest::addRow("%s, one huge piece ending in the answer", path)
            << showProgress << QList<QByteArray>{QByteArray(70000, '!') + "!Bi\r"} << QByteArray("Bi") << QByteArray();
        QTest::addRow("%s, a flood of answers", path) << showProgress << flood << QByteArray("Ba") << QByteArray();
    }
}

void TestOperatorStation::receiveBufferBound()
{
    QFETCH(bool, showProgress);
    QFETCH(QList<QByteArray>, pieces);
    Fixture f;
    f.view.showProgress = showProgress;
    f.openPort();
    qsizetype largest = 0;
    for (const QByteArray& piece : pieces) {
        f.port->deliver(piece);
        // Measured after each delivery, because a buffer that grew too large midway could be small
        // again by the end.
        largest = std::max(largest, f.station->rxbuffer.size());
    }
    QVERIFY2(largest <= ReceiveBufferLimit, qPrintable(QString::number(largest)));
    QTEST(f.station->lastResponse(), "lastresponse");
    QTEST(f.station->rxbuffer, "bufferAfter");
}

// Runs with a QCoreApplication, so no display is needed. The moc file is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestOperatorStation)
#include "tst_operatorstation.moc"
