/*
 * Drives the real controller over a pseudo-terminal whose far end the test plays, so that opening,
 * carrying bytes, refusing and losing the line are checked against the kernel's terminal code
 * without any hardware. Before each case init makes a new PtyPeer, and cleanup drops it; the
 * controllers are local to the case and are gone by then. Calls on the controller return an
 * optional Failure, so an empty result means success. Received signals need the event loop, so
 * cases wait with the QTRY macros or run due events before they count signals.
 */
#include "serial/qtportcontroller.h"
#include "support/dueevents.h"
#include "support/readuntil.h"

#include "support/ptypeer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>

using namespace bl4410;

// Lets a FailureKind be stored in a QVariant, as a test data column needs. It has to stand at
// global scope, outside the namespaces.
Q_DECLARE_METATYPE(bl4410::FailureKind)

namespace {

const QString WorkingSettings = QStringLiteral("115200,n,8,1");
// 150 lies beyond the fixed table, which ends at COM96, so a case that opens COM150 can reach a
// device through its own mapping alone.
constexpr int PtyComNumber = 150;
const QString PtyComName = QStringLiteral("COM150");

QString describe(const std::optional<Failure>& failure)
{
    return failure ? QStringLiteral("%1 %2").arg(failure->code).arg(failure->description)
                   : QStringLiteral("no failure");
}

QByteArray allByteValues()
{
    QByteArray bytes;
    // The counter is an int because a char cannot reach 256: the loop would not end.
    for (int i = 0; i < 256; ++i)
        bytes.append(static_cast<char>(i));
    return bytes;
}

} // namespace

class TestQtPortController : public QObject {
    Q_OBJECT

    // Each case's own pseudo-terminal, whose far end the case plays.
    std::unique_ptr<PtyPeer> m_peer;

    // Some cases need the moment between open and the post-open steps, such as the one about stale
    // input, so openOnPeer leaves those steps out unless asked.
    enum class Prepared { No, Yes };
    // Opens `port` on the case's pseudo-terminal by its device path; with Prepared::Yes also
    // through both post-open steps, as a station opens a port. True when every step succeeded.
    [[nodiscard]] bool openOnPeer(QtPortController& port, Prepared prepared = Prepared::No)
    {
        if (const std::optional<Failure> failure = port.open(m_peer->slavePath(), WorkingSettings)) {
            qWarning("open: %s", qPrintable(describe(failure)));
            return false;
        }
        // The && stops at the first failure, so postOpen2 does not run after a failed postOpen1.
        return prepared == Prepared::No || (!port.postOpen1() && !port.postOpen2());
    }

private Q_SLOTS:
    void init()
    {
        m_peer = std::make_unique<PtyPeer>();
        // A failed check in init makes QTest skip the test function, so cases may use m_peer
        // without checking it again.
        QVERIFY2(m_peer->isValid(), qPrintable(m_peer->problem()));
    }
    void cleanup() { m_peer.reset(); }

    void opensByMappedNameOrPath_data()
    {
        QTest::addColumn<bool>("throughLink");
        QTest::addColumn<bool>("byComName");

        QTest::newRow("COM name mapped to the device") << false << true;
        QTest::newRow("COM name mapped to a symlink") << true << true;
        QTest::newRow("device path") << false << false;
        QTest::newRow("symlink path") << true << false;
    }
    void opensByMappedNameOrPath()
    {
        QFETCH(bool, throughLink);
        QFETCH(bool, byComName);
        PtyPeer& peer = *m_peer;
        const QString target = throughLink ? peer.linkPath() : peer.slavePath();
        QVERIFY(!target.isEmpty());

        // The mapping is there in the path rows as well, but they hand open the target itself and
        // so do not look up COM150.
        QtPortController port(PortMap({{PtyComNumber, target}}));
        const std::optional<Failure> failure = port.open(byComName ? PtyComName : target, WorkingSettings);
        QVERIFY2(!failure, qPrintable(describe(failure)));
        QVERIFY(port.isOpen());
        // The real device, never the link nor QSerialPort's shortened "pts/N".
        QCOMPARE(port.devicePath(), QFileInfo(peer.slavePath()).canonicalFilePath());
        QVERIFY2(!port.postOpen1(), "low latency is not a failure on a pseudo-terminal");
        QVERIFY(!port.postOpen2());

        // Settings and path may look right while the wrong device is open. Bytes arriving at the
        // peer prove that this is the one.
        QVERIFY(!port.write("$E\r"));
        QCOMPARE(peer.readMaster(3), QByteArray("$E\r"));
    }

