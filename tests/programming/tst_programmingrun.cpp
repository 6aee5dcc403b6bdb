// The programming run against a scripted board on a link with no port under it: exchanges and
// their outcomes, the transfer's counting, the error list, the run's end, and the file checks
// before anything is sent.

#include "core/wait.h"
#include "programming/errorlist.h"
#include "programming/exchange.h"
#include "programming/hexfile.h"
#include "programming/programmingrun.h"
#include "programming/responsewait.h"
#include "support/recordingrunview.h"
#include "support/scriptedboard.h"
#include "support/scriptedlink.h"
#include "support/testfiles.h"

#include <QtTest>

#include <sys/stat.h>

using namespace bl4410;
using namespace std::chrono_literals;

// Needed for the FailureKind column of refusedFileSendsNothing_data, as QVariant has to carry the
// enum.
Q_DECLARE_METATYPE(bl4410::FailureKind)

namespace {

// Kept for a check that this text is absent. Such a check would also pass after a rewording in the
// run, so the constant has to follow the real message; portLostUnderTheRun_data compares the same
// words exactly.
const QString EntryFail = QStringLiteral("Bootload fail: Timeout waiting for BL entry response");

// Everything one run needs, built afresh in each test that starts one, so counters, beeps and sent
// frames begin at their initial values. The order of the members matters: run holds on to link and
// view, which therefore have to be constructed before it and destroyed after it. The temporary
// folder goes away with the fixture.
struct Fixture {
    RecordingRunView view;
    ScriptedLink link;
    ProgrammingRun run{link, view, QByteArray("A5C3")};
    QTemporaryDir dir;

    // The stock script answers for the board unless a test puts its own function in link.board;
    // most such functions handle one frame themselves and pass the others on to bootloaderAnswer.
    Fixture() { link.board = bootloaderAnswer; }
    // Returns the full path, ready for view.choose(). A failed write aborts the whole program
    // through qFatal, because QVERIFY returns without a value and cannot be used in a function
    // that has to return one.
    QString writeFile(const QString& name, const QByteArray& content)
    {
        const QString path = dir.filePath(name);
        if (!testfiles::writeFile(path, content))
            qFatal("cannot write test file");
        return path;
    }
    // The file's lines as they went out, in order and framed as "$", the line and CR. Comments and
    // blank lines of the file are among them; the entry and erase frames are not.
    [[nodiscard]] QList<QByteArray> lineFramesSent() const { return lineFramesOf(link.writes); }
};

// The image holds a line behind its end-of-file record, so a run that gets through it ends as
// EndedEarly and not as Completed. Tests that need Completed write a file of their own.
const QByteArray& Image = ScriptedImage;

} // namespace

// The private slots are the tests, and a slot whose name ends in _data supplies the rows for its
// namesake. A new test has to be declared here to be run at all.
class TestProgrammingRun : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void exchangeOutcome_data();
    void exchangeOutcome();
    void dataErrorHeadAlignsFrames_data();
    void dataErrorHeadAlignsFrames();
    void numberedEntriesWrapAfter99();
    void appWriteCountsEveryAnswerAndStopsAtEof();
    void boardAlreadyInItsBootloader_data();
    void boardAlreadyInItsBootloader();
    void runEndsShownWithTheirVerdict();
    void eraseAnsweredWronglyNamesTheAnswer_data();
    void eraseAnsweredWronglyNamesTheAnswer();
    void answerWaitingWhileTheLoopWasHeldCounts();
    void stopDuringExchangeIsUserAbort();
    void stopWhileTheLoopWasHeldIsAStopAlone_data();
    void stopWhileTheLoopWasHeldIsAStopAlone();
    void dataErrorWithRunWithErrors_data();
    void dataErrorWithRunWithErrors();
    void silentBoardMidTransfer();
    void stopDuringTransfer();
    void refusedFileSendsNothing_data();
    void refusedFileSendsNothing();
    void lineSplitting_data();
    void lineSplitting();
    void endOfTheFile_data();
    void endOfTheFile();
    void remainingTimeEstimate();
    void secondRunWhileActiveIsRefused();
    void entryOnlyRun();
    void portLostUnderTheRun_data();
    void portLostUnderTheRun();
};

// The rows spell out the order of precedence: a stop beats everything, then the time limit beats
// an answer even if it matched, then a match is a success, and what remains is an answer of the
// wrong kind. Only that last case sets refused, which keeps a wrong answer apart from silence.
void TestProgrammingRun::exchangeOutcome_data()
{
    QTest::addColumn<bool>("matched");
    QTest::addColumn<bool>("stopped");
    QTest::addColumn<bool>("timedOut");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("listText"); // "(unchanged)" when the list stays
    QTest::addColumn<bool>("refused");
    const QString unchanged = QStringLiteral("(unchanged)");
    QTest::newRow("stop wins over all") << true << true << false << false << "User abort" << false;
    QTest::newRow("stop and timeout") << false << true << true << false << "User abort" << false;
    QTest::newRow("expected but late") << true << false << true << false << "fail" << false;
    QTest::newRow("expected in time") << true << false << false << true << unchanged << false;
    QTest::newRow("nothing in time") << false << false << true << false << "fail" << false;
    QTest::newRow("other answer in time") << false << false << false << false << "refused" << true;
}

