// Programming runs through a real operator station over an in-memory port: what the station's
// own response boxes show around a run, answers handled by its receive handler between lines, a
// run without a port, and a window that goes away during a run.

#include "serial/operatorstation.h"
#include "support/answeringport.h"
#include "support/isolatedports.h"
#include "support/recordingview.h"
#include "support/scriptedboard.h"
#include "support/testfiles.h"

#include <QtTest>

using namespace bl4410;

namespace {

// The error list entry expected when the bootloader never answers the entry frame.
const QString EntryFail = QStringLiteral("Bootload fail: Timeout waiting for BL entry response");

// A station with its port already open on a fake line. Members are destroyed in reverse order, so
// the station goes before the view it points to. The port pointer does not own: the station does,
// and the pointer is valid only while the station lives.
struct Fixture {
    RecordingView view;
    AnsweringPort* port = nullptr;
    std::unique_ptr<OperatorStation> station;
    QTemporaryDir dir;

    Fixture()
    {
        auto fake = std::make_unique<AnsweringPort>();
        // The raw pointer has to be taken before the move below empties the unique_ptr.
        port = fake.get();
        // The board function is called with each frame written, and what it returns is the answer.
        // Tests replace it to change the board's behaviour.
        port->board = bootloaderAnswer;
        station = std::make_unique<OperatorStation>(std::move(fake), PortMap(testports::isolatedMap(dir.path())),
                                                    QByteArray("A5C3"), &view);
        // QVERIFY would only return from the constructor and let the test go on, so a failure here
        // ends the program.
        if (!station->openPort(QStringLiteral("COM1")))
            qFatal("fake port did not open");
        // Drops what opening the port recorded, so that writes() holds only the frames of the test
        // itself.
        port->clearRecords();
    }
    QString writeFile(const QString& name, const QByteArray& content)
    {
        const QString path = dir.filePath(name);
        if (!testfiles::writeFile(path, content))
            qFatal("cannot write test file");
        return path;
    }
    [[nodiscard]] QList<QByteArray> lineFramesSent() const { return lineFramesOf(port->writes()); }
};

const QByteArray& Image = ScriptedImage;

} // namespace

class TestStationRun : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void testerCancelResetsAndSendsNothing();
    void controllerCancelChangesNothing();
    void controllerWithoutPortOnlyBeeps();
    void entryAnsweredOnlyWithOtherCodesTimesOut();
    void quietPathEntriesCarryClearedBoxes();
    void strayAnswerBetweenLinesCountsForNothing_data();
    void strayAnswerBetweenLinesCountsForNothing();
    void abandonedRunSendsNothingMore();
    void lineLostEndsTheRunOnAPortFailure();
};

// No file is chosen, so the run is cancelled. With ResetThenChoose the reset comes first, and the
// boxes, list and statistics filled beforehand are cleared all the same.
void TestStationRun::testerCancelResetsAndSendsNothing()
{
    Fixture f;
    f.port->deliver("!Bs\r");
    f.view.errorList = QStringLiteral("old");
    f.view.statistics.blockswritten = 7;
    f.view.statistics.programtime = 1.5;
    QCOMPARE(f.station->writeRun(WriteRun::WithEntry, RunOrder::ResetThenChoose), RunEnd::Cancelled);
    QCOMPARE(f.view.statistics, RunStatistics{});
    QCOMPARE(f.view.statistics.programTimeText(), QStringLiteral("---"));
    QCOMPARE(f.view.errorList, QString());
    QCOMPARE(f.view.code, QStringLiteral("-"));
    QCOMPARE(f.view.decode, QStringLiteral("---"));
    QVERIFY(f.port->writes().isEmpty());
}