    void openAppliesOrRefusesSettings_data()
    {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<int>("code"); // 0: opens

        QTest::newRow("working port") << WorkingSettings << 0;
        QTest::newRow("port scan") << "19200,n,8,1" << 0;
        // 250000 has no constant of its own among the standard termios rates, so this row needs
        // the route for custom rates to work.
        QTest::newRow("non-standard rate") << "250000,n,8,1" << 0;
        QTest::newRow("malformed: parity") << "115200,x,8,1" << QtPortController::MalformedSettingsCode;
        QTest::newRow("malformed: fields") << "115200,n,8" << QtPortController::MalformedSettingsCode;
        QTest::newRow("malformed: empty") << "" << QtPortController::MalformedSettingsCode;
        // A pseudo-terminal is 8N1 only; the driver's refusal is the open's failure.
        QTest::newRow("refused by the device: even parity")
            << "115200,e,8,1" << int(QSerialPort::UnsupportedOperationError);
    }
    void openAppliesOrRefusesSettings()
    {
        QFETCH(QString, settings);
        QFETCH(int, code);
        PtyPeer& peer = *m_peer;
        QtPortController port(PortMap{});
        const std::optional<Failure> failure = port.open(peer.slavePath(), settings);
        // Success is mapped to 0, the value the table uses for rows that must open, so one
        // comparison serves both outcomes.
        QCOMPARE(failure ? failure->code : 0, code);
        QCOMPARE(port.isOpen(), code == 0);
        // Past this point the code reads the failure, which is empty in the rows that open.
        if (code == 0)
            return;
        QVERIFY(!failure->description.isEmpty());
        // One kind covers both ways to fail: settings text that cannot be parsed, and well-formed
        // settings that the device turns down. The code tells the two apart.
        QCOMPARE(failure->kind, FailureKind::SettingsRefused);
        QVERIFY(port.devicePath().isEmpty());
        // A refused open leaves the device free.
        QtPortController other(PortMap{});
        // The first controller is still alive here, so success means that the refused open itself
        // let go of the device, not the destructor.
        const std::optional<Failure> again = other.open(peer.slavePath(), WorkingSettings);
        QVERIFY2(!again, qPrintable(describe(again)));
    }

    void openRefusesUnknownOrMissingPort_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("code");
        // A part is enough because the rows for COM152 to COM154 name paths in a temporary folder
        // whose name is not known when the table is built.
        QTest::addColumn<QString>("description"); // part of it
        QTest::addColumn<FailureKind>("kind");
        const int unknown = QtPortController::UnknownPortCode;
        const FailureKind unknownKind = FailureKind::UnknownPort;