// QTEST compares with the current row's column directly, which is why success and refused are not
// fetched. An absent replaceErrorList means that the error list is left alone; value_or turns this
// into the marker text so that one column can express both cases.
void TestProgrammingRun::exchangeOutcome()
{
    QFETCH(bool, matched);
    QFETCH(bool, stopped);
    QFETCH(bool, timedOut);
    QFETCH(QString, listText);
    const ExchangeOutcome outcome =
        decideExchange(matched, stopped, timedOut, QStringLiteral("fail"), QStringLiteral("refused"));
    QTEST(outcome.success, "success");
    QCOMPARE(outcome.replaceErrorList.value_or(QStringLiteral("(unchanged)")), listText);
    QTEST(outcome.refused, "refused");
}

// The head is padded to 55 characters and one blank follows, so frames line up at index 56. A
// longer head is not cut but pushes the frame right: 7 + 49 = 56 characters put the "$" at 57,
// while 7 + 10 = 17 are padded and give 56 again.
void TestProgrammingRun::dataErrorHeadAlignsFrames_data()
{
    QTest::addColumn<int>("decodeLength");
    QTest::addColumn<int>("frameColumn"); // index of the frame's "$"
    // The head is "01  s  " + the explanation: 7 characters before it.
    QTest::newRow("head of 55") << 48 << 56;
    QTest::newRow("head of 56") << 49 << 57;
    QTest::newRow("head of 57") << 50 << 58;
    QTest::newRow("short head padded") << 10 << 56;
}

// Neither the filler letters nor the head contain a "$", so the first one found is the start of
// the frame. The cast to int matches the column's type, which QTEST requires.
void TestProgrammingRun::dataErrorHeadAlignsFrames()
{
    QFETCH(int, decodeLength);
    const QString entry = ErrorList::dataErrorEntry(1, QStringLiteral("s"), QString(decodeLength, QLatin1Char('d')),
                                                    QStringLiteral("$:00[cr]"));
    QTEST(int(entry.indexOf(QLatin1Char('$'))), "frameColumn");
    QVERIFY(entry.startsWith(QStringLiteral("01  s  ")));
    QVERIFY(entry.endsWith(QStringLiteral(" $:00[cr]")));
}

// The number keeps two digits so that the columns after it stay aligned: 9 is padded to 09, and
// from 100 on the last two digits remain, so 123 becomes 23. Numbers therefore repeat in a long
// list.
void TestProgrammingRun::numberedEntriesWrapAfter99()
{
    QCOMPARE(ErrorList::numberedEntry(9, QStringLiteral("x")), QStringLiteral("09x"));
    QCOMPARE(ErrorList::numberedEntry(100, QStringLiteral("x")), QStringLiteral("00x"));
    QCOMPARE(ErrorList::numberedEntry(123, QStringLiteral("x")), QStringLiteral("23x"));
}

// Follows a whole run from choosing the file to the statistics: entry frame, erase frame, then the
// file's lines up to the end-of-file record. The file dialog starts in link.hexdir, and a file
// that was accepted moves hexdir to its own folder. Ending early leaves one error line and a
// program time but sounds no beep.
void TestProgrammingRun::appWriteCountsEveryAnswerAndStopsAtEof()
{
    Fixture f;
    const QString path = f.writeFile(QStringLiteral("image.hex"), Image);
    f.view.choose(path);
    f.link.hexdir = QStringLiteral("/start/here");
    // The line behind the end-of-file record was never sent: the file did not reach the board whole.
    QCOMPARE(f.run.writeRun(WriteRun::WithEntry, RunOrder::ResetThenChoose), RunEnd::EndedEarly);
    QCOMPARE(f.run.unsentLines(), 1);
    QCOMPARE(f.view.dialogStarts, QStringList{QStringLiteral("/start/here")});
    QCOMPARE(f.link.writes.at(0), QByteArray("$00FFA5C3\r"));
    QCOMPARE(f.link.writes.at(1), QByteArray("$E\r"));
    // Everything up to the end-of-file record, and nothing behind it.
    QCOMPARE(f.lineFramesSent().size(), 5);
    QCOMPARE(f.lineFramesSent().last(), QByteArray("$:00000001FF\r"));
    const RunStatistics& s = f.view.statistics;
    QCOMPARE(countersOf(s), ScriptedImageCounts);
    QVERIFY(s.programtime.has_value());
    QCOMPARE(f.view.errorLines(), QStringList{ScriptedImageUnsent});
    QCOMPARE(f.view.fileName, path);
    QCOMPARE(f.link.hexdir, f.dir.path());
    QCOMPARE(f.view.beeps, 0);
}

void TestProgrammingRun::boardAlreadyInItsBootloader_data()
{
    // The enums travel as int, which needs no metatype, and -1 can then stand for entryRun(),
    // which has no WriteRun value.
    QTest::addColumn<int>("run"); // WriteRun; -1 the entry-only run
    QTest::addColumn<int>("end"); // RunEnd
    QTest::addColumn<bool>("erased");
    QTest::addColumn<QString>("note");
    // One rule in every front end: the board is where the entry would bring it.
    QTest::newRow("App Write") << int(WriteRun::WithEntry) << int(RunEnd::EndedEarly) << true
                               << "already in its bootloader: entry skipped";
    QTest::newRow("App Boot Entry") << -1 << int(RunEnd::EntryDone) << false << "in the bootloader already";
}