// The same cancel with the order turned round: the choice fails before the reset, so the code box
// keeps its s. The controls are disabled for the choice and must be enabled again afterwards.
void TestStationRun::controllerCancelChangesNothing()
{
    Fixture f;
    f.port->deliver("!Bs\r");
    QCOMPARE(f.station->writeRun(WriteRun::WithEntry, RunOrder::ChooseThenReset), RunEnd::Cancelled);
    QCOMPARE(f.view.code, QStringLiteral("s"));
    QCOMPARE(f.view.enabledHistory, (QList<bool>{false, true}));
    QVERIFY(f.port->writes().isEmpty());
}

void TestStationRun::controllerWithoutPortOnlyBeeps()
{
    Fixture f;
    f.station->portSelected(0);
    // A file is ready, so the run can only fail for want of a port and not because the choice was
    // cancelled.
    f.view.choose(f.writeFile(QStringLiteral("a.hex"), Image));
    QCOMPARE(f.station->writeRun(WriteRun::WithEntry, RunOrder::ChooseThenReset), RunEnd::NotStarted);
    QCOMPARE(f.view.beeps, 1);
    QVERIFY(f.view.dialogStarts.isEmpty());
    QVERIFY(f.view.enabledHistory.isEmpty());
}

void TestStationRun::entryAnsweredOnlyWithOtherCodesTimesOut()
{
    Fixture f;
    // Application replies do not end the entry wait (a bootloader's answer does).
    f.port->board = [](const QByteArray&) { return QByteArray("!0000BL4410-APP\r"); };
    f.view.choose(f.writeFile(QStringLiteral("a.hex"), Image));
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(f.station->writeRun(WriteRun::WithEntry, RunOrder::ResetThenChoose), RunEnd::EntryFailed);
    // An earlier end would mean that one of the application's replies had been taken for the entry
    // answer.
    QVERIFY(timer.elapsed() >= 1000);
    QCOMPARE(f.view.errorList, EntryFail);
    QCOMPARE(f.view.statistics.dataerrors, 1);
    QCOMPARE(f.view.beeps, 1);
    // Only the entry frame went out; no line of the file may follow a failed entry.
    QCOMPARE(f.port->writes(), QList<QByteArray>{"$00FFA5C3\r"});
    QCOMPARE(f.view.code, QStringLiteral("00")); // the answers were still shown
}

void TestStationRun::quietPathEntriesCarryClearedBoxes()
{
    Fixture f;
    f.view.showProgress = false;
    f.view.choose(f.writeFile(QStringLiteral("bad.hex"), ":0100000000FF\r\n:00000001FF\r\n"));
    QCOMPARE(f.station->writeRun(WriteRun::FileOnly, RunOrder::ResetThenChoose), RunEnd::CompletedWithRejectedLines);
    QVERIFY2(f.view.errorLines().first().startsWith(QStringLiteral("01  -  ---")), qPrintable(f.view.errorList));
    QCOMPARE(f.view.statistics.eofrecords, 1);
}

// Crosses both display modes with four kinds of late answer, eight rows in all. Three of the
// answers would be meaningful replies to a line if they came at the right moment.
void TestStationRun::strayAnswerBetweenLinesCountsForNothing_data()
{
    QTest::addColumn<bool>("showProgress");
    QTest::addColumn<QByteArray>("stray");
    for (const bool showProgress : {true, false}) {
        const char* path = showProgress ? "display" : "quiet";
        QTest::addRow("%s, a rejection", path) << showProgress << QByteArray("!Bf\r");
        QTest::addRow("%s, an accepted line", path) << showProgress << QByteArray("!Ba\r");
        QTest::addRow("%s, the end-of-file answer", path) << showProgress << QByteArray("!Bc\r");
        QTest::addRow("%s, a Ping reply", path) << showProgress << QByteArray("!0000BL4410-APP\r");
    }
}