        QTest::newRow("COM200") << "COM200" << unknown << "COM200 is not a known port" << unknownKind;
        QTest::newRow("COM0") << "COM0" << unknown << "COM0 is not a known port" << unknownKind;
        QTest::newRow("lower case") << "com5" << unknown << "com5 is not a known port" << unknownKind;
        QTest::newRow("unmapped COM97") << "COM97" << unknown << "COM97 is not a known port" << unknownKind;
        QTest::newRow("mapped to a missing device")
            << "COM151" << int(QSerialPort::DeviceNotFoundError) << "/nonexistent/ttyQ9" << FailureKind::NoDevice;
        QTest::newRow("missing device path")
            << "/dev/ttyNOPE7" << int(QSerialPort::DeviceNotFoundError) << "/dev/ttyNOPE7" << FailureKind::NoDevice;
        // COM40 stands in the fixed table too: a refused line must not fall back to it.
        QTest::newRow("line refused by bl4410.conf")
            << "COM40" << unknown << "COM40 cannot be used: bl4410.conf line 3: 'tcp://bad host:4001'" << unknownKind;
        const int notSerial = QtPortController::NotSerialDeviceCode;
        QTest::newRow("regular file") << "COM152" << notSerial << "/plain is not a serial device: it is a regular file"
                                      << FailureKind::NoDevice;
        QTest::newRow("folder") << "COM153" << notSerial << "/folder is not a serial device: it is a folder"
                                << FailureKind::NoDevice;
        QTest::newRow("FIFO") << "COM154" << notSerial << "/fifo is not a serial device: it is a FIFO (named pipe)"
                              << FailureKind::NoDevice;
        // A character device like a serial port, but not a terminal, so checking for a character
        // device alone would let it through.
        QTest::newRow("/dev/null") << "/dev/null" << notSerial
                                   << "/dev/null is not a serial device: it is a device of another kind"
                                   << FailureKind::NoDevice;
    }
    void openRefusesUnknownOrMissingPort()
    {
        QFETCH(QString, name);
        QFETCH(int, code);
        QFETCH(QString, description);
        // Must outlive the open below: its destructor removes the file, the folder and the FIFO
        // that the configuration points to.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile plain(dir.filePath(QStringLiteral("plain")));
        // Opening for writing creates the file. It stays empty, since what matters is the type of
        // the file.
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
        QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("fifo"))).constData(), 0600), 0);
        const AppConfig config = AppConfig::parse("COM151 = /nonexistent/ttyQ9\n"
                                                  "COM152 = " +
                                                      dir.filePath(QStringLiteral("plain")).toUtf8() +
                                                      "\n"
                                                      "COM40 = tcp://bad host:4001\n"
                                                      "COM153 = " +
                                                      dir.filePath(QStringLiteral("folder")).toUtf8() +
                                                      "\n"
                                                      "COM154 = " +
                                                      dir.filePath(QStringLiteral("fifo")).toUtf8() + "\n",
                                                  QStringLiteral("bl4410.conf"));
        // The braces are needed: with parentheses, port(PortMap(config)) would declare a function
        // taking a PortMap.
        QtPortController port{PortMap(config)};
        // How fast the scan's 199 tries are is bench_portscan's to measure.
        const std::optional<Failure> failure = port.open(name, WorkingSettings);
        QVERIFY(failure);
        QCOMPARE(failure->code, code);
        // QTEST fetches the column itself, which is why kind has no QFETCH above.
        QTEST(failure->kind, "kind");
        QVERIFY2(failure->description.contains(description), qPrintable(failure->description));
        // None of these rows is about access rights, so a caller that asks must not be told that
        // permissions are the cause.
        QVERIFY(!QtPortController::isPermissionFailure(*failure));
        QVERIFY(!port.isOpen());
    }

    // The lock has to belong to the device and not to the spelling of its path, so link and real
    // path are tried in both orders.
    void secondOpenOfTheSameDeviceIsRefused_data()
    {
        QTest::addColumn<bool>("firstThroughLink");
        QTest::addColumn<bool>("secondThroughLink");

        QTest::newRow("same path") << false << false;
        QTest::newRow("link, then real path") << true << false;
        QTest::newRow("real path, then link") << false << true;
        QTest::newRow("same link") << true << true;
    }
    void secondOpenOfTheSameDeviceIsRefused()
    {
        QFETCH(bool, firstThroughLink);
        QFETCH(bool, secondThroughLink);
        PtyPeer& peer = *m_peer;
        const QString first = firstThroughLink ? peer.linkPath() : peer.slavePath();
        const QString second = secondThroughLink ? peer.linkPath() : peer.slavePath();

        // Held by pointer so that the case can destroy it halfway through, while other lives on.
        auto holder = std::make_unique<QtPortController>(PortMap{});
        QVERIFY(!holder->open(first, WorkingSettings));
        QtPortController other(PortMap{});
        const std::optional<Failure> refused = other.open(second, WorkingSettings);
        QVERIFY(refused);
        // A device in use shares its code with a device whose permissions refuse the user. The
        // kind and isPermissionFailure are what tell them apart, so callers must not decide by the
        // code.
        QCOMPARE(refused->code, int(QSerialPort::PermissionError));
        QCOMPARE(refused->kind, FailureKind::Busy);
        QVERIFY2(!QtPortController::isPermissionFailure(*refused), "in use is not a permission problem");
        QVERIFY(!other.isOpen());
        QVERIFY(holder->isOpen());

        // The holder's line still works after the refused attempt.
        QVERIFY(!holder->write("A"));
        QCOMPARE(peer.readMaster(1), QByteArray("A"));

        // Destroying the holder frees the device without a close.
        holder.reset();
        const std::optional<Failure> after = other.open(second, WorkingSettings);
        QVERIFY2(!after, qPrintable(describe(after)));
    }

    void closeIsHarmlessWhenClosed()
    {
        PtyPeer& peer = *m_peer;
        QtPortController port(PortMap{});
        // Closing before the first open is allowed, and so is the second close further down.
        port.close();
        QVERIFY(!port.open(peer.slavePath(), WorkingSettings));
        port.close();
        port.close();
        QVERIFY(!port.isOpen());
        QVERIFY(port.devicePath().isEmpty());

        QByteArray data;
        // The same four refusals hold on a port that has been open before. Building the list makes
        // all four calls before the first check.
        for (const std::optional<Failure>& failure :
             {port.write("x"), port.read(data), port.postOpen1(), port.postOpen2()}) {
            QVERIFY(failure);
            QCOMPARE(failure->code, int(QSerialPort::NotOpenError));
            QCOMPARE(failure->kind, FailureKind::NotOpen);
        }
        // Free again for another open, by this or any other controller; what that one writes is
        // the first the line carries after the open: the closed port sent nothing.
        QtPortController other(PortMap{});
        QVERIFY(!other.open(peer.slavePath(), WorkingSettings));
        QVERIFY(!other.write("#"));
        // Had the refused write of x reached the line, x would be the byte read here instead of
        // the marker.
        QCOMPARE(peer.readMaster(1), QByteArray("#"));
    }

    void allByteValuesPassUnchangedBothWays()
    {
        PtyPeer& peer = *m_peer;
        QtPortController port(PortMap{});
        // Both post-open steps are done first, so the bytes cross the line in the state a station
        // would use.
        QVERIFY(openOnPeer(port, Prepared::Yes));

        // The 256 values include NUL, CR, LF and the flow-control characters 0x11 and 0x13, which
        // a terminal not set to raw mode may alter, swallow or act on.
        const QByteArray bytes = allByteValues();
        QVERIFY(!port.write(bytes));
        QCOMPARE(peer.readMaster(bytes.size()), bytes);

        QByteArray reversed = bytes;
        // The way back uses another order, so bytes of the first half that were echoed or left
        // over cannot pass for the answer.
        std::reverse(reversed.begin(), reversed.end());
        QVERIFY(peer.writeMaster(reversed));
        QCOMPARE(readUntil(port, reversed.size()), reversed);
    }

    void readReturnsEachPieceOnce()
    {
        PtyPeer& peer = *m_peer;
        QtPortController port(PortMap{});
        QVERIFY(openOnPeer(port));
        QSignalSpy receivedSpy(&port, &PortController::received);

        QVERIFY(peer.writeMaster("!Bb\r"));
        QTRY_VERIFY_WITH_TIMEOUT(receivedSpy.count() > 0, 10000);
        QCOMPARE(readUntil(port, 4), QByteArray("!Bb\r"));

        // Starts out filled, to show that a read with nothing pending replaces the old content
        // with nothing and is not a failure.
        QByteArray data = "left over";
        QVERIFY(!port.read(data));
        QCOMPARE(data, QByteArray());

        QVERIFY(peer.writeMaster("!Be\r"));
        QCOMPARE(readUntil(port, 4), QByteArray("!Be\r"));
        // Nothing more: a marker written now is the next that comes.
        QVERIFY(peer.writeMaster("#"));
        QCOMPARE(readUntil(port, 1), QByteArray("#"));
    }

    void postOpen2DiscardsWhatArrivedBefore()
    {
        PtyPeer& peer = *m_peer;
        QtPortController port(PortMap{});
        // Opened without the post-open steps, because postOpen2 is what discards the input and
        // must not run before the stale text is there.
        QVERIFY(openOnPeer(port));
        QSignalSpy receivedSpy(&port, &PortController::received);
        QVERIFY(peer.writeMaster("stale text from before"));
        QTRY_VERIFY_WITH_TIMEOUT(receivedSpy.count() > 0, 10000); // it has reached the port
        QVERIFY(!port.postOpen1());
        QVERIFY(!port.postOpen2());

        QVERIFY(peer.writeMaster("!Bb\r"));
        // If any of the stale text had survived, these four bytes would start with it, for
        // instance "stal" instead of the answer.
        QCOMPARE(readUntil(port, 4), QByteArray("!Bb\r"));
    }

    void permissionDeniedIsRecognised()
    {
        PtyPeer& peer = *m_peer;
        // Mode 0 takes away all access, the owner's too. It need not be restored, since the next
        // case gets its own pseudo-terminal.
        QVERIFY(::chmod(QFile::encodeName(peer.slavePath()).constData(), 0) == 0);

        // Reports by number and not by QVERIFY, because it may run in a forked child whose test
        // results would not reach this process. 0 is the expected refusal, 1 an open that
        // succeeded, 2 a failure of another kind, and 3 a description without the device path.
        const auto tryOpen = [&] {
            QtPortController port(PortMap({{PtyComNumber, peer.slavePath()}}));
            const std::optional<Failure> failure = port.open(PtyComName, WorkingSettings);
            if (!failure)
                return 1;
            if (!QtPortController::isPermissionFailure(*failure) || failure->kind != FailureKind::Permission)
                return 2;
            return failure->description.contains(peer.slavePath()) ? 0 : 3;
        };
        // For an ordinary user the mode is enough, and no child is needed.
        if (::geteuid() != 0) {
            QCOMPARE(tryOpen(), 0);
            return;
        }
        // Root passes every permission check, so the attempt runs in a child as nobody.
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // The order counts: once setuid has given up root, the process may no longer change
            // its groups. The code 77 lies outside the 0 to 3 of tryOpen, and _exit ends the child
            // without running the exit handlers it inherited from the test program.
            if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(77);
            ::_exit(tryOpen());
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        // A child killed by a signal has no exit status, so this has to hold before WEXITSTATUS is
        // used.
        QVERIFY(WIFEXITED(status));
        if (WEXITSTATUS(status) == 77)
            QSKIP("running as root and cannot switch to the user nobody, so the device's permissions cannot "
                  "refuse");
        QCOMPARE(WEXITSTATUS(status), 0);
    }

    void farEndClosingFailsOnceWithoutSpinning()
    {
        PtyPeer& peer = *m_peer;
        QtPortController port(PortMap{});
        QVERIFY(openOnPeer(port, Prepared::Yes));
        QSignalSpy receivedSpy(&port, &PortController::received);

        peer.closeMaster();
        // The loss is announced through the same signal as data. The receiver learns which of the
        // two it was from the read that follows.
        QTRY_COMPARE_WITH_TIMEOUT(receivedSpy.count(), 1, 10000);

        // A failed read leaves the buffer as it was, unlike a successful read with nothing
        // pending, which empties it.
        QByteArray data = "kept";
        const std::optional<Failure> readFailure = port.read(data);
        QVERIFY(readFailure);
        // Either code is accepted as a loss. The kind, checked below, is the same for both.
        QVERIFY2(readFailure->code == QSerialPort::ReadError || readFailure->code == QSerialPort::ResourceError,
                 qPrintable(describe(readFailure)));
        QVERIFY2(readFailure->description.contains(peer.slavePath()), qPrintable(readFailure->description));
        QCOMPARE(readFailure->kind, FailureKind::LineLost);
        QCOMPARE(data, QByteArray("kept"));
        QVERIFY(!port.isOpen());

        const std::optional<Failure> writeFailure = port.write("$E\r");
        QVERIFY(writeFailure);
        // The write repeats the code of the first failure, so a caller sees one cause whichever
        // call it makes next.
        QCOMPARE(writeFailure->code, readFailure->code);
        QCOMPARE(writeFailure->kind, FailureKind::LineLost);

        // With the line gone nothing may keep firing: a notifier left on a dead descriptor fires on
        // every pass of the event loop. (The core it burns is bench_idle's figure.)
        for (int pass = 0; pass < 20; ++pass)
            QCoreApplication::processEvents();
        // Still the one signal from the loss itself: neither the failed calls nor the twenty
        // passes have added another.
        QCOMPARE(receivedSpy.count(), 1);

        port.close();
        // After close the loss is forgotten, and the port answers like any closed one.
        const std::optional<Failure> afterClose = port.write("$E\r");
        QVERIFY(afterClose);
        QCOMPARE(afterClose->code, int(QSerialPort::NotOpenError));
    }

    void writeRightAfterTheFarEndClosedFails()
    {
        PtyPeer& peer = *m_peer;
        QtPortController port(PortMap{});
        QVERIFY(openOnPeer(port));
        QSignalSpy receivedSpy(&port, &PortController::received);

        // No event runs between the hang-up and the write.
        peer.closeMaster();
        // The controller has had no chance to be told of the hang-up by the event loop, so the
        // write has to find it out by itself.
        const std::optional<Failure> failure = port.write("$E\r");
        QVERIFY2(failure, "a write to a vanished line must not report success");
        QVERIFY(!port.isOpen());
        // The receive handler hears of it once too.
        QTRY_COMPARE_WITH_TIMEOUT(receivedSpy.count(), 1, 10000);
        QByteArray data;
        // True here means that a failure came back: the read must fail as the write did, instead
        // of returning empty data.
        QVERIFY(port.read(data));
        // Gives a second signal the chance to arrive, so that the count of 1 below means
        // something.
        QVERIFY(letDueEventsRun());
        QCOMPARE(receivedSpy.count(), 1);
    }

    void closeAfterLineLossRaisesNoLateReceive()
    {
        PtyPeer& peer = *m_peer;
        QtPortController port(PortMap{});
        QVERIFY(openOnPeer(port));
        QSignalSpy receivedSpy(&port, &PortController::received);

        // The send routine meets the failure first and closes; a receive event still queued for
        // it would make the receive handler report a second, confusing failure.
        peer.closeMaster();
        // Expects a failure, not success: the optional holds one when the write finds the line
        // gone.
        QVERIFY(port.write("$E\r"));
        // Must come before any event is run. The close has to cancel the notice of the loss while
        // it is still waiting, whereas in the case above, without a close, that notice is
        // delivered once.
        port.close();
        QVERIFY(letDueEventsRun());
        // Zero, not one: the caller already has the failure from its write and has closed the
        // port.
        QCOMPARE(receivedSpy.count(), 0);
    }
};

// The controllers depend on an event loop for their signals, and this main provides a
// QCoreApplication without needing a display.
QTEST_GUILESS_MAIN(TestQtPortController)
#include "tst_qtportcontroller.moc"