// The board answers the entry frame with "Bf" at once: no "Bb" will ever come.
void TestProgrammingRun::boardAlreadyInItsBootloader()
{
    // Skipping the entry must not skip the work behind it: the write run still erases and sends,
    // while the entry-only run sends no erase frame.
    QFETCH(int, run);
    QFETCH(bool, erased);
    QFETCH(QString, note);
    Fixture f;
    // Only the entry frame gets the unusual answer; erase and file lines behave as usual.
    f.link.board = [](const QByteArray& frame) {
        return frame.startsWith("$00FF") ? QByteArray("!Bf\r") : bootloaderAnswer(frame);
    };
    f.view.choose(f.writeFile(QStringLiteral("a.hex"), Image));
    const RunEnd end = run < 0 ? f.run.entryRun() : f.run.writeRun(WriteRun(run), RunOrder::ChooseThenReset);
    QTEST(int(end), "end");
    // The answer that came ends the wait: no timeout entry for it.
    QVERIFY2(!f.view.errorList.contains(QLatin1String("Timeout")), qPrintable(f.view.errorList));
    QCOMPARE(f.link.writes.contains("$E\r"), erased);
    // The skipped entry is no fault. It is told through entrySkipped() and the note shown with the
    // run's end, and must not turn up in the error list.
    QVERIFY2(!f.view.errorList.contains(QStringLiteral("bootloader")), qPrintable(f.view.errorList));
    QCOMPARE(f.run.entrySkipped().value_or(QString()),
             QStringLiteral("the board answered Bf to the entry frame: already in its bootloader"));
    QCOMPARE(f.view.runEnds, QList<RunEnd>{end});
    QCOMPARE(f.view.runNotes, QStringList{note});
}

// Each run that changed something shows its end once; runs that changed nothing show none.
void TestProgrammingRun::runEndsShownWithTheirVerdict()
{
    // Three runs share this fixture on purpose, since the view collects run ends across runs and
    // the last check looks at the sum of them.
    Fixture f;
    f.view.choose(f.writeFile(QStringLiteral("clean.hex"), ":0100000000FF\r\n:00000001FF\r\n"));
    // Accepts the data line that the stock script rejects, so that the first run can end without
    // an error.
    f.link.board = [](const QByteArray& frame) {
        return frame.startsWith("$:01") ? QByteArray("!Ba\r") : bootloaderAnswer(frame);
    };
    QCOMPARE(f.run.writeRun(WriteRun::WithoutEntry, RunOrder::ChooseThenReset), RunEnd::Completed);
    QVERIFY(f.view.errorList.isEmpty());
    f.link.board = bootloaderAnswer; // rejects the data line
    QCOMPARE(f.run.writeRun(WriteRun::WithoutEntry, RunOrder::ChooseThenReset), RunEnd::CompletedWithRejectedLines);
    QCOMPARE(f.run.rejectedLines().size(), 1);
    QCOMPARE(f.run.rejectedLines().first().line, 1);
    // Without a chooser no file is picked, and the run ends as Cancelled.
    f.view.chooser = {};
    QCOMPARE(f.run.writeRun(WriteRun::WithoutEntry, RunOrder::ChooseThenReset), RunEnd::Cancelled);
    // Two ends for three runs: the cancelled one is missing. The extra parentheses keep the macro
    // from splitting its arguments at the comma inside the braces.
    QCOMPARE(f.view.runEnds, (QList<RunEnd>{RunEnd::Completed, RunEnd::CompletedWithRejectedLines}));
}

// One answer in the bootloader's own style and one from the application; both have to be quoted in
// the error text as they came.
void TestProgrammingRun::eraseAnsweredWronglyNamesTheAnswer_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("Bf") << QByteArray("Bf");
    QTest::newRow("application reply") << QByteArray("0000BL4410-APP");
}

// A wrong erase answer ends the run before the first line of the file, so the erase frame is the
// only write. The error text holds the answer without its "!" and CR. Unlike a stop or a timeout
// this does not raise dataerrors, but it does beep once.
void TestProgrammingRun::eraseAnsweredWronglyNamesTheAnswer()
{
    QFETCH(QByteArray, answer);
    Fixture f;
    f.link.board = [answer](const QByteArray& frame) {
        return frame == "$E\r" ? "!" + answer + "\r" : bootloaderAnswer(frame);
    };
    f.view.choose(f.writeFile(QStringLiteral("a.hex"), Image));
    QCOMPARE(f.run.writeRun(WriteRun::WithoutEntry, RunOrder::ResetThenChoose), RunEnd::EraseRefused);
    QCOMPARE(f.view.errorList, QStringLiteral("Bootload fail: Wrong erase response ") + QString::fromLatin1(answer));
    QCOMPARE(f.view.statistics.dataerrors, 0);
    QCOMPARE(f.view.beeps, 1);
    QCOMPARE(f.link.writes, QList<QByteArray>{"$E\r"});
    QCOMPARE(f.link.lastresponse, QByteArray());
}