void TestStationRun::strayAnswerBetweenLinesCountsForNothing()
{
    QFETCH(bool, showProgress);
    QFETCH(QByteArray, stray);
    Fixture f;
    f.view.showProgress = showProgress;
    // Each answer is handled one event pass after the frame goes out, as from a real line.
    f.port->board = [&f](const QByteArray& frame) {
        // The answer is worked out while the frame is at hand and copied into the timers, since it
        // is delivered only after this function has returned.
        const QByteArray answer = bootloaderAnswer(frame);
        QTimer::singleShot(0, f.port,
                           [&f, answer] { QTimer::singleShot(0, f.port, [&f, answer] { f.port->deliver(answer); }); });
        // An empty return means no immediate answer; the timers bring the real one.
        return QByteArray();
    };
    // After the first line, a late answer is handled just before the second line goes out.
    f.view.afterProgress = [&f, stray] {
        // Limited to the moment after the first line. The timer puts the stray answer into the
        // event queue instead of handling it inside the progress call.
        if (f.view.linesDone == 1)
            QTimer::singleShot(0, f.port, [&f, stray] { f.port->deliver(stray); });
    };
    f.view.choose(f.writeFile(QStringLiteral("image.hex"), Image));
    QCOMPARE(f.station->writeRun(WriteRun::FileOnly, RunOrder::ResetThenChoose), RunEnd::EndedEarly);
    // The counts must equal those of the undisturbed script. A stray answer taken for the second
    // line's would shift every later answer by one line.
    QCOMPARE(countersOf(f.view.statistics), ScriptedImageCounts);
    QCOMPARE(f.view.errorLines(), QStringList{ScriptedImageUnsent});
    // A stray answer may neither add a line frame nor suppress one.
    QCOMPARE(f.lineFramesSent().size(), 5);
}

void TestStationRun::abandonedRunSendsNothingMore()
{
    Fixture f;
    f.port->board = [&f](const QByteArray& frame) {
        if (frame.startsWith("$:1000"))
            f.station->abandon(); // the window closes while this line is answered
        // The board still answers, so it is the abandoning that stops the run and not a missing
        // reply.
        return bootloaderAnswer(frame);
    };
    f.view.choose(f.writeFile(QStringLiteral("a.hex"), Image));
    const QString listBefore = f.view.errorList;
    QCOMPARE(f.station->writeRun(WriteRun::FileOnly, RunOrder::ChooseThenReset), RunEnd::TransferStopped);
    QCOMPARE(f.lineFramesSent().size(), 2);
    // The interruption is recorded in the station's own list, while the view, which may be gone by
    // then, must not be touched.
    QCOMPARE(f.station->errorList().text(), QStringLiteral("01  -  User interrupt\r\n"));
    QCOMPARE(f.view.errorList, listBefore); // the view was left alone after the window went
}

void TestStationRun::lineLostEndsTheRunOnAPortFailure()
{
    Fixture f;
    f.port->board = [&f](const QByteArray& frame) {
        // Delayed by a zero timer so that the line drops after the write has returned, while the
        // run is waiting for its answer.
        if (frame.startsWith("$:1000"))
            QTimer::singleShot(0, f.port, [&f] { f.port->loseLine(); });
        // No answer for this frame, otherwise the wait could end before the line is lost.
        return frame.startsWith("$:1000") ? QByteArray() : bootloaderAnswer(frame);
    };
    f.view.choose(f.writeFile(QStringLiteral("a.hex"), Image));
    QCOMPARE(f.station->writeRun(WriteRun::FileOnly, RunOrder::ChooseThenReset), RunEnd::PortFailed);
    QVERIFY(!f.station->isPortOpen());
    // Checked first because the next line dereferences it.
    QVERIFY(f.station->portFailure());
    QCOMPARE(f.station->portFailure()->kind, FailureKind::LineLost);
    // Exactly one alert: the loss must not be reported again when the run ends.
    QCOMPARE(f.view.alertTitles(), QStringList{QStringLiteral("PortController error")});
}

// No GUI is needed, but the zero timers rely on the core application object this macro creates.
QTEST_GUILESS_MAIN(TestStationRun)
#include "tst_stationrun.moc"