// A slow handler holds the event loop past the limit while "Bb" already waits to be handled: the
// wait reads what has arrived before it judges the limit passed, so the answer came in time.
// (The answer that comes only after that look is late: tst_wait.)
void TestProgrammingRun::answerWaitingWhileTheLoopWasHeldCounts()
{
    Fixture f;
    // The order is built from two nested zero timers. The outer one fires once the wait runs the
    // event loop; it queues the delivery and then uses up the limit in skip(). The inner timer
    // cannot fire before the outer handler returns, so the answer is handled after the limit
    // although it was queued before. Delivering directly in the outer handler would test an
    // ordinary answer in time.
    f.link.board = [&f](const QByteArray& frame) {
        if (frame.startsWith("$00FF")) {
            QTimer::singleShot(0, &f.link, [&f] {
                QTimer::singleShot(0, &f.link, [&f] { f.link.deliver("!Bb\r"); }); // in the port...
                f.link.skip(ExchangeLimit + 1ms);                                  // ...the loop held
            });
            return QByteArray();
        }
        return bootloaderAnswer(frame);
    };
    f.view.choose(f.writeFile(QStringLiteral("a.hex"), Image));
    QCOMPARE(f.run.writeRun(WriteRun::WithEntry, RunOrder::ResetThenChoose), RunEnd::EndedEarly);
    QVERIFY2(!f.view.errorList.contains(EntryFail), qPrintable(f.view.errorList));
    // value(1) gives an empty array when the run stopped after one frame, so the test fails with a
    // comparison, where at(1) would assert.
    QCOMPARE(f.link.writes.value(1), QByteArray("$E\r"));
}

// The stop replaces the list with the plain text "User abort", counts one data error and beeps
// once. WithoutEntry makes the erase the first exchange, so a single write shows that nothing
// followed the stop.
void TestProgrammingRun::stopDuringExchangeIsUserAbort()
{
    Fixture f;
    // The zero timer sets the flag after the send has returned and the event loop runs again. The
    // board stays silent, which leaves the stop as the thing that ends the wait.
    f.link.board = [&f](const QByteArray&) {
        // The operator presses Stop once the erase frame is out.
        QTimer::singleShot(0, &f.link, [&f] { f.link.stopflag = true; });
        return QByteArray();
    };
    f.view.choose(f.writeFile(QStringLiteral("a.hex"), Image));
    QCOMPARE(f.run.writeRun(WriteRun::WithoutEntry, RunOrder::ResetThenChoose), RunEnd::ExchangeStopped);
    QCOMPARE(f.view.errorList, QStringLiteral("User abort"));
    QCOMPARE(f.view.statistics.dataerrors, 1);
    QCOMPARE(f.view.beeps, 1);
    QCOMPARE(f.link.writes, QList<QByteArray>{"$E\r"});
}

// The kind of run selects the wait that is hit, because each starts with a different first frame.
// In the two exchanges the stop replaces the list with bare text; in the transfer it adds a
// numbered entry that ends in CR LF.
void TestProgrammingRun::stopWhileTheLoopWasHeldIsAStopAlone_data()
{
    QTest::addColumn<int>("run"); // WriteRun
    QTest::addColumn<QString>("listText");
    QTest::addColumn<int>("end"); // RunEnd
    QTest::newRow("entry exchange") << int(WriteRun::WithEntry) << "User abort" << int(RunEnd::ExchangeStopped);
    QTest::newRow("erase exchange") << int(WriteRun::WithoutEntry) << "User abort" << int(RunEnd::ExchangeStopped);
    QTest::newRow("transfer line") << int(WriteRun::FileOnly) << "01  -  User interrupt\r\n"
                                   << int(RunEnd::TransferStopped);
}

// The board never answers; a slow handler holds the loop past the limit with the operator's Stop
// already waiting. The Stop came in time: it ends the wait alone, with no timeout beside it.
void TestProgrammingRun::stopWhileTheLoopWasHeldIsAStopAlone()
{
    QFETCH(int, run);
    Fixture f;
    // Nested timers as in answerWaitingWhileTheLoopWasHeldCounts: the flag is set after skip() has
    // passed the limit, yet it was queued before. A wait that judged the clock first would report
    // a timeout.
    f.link.board = [&f](const QByteArray&) {
        QTimer::singleShot(0, &f.link, [&f] {
            QTimer::singleShot(0, &f.link, [&f] { f.link.stopflag = true; });
            f.link.skip(ExchangeLimit + 1ms);
        });
        return QByteArray();
    };
    f.view.choose(f.writeFile(QStringLiteral("a.hex"), Image));
    QTEST(int(f.run.writeRun(WriteRun(run), RunOrder::ResetThenChoose)), "end");
    QTEST(f.view.errorList, "listText");
    QCOMPARE(f.view.statistics.dataerrors, 1);
    QCOMPARE(f.view.beeps, 1);
    // Whichever wait was hit, it was the first one of its run, so one frame is all that went out.
    QCOMPARE(f.link.writes.size(), 1);
}

// The file has three lines and the first is rejected. With runWithErrors on, all three go out and
// the program time is written; with it off, the run ends after one line and leaves the program
// time unset.
void TestProgrammingRun::dataErrorWithRunWithErrors_data()
{
    QTest::addColumn<bool>("runWithErrors");
    QTest::addColumn<int>("linesSent");
    QTest::addColumn<bool>("programTimeWritten");
    QTest::newRow("goes on") << true << 3 << true;
    QTest::newRow("stops at once") << false << 1 << false;
}

// The rejected line is counted and listed the same way in both rows; what differs is how far the
// run gets, its end and the beep, which sounds only when the run broke off.
void TestProgrammingRun::dataErrorWithRunWithErrors()
{
    QFETCH(bool, runWithErrors);
    Fixture f;
    f.view.runWithErrors = runWithErrors;
    // The first record carries a checksum the board rejects.
    f.view.choose(f.writeFile(QStringLiteral("bad.hex"), ":0100000000FF\r\n:0100010000FE\r\n:00000001FF\r\n"));
    const RunEnd end = f.run.writeRun(WriteRun::FileOnly, RunOrder::ResetThenChoose);
    QCOMPARE(end, runWithErrors ? RunEnd::CompletedWithRejectedLines : RunEnd::DataErrorStop);
    QTEST(int(f.lineFramesSent().size()), "linesSent");
    QTEST(f.view.statistics.programtime.has_value(), "programTimeWritten");
    QCOMPARE(f.view.statistics.dataerrors, 1);
    const QStringList lines = f.view.errorLines();
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().startsWith(QStringLiteral("01  s  ':nn' Checksum mismatch, frame rejected")),
             qPrintable(lines.first()));
    // The explanation leaves the head within 55 characters, so padding puts the frame in the
    // common column, as in dataErrorHeadAlignsFrames. The frame's CR is written out as [cr], which
    // keeps the entry on one line.
    QCOMPARE(lines.first().indexOf(QLatin1Char('$')), 56);
    QVERIFY(lines.first().endsWith(QStringLiteral("$:0100000000FF[cr]")));
    QCOMPARE(f.view.beeps, runWithErrors ? 0 : 1);
}

// A timeout in mid-transfer ends the run with one numbered entry, one data error and one beep. The
// program time is still written, unlike after a DataErrorStop.
void TestProgrammingRun::silentBoardMidTransfer()
{
    Fixture f;
    f.link.silenceOutlastsTheLimit = true;
    int lines = 0;
    // Because && stops early, the counter moves only for frames that start with "$:", so the
    // comment line does not count. The third record is the first to stay unanswered, which makes
    // four line frames with the comment.
    f.link.board = [&lines](const QByteArray& frame) {
        return frame.startsWith("$:") && ++lines > 2 ? QByteArray() : bootloaderAnswer(frame);
    };
    f.view.choose(f.writeFile(QStringLiteral("a.hex"), Image));
    QCOMPARE(f.run.writeRun(WriteRun::FileOnly, RunOrder::ResetThenChoose), RunEnd::TransferTimedOut);
    QCOMPARE(f.lineFramesSent().size(), 4); // two answered, the comment, then the silent one
    QCOMPARE(f.view.errorLines(), QStringList{QStringLiteral("01  -  Timeout waiting for serial response")});
    QCOMPARE(f.view.statistics.dataerrors, 1);
    QVERIFY(f.view.statistics.programtime.has_value());
    QCOMPARE(f.view.beeps, 1);
}

void TestProgrammingRun::stopDuringTransfer()
{
    Fixture f;
    // Here the flag is set inside the send itself, and the board still answers that line. The stop
    // has to end the transfer anyway, with no further line sent: the matching record is the second
    // line of the image, hence two frames.
    f.link.board = [&f](const QByteArray& frame) {
        if (frame.startsWith("$:1000"))
            f.link.stopflag = true; // the operator presses Stop while the line is on its way
        return bootloaderAnswer(frame);
    };
    f.view.choose(f.writeFile(QStringLiteral("a.hex"), Image));
    QCOMPARE(f.run.writeRun(WriteRun::FileOnly, RunOrder::ResetThenChoose), RunEnd::TransferStopped);
    QCOMPARE(f.view.errorLines(), QStringList{QStringLiteral("01  -  User interrupt")});
    QCOMPARE(f.lineFramesSent().size(), 2);
    QVERIFY(f.view.statistics.programtime.has_value());
}

// One row per reason to refuse a file. The reason is a part of the alert's text and not the whole
// of it, and the kind is what readHexFile reports for the same path.
void TestProgrammingRun::refusedFileSendsNothing_data()
{
    QTest::addColumn<QByteArray>("content"); // "(none)": no file; "(fifo)", "(folder)": that, not a file
    QTest::addColumn<QString>("reason");
    QTest::addColumn<FailureKind>("kind");
    QByteArray longFile;
    // One line above the limit of 10000. The lines are well-formed records, so the number of lines
    // is what gets the file refused.
    for (int i = 0; i < 10001; ++i)
        longFile += ":00000001FF\r\n";
    QTest::newRow("missing") << QByteArray("(none)") << "cannot be opened" << FailureKind::FileUnreadable;
    // Opening a FIFO waits for a writer that never comes; the run must not hang on it.
    QTest::newRow("FIFO") << QByteArray("(fifo)") << "It is a FIFO (named pipe), not a regular file."
                          << FailureKind::FileNotRegular;
    QTest::newRow("folder") << QByteArray("(folder)") << "It is a folder, not a file." << FailureKind::FileNotRegular;
    QTest::newRow("empty") << QByteArray() << "empty" << FailureKind::FileEmpty;
    QTest::newRow("10001 lines") << longFile << "more than 10000 lines" << FailureKind::FileTooLong;
    // The literal is split after \x7f because a hex escape takes in every hex digit that follows,
    // and the E would become part of it. The length of 7 is given explicitly since the content
    // holds zero bytes, at which the array would otherwise end.
    QTest::newRow("binary") << QByteArray("\x7f"
                                          "ELF\0\0\1",
                                          7)
                            << "not a text file" << FailureKind::FileNotText;
}

// The file is judged before the first frame: although the run was asked to enter the bootloader,
// nothing is written. A refusal also leaves hexdir and the shown file name as they were, gives one
// alert with path and reason, and shows no run end.
void TestProgrammingRun::refusedFileSendsNothing()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    Fixture f;
    QString path = f.dir.filePath(QStringLiteral("f.hex"));
    // "(none)" matches no branch that creates something, so the path is chosen while nothing
    // exists there. The folder and the FIFO are made at that same path, inside the temporary
    // folder.
    if (content == "(fifo)")
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (content == "(folder)")
        QVERIFY(QDir().mkpath(path));
    else if (content != "(none)")
        path = f.writeFile(QStringLiteral("f.hex"), content);
    f.view.choose(path);
    f.link.hexdir = QStringLiteral("/kept");
    QCOMPARE(f.run.writeRun(WriteRun::WithEntry, RunOrder::ResetThenChoose), RunEnd::FileRefused);
    QVERIFY(f.link.writes.isEmpty());
    QCOMPARE(f.view.alerts.size(), 1);
    QVERIFY2(f.view.alerts.first().text.contains(path), qPrintable(f.view.alerts.first().text));
    QVERIFY2(f.view.alerts.first().text.contains(reason), qPrintable(f.view.alerts.first().text));
    QCOMPARE(f.link.hexdir, QStringLiteral("/kept"));
    QCOMPARE(f.view.fileName, QString());
    // Not a board's failure: a plain word that the file was refused, and no verdict of a run.
    QCOMPARE(f.view.notProgrammed, QStringList{QFileInfo(path).fileName()});
    QVERIFY(f.view.runEnds.isEmpty());
    // Reads the file a second time without a run, to check the kind that the alert's text does not
    // show. In the FIFO row this call must return without waiting too.
    QTEST(readHexFile(path).failure.value_or(Failure{}).kind, "kind");
}

// CR, LF and CR LF each end one line, and a line end at the very end of the file opens no further
// line. Blank lines before the end-of-file record are sent as an empty frame, "$" and CR, so they
// still cost an exchange; those behind it are dropped.
void TestProgrammingRun::lineSplitting_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QList<QByteArray>>("frames");
    const QByteArray a = ":0100000000FF";
    const QByteArray b = ":0100010000FE";
    const QByteArray eof = ":00000001FF";
    const auto f = [](const QByteArray& line) { return "$" + line + "\r"; };
    QTest::newRow("CR LF") << a + "\r\n" + eof + "\r\n" << QList<QByteArray>{f(a), f(eof)};
    QTest::newRow("LF alone") << a + "\n" + b + "\n" + eof << QList<QByteArray>{f(a), f(b), f(eof)};
    QTest::newRow("CR alone") << a + "\r" + b + "\r" + eof + "\r" << QList<QByteArray>{f(a), f(b), f(eof)};
    QTest::newRow("mixed ends") << a + "\r" + b + "\n" + eof + "\r\n" << QList<QByteArray>{f(a), f(b), f(eof)};
    QTest::newRow("blank line goes out as $ CR") << a + "\r\n\r\n" + eof + "\r\n"
                                                 << QList<QByteArray>{f(a), "$\r", f(eof)};
    // The LF ends the first record and the CR then ends an empty line, which goes out as a frame
    // of its own. Only CR followed by LF is taken as one end.
    QTest::newRow("LF CR is two line ends") << a + "\n\r" + eof << QList<QByteArray>{f(a), "$\r", f(eof)};
    QTest::newRow("last line without an end") << a + "\r\n" + eof << QList<QByteArray>{f(a), f(eof)};
    QTest::newRow("trailing end, no end-of-file record") << a + "\r\n" + b + "\r\n" << QList<QByteArray>{f(a), f(b)};
    QTest::newRow("trailing CR, no end-of-file record") << a + "\r" << QList<QByteArray>{f(a)};
    QTest::newRow("blank lines behind the end-of-file record are no lines") << a + "\r\n" + eof + "\r\n\r\n \t\r\n\n"
                                                                            << QList<QByteArray>{f(a), f(eof)};
}

void TestProgrammingRun::endOfTheFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("end"); // RunEnd
    QTest::addColumn<int>("unsent");
    QTest::addColumn<QString>("firstError"); // empty: the list stays empty
    // Chosen because the stock script accepts this record. The one at address 0 used in other
    // tests is rejected and would spoil the clean rows.
    const QByteArray a = ":0100010000FE";
    const QByteArray eof = ":00000001FF";
    QTest::newRow("clean") << a + "\r\n" + eof + "\r\n" << int(RunEnd::Completed) << 0 << QString();
    QTest::newRow("a blank line after it, as editors add") << a + "\r\n" + eof + "\r\n\r\n"
                                                           << int(RunEnd::Completed) << 0 << QString();
    QTest::newRow("a blank line between it and a stray record")
        << a + "\r\n" + eof + "\r\n\r\n" + a + "\r\n"
        << int(RunEnd::EndedEarly) << 1 << "Bootload fail: End of file answered at line 2 of 4; 1 line(s) not sent";
    QTest::newRow("no end-of-file record") << a + "\r\n" + a + "\r\n"
                                           << int(RunEnd::NoEndOfFile) << 0
                                           << "Bootload fail: No end-of-file record; the board was not told the "
                                              "image is complete";
}

// Every line taken and no "Bc": the board never heard that the image is complete, which is no pass.
void TestProgrammingRun::endOfTheFile()
{
    // The end shown to the operator must be the one returned, and shown once. The program time is
    // written in all the rows, also where the end is no pass.
    QFETCH(QByteArray, content);
    QFETCH(int, unsent);
    QFETCH(QString, firstError);
    Fixture f;
    f.view.choose(f.writeFile(QStringLiteral("end.hex"), content));
    const RunEnd end = f.run.writeRun(WriteRun::FileOnly, RunOrder::ResetThenChoose);
    QTEST(int(end), "end");
    QCOMPARE(f.view.runEnds, QList<RunEnd>{end});
    QCOMPARE(f.run.unsentLines(), unsent);
    // Takes the first entry of the list only, without its line end. An empty list gives an empty
    // string, which equals the null QString of the clean rows.
    QCOMPARE(f.view.errorList.section(QStringLiteral("\r\n"), 0, 0), firstError);
    QVERIFY(f.view.statistics.programtime.has_value());
}

// Only the frames are judged here. The run's end is dropped on purpose, since it differs between
// rows with and without an end-of-file record.
void TestProgrammingRun::lineSplitting()
{
    QFETCH(QByteArray, content);
    Fixture f;
    f.view.choose(f.writeFile(QStringLiteral("lines.hex"), content));
    (void)f.run.writeRun(WriteRun::FileOnly, RunOrder::ResetThenChoose);
    QTEST(f.lineFramesSent(), "frames");
}

void TestProgrammingRun::remainingTimeEstimate()
{
    Fixture f;
    // Each line takes the board at least 2 ms, so the time behind every estimate has a floor.
    f.link.board = [](const QByteArray& frame) {
        // Sleeps inside the send, so the time really passes for the run's own clock as well as for
        // the test's.
        QThread::msleep(2);
        return bootloaderAnswer(frame);
    };
    QList<QByteArray> lines;
    for (int i = 0; i < 12; ++i)
        lines << ";line";
    lines << ":00000001FF";
    f.view.choose(f.writeFile(QStringLiteral("image.hex"), lines.join("\r\n")));
    struct Report {
        int done;
        std::optional<double> left;
        double wall; // seconds since before the run, by the test's own clock
    };
    QList<Report> reports;
    // Taken before the run starts, so the wall time of a report cannot be smaller than the time
    // the run has measured for itself.
    const auto start = Clock::now();
    // Called by the recording view at each progress report. Reports that come while the line count
    // is still 0 are left out, so one report per line remains: 12 comments and the end-of-file
    // record make 13.
    f.view.afterProgress = [&] {
        if (f.view.lineCount > 0)
            reports << Report{f.view.linesDone, f.view.secondsLeft, secondsSince(start)};
    };
    QCOMPARE(f.run.writeRun(WriteRun::FileOnly, RunOrder::ResetThenChoose), RunEnd::Completed);

    QCOMPARE(reports.size(), lines.size());
    double previous = 0;
    for (const Report& r : reports) {
        // No estimate until five lines have been answered; then time so far per line, times the
        // lines still to go.
        QCOMPARE(r.left.has_value(), r.done >= 5);
        if (!r.left)
            continue;
        // With no lines left the formula below would divide 0 by 0, so the last report is checked
        // separately: nothing is left to wait for.
        if (r.done == lines.size()) {
            QCOMPARE(*r.left, 0.0);
            continue;
        }
        // Turns the estimate back into the time the run had measured. With 5 of 13 lines done in
        // 0.010 s, the estimate is 0.010 / 5 * 8 = 0.016 s, and 0.016 / 8 * 5 gives 0.010 s again.
        const double elapsed = *r.left / (lines.size() - r.done) * r.done;
        // The exact time is unknown, so it is held between bounds: at least 2 ms per answered
        // line, at most the test's own wall time, and not less than at the report before.
        QVERIFY2(elapsed >= r.done * 0.002 && elapsed <= r.wall && elapsed >= previous,
                 qPrintable(QStringLiteral("line %1: %2 s left, so %3 s spent; %4 s since the start")
                                .arg(r.done)
                                .arg(*r.left)
                                .arg(elapsed)
                                .arg(r.wall)));
        previous = elapsed;
    }
}

// The second run is started from within the first, while its erase frame is being sent. It must
// return NotStarted with a beep and open no file dialog, and the first run must go on to its usual
// end.
void TestProgrammingRun::secondRunWhileActiveIsRefused()
{
    Fixture f;
    f.view.choose(f.writeFile(QStringLiteral("a.hex"), Image));
    // Starts with a value other than the expected one, so the test fails if the inner call is
    // never reached.
    RunEnd inner = RunEnd::Completed;
    f.link.board = [&](const QByteArray& frame) {
        if (frame == "$E\r")
            inner = f.run.writeRun(WriteRun::FileOnly, RunOrder::ResetThenChoose);
        return bootloaderAnswer(frame);
    };
    QCOMPARE(f.run.writeRun(WriteRun::WithoutEntry, RunOrder::ResetThenChoose), RunEnd::EndedEarly);
    QCOMPARE(inner, RunEnd::NotStarted);
    QCOMPARE(f.view.beeps, 1);
    QCOMPARE(f.view.dialogStarts.size(), 1);
}

// Sends the entry frame and nothing else, needs no file and leaves statistics and error list
// untouched. The history shows that the view was disabled once and enabled again at the end.
void TestProgrammingRun::entryOnlyRun()
{
    Fixture f;
    QCOMPARE(f.run.entryRun(), RunEnd::EntryDone);
    QCOMPARE(f.link.writes, QList<QByteArray>{"$00FFA5C3\r"});
    QCOMPARE(f.view.statistics, RunStatistics{});
    QCOMPARE(f.view.errorList, QString());
    QCOMPARE(f.view.enabledHistory, (QList<bool>{false, true}));
}

void TestProgrammingRun::portLostUnderTheRun_data()
{
    QTest::addColumn<int>("run");        // WriteRun
    // An empty value means that the port is closed before the run begins, which must end as an
    // ordinary timeout and not as a lost port.
    QTest::addColumn<QByteArray>("at");  // the frame whose sending loses the port
    QTest::addColumn<int>("end");        // RunEnd
    QTest::addColumn<QString>("errors"); // the error list the operator sees
    // One entry, naming the loss (the scripted link has no port name), for the wait the loss cut
    // short; nothing after it.
    QTest::newRow("during the entry") << int(WriteRun::WithEntry) << QByteArray("$00FFA5C3\r")
                                      << int(RunEnd::PortFailed) << "Bootload fail: Port lost: ";
    QTest::newRow("during the erase") << int(WriteRun::WithoutEntry) << QByteArray("$E\r") << int(RunEnd::PortFailed)
                                      << "Bootload fail: Port lost: ";
    QTest::newRow("during the transfer") << int(WriteRun::FileOnly)
                                         << QByteArray("$:10000000000102030405060708090A0B0C0D0E0F78\r")
                                         << int(RunEnd::PortFailed) << "01  -  Port lost: \r\n";
    // A tester run may start with no port at all: it times out as before, it lost nothing.
    QTest::newRow("no port from the start") << int(WriteRun::WithEntry) << QByteArray() << int(RunEnd::EntryFailed)
                                            << "Bootload fail: Timeout waiting for BL entry response";
}

void TestProgrammingRun::portLostUnderTheRun()
{
    QFETCH(int, run);
    QFETCH(QByteArray, at);
    Fixture f;
    // Keeps the silent rows from waiting out the real time limit.
    f.link.silenceOutlastsTheLimit = true;
    // The row without a frame starts with the port closed. Its empty array equals no frame, so the
    // comparison in the script below has no effect there.
    f.link.open = !at.isEmpty();
    f.link.board = [&f, at](const QByteArray& frame) {
        if (frame == at)
            f.link.open = false; // the adapter is pulled while this frame is on the line
        return bootloaderAnswer(frame);
    };
    f.view.choose(f.writeFile(QStringLiteral("a.hex"), Image));
    QTEST(int(f.run.writeRun(WriteRun(run), RunOrder::ResetThenChoose)), "end");
    QTEST(f.view.errorList, "errors");
    // Skipped when the port was closed from the start, as there is no frame to compare with and
    // last() must not be called on an empty list.
    if (!at.isEmpty()) {
        // The frame on the line when the adapter went was the last the run tried to send.
        QCOMPARE(f.link.writes.last(), at);
        // Equal numbers mean that the run made no further attempt once the port was gone; an
        // attempt on the closed port would raise sendAttempts alone.
        QCOMPARE(f.link.sendAttempts, f.link.writes.size());
    }
}

// Creates a QCoreApplication without a GUI, which is enough for the timers that the tests and
// waits rely on. The moc file is included below because the Q_OBJECT class is defined in this
// source file and not in a header.
QTEST_GUILESS_MAIN(TestProgrammingRun)
#include "tst_programmingrun.moc"
