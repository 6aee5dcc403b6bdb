// Programming a simulated board from the tester window: what its boxes show when a transfer ends,
// a silent board, Stop during an exchange, rejected lines, the end-of-file record, refused files
// and a second run, driven through the real window against bl4410-sim on a pseudo-terminal. The
// writes themselves, Stop during a transfer, an unplugged board and a board already in its
// bootloader are tst_operatorwindows', row by row over both windows.

#include "app/alertanswerer.h"
#include "app/beeper.h"
#include "app/verdictlabel.h"
#include "protocol/responsecodes.h"
#include "support/heximage.h"
#include "windows/controllerbench.h"

#include <QCheckBox>
#include <QComboBox>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>

using namespace bl4410;

namespace {

constexpr int DataRecords = 200; // 3.2 KiB of data

// A multi-kilobyte file with extended-address records, a comment line and a record for high ROM.
QList<QByteArray> programFile()
{
    // The image is an address record, 200 data records and the end-of-file record, 202 lines in
    // all. The three insertions below make it 205.
    QList<QByteArray> lines = hex::image(DataRecords);
    // Index 1 places the comment after the address record. It is counted by the window but not
    // sent, so line numbers and frame numbers differ from here on.
    lines.insert(1, QByteArray(";built for the bench"));
    // Inserting at size() - 1 keeps the end-of-file record last. The second insertion lands behind
    // the first, so the record below falls under this address and is counted in highromblocks, not
    // in blockswritten.
    lines.insert(lines.size() - 1, hex::linearAddress(0x300000));
    lines.insert(lines.size() - 1, hex::record(0, 0x0010, QByteArray("fuses")));
    return lines;
}

// One board, window and hex file for a single test. The file chooser captures this, so a Run has
// to stay where it was created for as long as its window can ask for a file.
struct Run {
    TesterBench bench;
    QString file;
    int dialogs = 0;

    // Writes the file, starts the board, opens the window and chooses the port, in that order, and
    // returns false at the first step that fails. An empty list of lines is allowed and gives an
    // empty file.
    bool start(const QString& mode, const QStringList& simArgs = {}, const QList<QByteArray>& lines = programFile(),
               const QByteArray& lineEnd = "\r\n")
    {
        file = bench.dirPath() + QStringLiteral("/images/board.hex");
        QDir().mkpath(bench.dirPath() + QStringLiteral("/images"));
        if (!hex::writeLines(file, lines, lineEnd) || !bench.startBoard(mode, simArgs))
            return false;
        TesterWindowOptions options = bench.options();
        options.fileChooser = [this](const FileChoice&) {
            // Counts how often the window asks for a file, which shows whether a refused click got
            // as far as the choice.
            ++dialogs;
            return std::optional<QString>(file);
        };
        bench.open(std::move(options));
        return QTest::qWaitForWindowExposed(&bench.window()) && bench.choosePort(BenchPort);
    }
    QPushButton* button(const QString& name) { return bench.control<QPushButton>(name); }
    void click(const QString& name) { QTest::mouseClick(button(name), Qt::LeftButton); }
    QString text(const char* name) { return bench.text(QString::fromLatin1(name)); }
    // Ticks or clears a check box as the operator does, with a click.
    bool setTicked(const char* name, bool ticked)
    {
        auto* box = bench.control<QCheckBox>(QString::fromLatin1(name));
        // A click goes to the widget's centre by default, which can miss the box and its label
        // when the widget is wider than its text. Four pixels from the left edge at half height
        // hits the box itself.
        if (box->isChecked() != ticked)
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
        // Reading the state back shows whether the click took effect.
        return box->isChecked() == ticked;
    }
    // Counts the frames that carry a hex file line, address and end-of-file records included. The
    // entry frame "$00FF1F2E[cr]" and test frames such as "$?[cr]" have no colon after the dollar
    // sign and are left out.
    int dataFramesLogged()
    {
        int count = 0;
        for (const QString& frame : bench.loggedFrames())
            count += frame.startsWith(QStringLiteral("$:")) ? 1 : 0;
        return count;
    }
    // Dropping empty parts makes an empty box give an empty list and not a list with one empty
    // string.
    QStringList errorLines() { return text("errorlist").split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
};

} // namespace

class TstTesterProgramming : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyBoxShowsTheLastValuesWhenTheTransferEnds_data();
    void everyBoxShowsTheLastValuesWhenTheTransferEnds();
    void silentBoardEndsWithOneTimeout();
    void stopDuringAnExchangeIsUserAbort();
    void rejectedLines_data();
    void rejectedLines();
    void linesAfterTheEndOfFileRecordAreNotSent();
    void refusedFileSendsNothing_data();
    void refusedFileSendsNothing();
    void secondRunIsRefusedWithABeep();
};

void TstTesterProgramming::everyBoxShowsTheLastValuesWhenTheTransferEnds_data()
{
    QTest::addColumn<bool>("showProgress");
    QTest::newRow("Show progress ticked") << true;
    QTest::newRow("Show progress clear") << false;
}

// Both rows send the same 205 lines. The counters, the time, the last sent frame and the bar must
// come out the same; only the displays of the board's answer depend on the tick.
void TstTesterProgramming::everyBoxShowsTheLastValuesWhenTheTransferEnds()
{
    QFETCH(bool, showProgress);
    Run run;
    // A paced board, so the displays are painted several times while the lines go out.
    QVERIFY(run.start(QStringLiteral("boot"), {QStringLiteral("--latency-ms"), QStringLiteral("3")}));
    QVERIFY(run.setTicked("showprogress", showProgress));
    run.click(QStringLiteral("readfile_0"));

    QCOMPARE(run.text("blockswritten"), QString::number(DataRecords));
    // One pointer is the image's own address record, the other the one that programFile() adds.
    QCOMPARE(run.text("highrompointers"), QStringLiteral("2"));
    QCOMPARE(run.text("highromblocks"), QStringLiteral("1"));
    QCOMPARE(run.text("commentlines"), QStringLiteral("1"));
    QCOMPARE(run.text("eofrecords"), QStringLiteral("1"));
    QCOMPARE(run.text("dataerrors"), QStringLiteral("0"));
    // The expected text is made from the station's own figure with three decimals. A missing time
    // would become "-1.000", which the "---" of an unset box does not match.
    QCOMPARE(run.text("programtime"),
             QString::number(run.bench.window().station().statistics().programtime.value_or(-1), 'f', 3));
    QCOMPARE(run.text("txbufferbox"), QStringLiteral("$:00000001FF[cr]"));
    auto* code = run.bench.control<QLineEdit>(QStringLiteral("responsecode"));
    if (showProgress) {
        // The expected code, colour and explanation are taken from the decoder, so this checks
        // that the window shows what was decoded without repeating the texts here.
        const std::optional<DecodedResponse> eof = decodeResponse("Bc");
        QVERIFY(eof);
        QCOMPARE(run.text("rxbufferbox"), QStringLiteral("!Bc[cr]"));
        QCOMPARE(code->text(), eof->code);
        QCOMPARE(code->palette().color(QPalette::Base), QColor(eof->colour.red, eof->colour.green, eof->colour.blue));
        QCOMPARE(run.text("responsedecode"), eof->explanation);
    } else {
        // The reset's texts: the quiet path shows no answer.
        QCOMPARE(run.text("rxbufferbox"), QString());
        QCOMPARE(code->text(), QStringLiteral("-"));
        QCOMPARE(code->palette().color(QPalette::Base), QColor(Qt::white));
        QCOMPARE(run.text("responsedecode"), QStringLiteral("---"));
    }
    auto* progress = run.bench.control<QProgressBar>(QStringLiteral("progress"));
    QCOMPARE(progress->maximum(), int(programFile().size()));
    QCOMPARE(progress->value(), progress->maximum());
    // arg() fills both places with the same number, giving "205 of 205 lines". Only the start is
    // compared because more text may follow.
    QVERIFY2(progress->text().startsWith(QStringLiteral("%1 of %1 lines").arg(programFile().size())),
             qPrintable(progress->text()));
}

// A timeout ends the run at once: one entry in the list, one data error and no further frames.
void TstTesterProgramming::silentBoardEndsWithOneTimeout()
{
    Run run;
    QVERIFY(run.start(QStringLiteral("boot"), {QStringLiteral("--silent-after"), QStringLiteral("3")}));
    run.click(QStringLiteral("readfile_0"));
    QCOMPARE(run.errorLines(), QStringList{QStringLiteral("01  -  Timeout waiting for serial response")});
    QCOMPARE(run.text("dataerrors"), QStringLiteral("1"));
    // A run that ends in a timeout still shows its time, unlike one that ends at a rejected line.
    QVERIFY(run.text("programtime") != QStringLiteral("---"));
    QCOMPARE(run.dataFramesLogged(), 3); // the comment is the second line; nothing follows the silence
}

void TstTesterProgramming::stopDuringAnExchangeIsUserAbort()
{
    Run run;
    // An application with another guard does not answer the entry frame, so the entry wait goes on.
    QVERIFY(run.start(QStringLiteral("app"), {QStringLiteral("--guard"), QStringLiteral("0000")}));
    // The click on the write button does not return until the run is over, so Stop has to be
    // prepared beforehand. It is pressed once the log holds a frame, which is when the window is
    // waiting for the answer.
    const WhenThen stop([&] { return !run.bench.loggedFrames().isEmpty(); },
                        [&] { run.click(QStringLiteral("Command1")); });
    run.click(QStringLiteral("readfile_1"));
    // Shows that Stop was really pressed during the run, so that the checks below are not met by
    // some other ending.
    QVERIFY(stop.done());
    QCOMPARE(run.text("errorlist"), QStringLiteral("User abort"));
    // An abort counts as one data error, and the log shows that no line of the file followed the
    // entry frame.
    QCOMPARE(run.text("dataerrors"), QStringLiteral("1"));
    QCOMPARE(run.bench.loggedFrames(), QStringList{QStringLiteral("$00FF1F2E[cr]")});
}

void TstTesterProgramming::rejectedLines_data()
{
    QTest::addColumn<bool>("runWithErrors");
    QTest::newRow("Run w/Errors on") << true;
    QTest::newRow("Run w/Errors off") << false;
}

// The board rejects every 50th data record. With errors allowed, 200 records give 200 / 50 = 4
// errors and 196 written blocks. Otherwise the run ends at the first rejection, with 49 blocks
// written and the 50th refused.
void TstTesterProgramming::rejectedLines()
{
    QFETCH(bool, runWithErrors);
    Run run;
    QVERIFY(run.start(QStringLiteral("boot"), {QStringLiteral("--bad-every"), QStringLiteral("50")}));
    QVERIFY(run.setTicked("runwitherrors", runWithErrors));
    // The beep count is shared by all tests in the program, so only the difference from this value
    // means anything.
    const int beepsBefore = Beeper::count();
    run.click(QStringLiteral("readfile_0"));
    const QStringList errors = run.errorLines();
    if (runWithErrors) {
        QCOMPARE(run.text("dataerrors"), QString::number(DataRecords / 50));
        QCOMPARE(run.text("blockswritten"), QString::number(DataRecords - DataRecords / 50));
        QCOMPARE(run.text("eofrecords"), QStringLiteral("1"));
        QVERIFY(run.text("programtime") != QStringLiteral("---"));
        QVERIFY(errors.first().startsWith(QStringLiteral("04  s  ':nn' Checksum mismatch, frame rejected")));
        // A run that carries on past its errors stays silent; the beep below belongs to a run that
        // was broken off.
        QCOMPARE(Beeper::count(), beepsBefore);
    } else {
        QCOMPARE(run.text("dataerrors"), QStringLiteral("1"));
        QCOMPARE(run.text("blockswritten"), QStringLiteral("49"));
        // Breaking off at a rejected line leaves the time unset, while the run that went on to the
        // end shows one.
        QCOMPARE(run.text("programtime"), QStringLiteral("---"));
        QCOMPARE(run.dataFramesLogged(), 51); // the address record and 50 data records
        QCOMPARE(Beeper::count(), beepsBefore + 1);
    }
    // The rejected frame stands in its own column behind the padded head.
    QCOMPARE(errors.last().indexOf(QStringLiteral("$:")), 56);
}

void TstTesterProgramming::linesAfterTheEndOfFileRecordAreNotSent()
{
    QList<QByteArray> lines = hex::image(4);
    lines << hex::record(0, 0x100, QByteArray("late")) << QByteArray(";after the end");
    Run run;
    QVERIFY(run.start(QStringLiteral("boot"), {}, lines));
    run.click(QStringLiteral("readfile_0"));
    // The end-of-file record is counted and a time is shown as in a complete run. Only the error
    // list and the verdict tell that the file was not sent whole.
    QCOMPARE(run.text("eofrecords"), QStringLiteral("1"));
    QVERIFY(run.text("programtime") != QStringLiteral("---"));
    // Six frames for the first six lines, so neither the late record nor the comment left the
    // window.
    QCOMPARE(run.bench.loggedFrames().size(), 6);
    QCOMPARE(run.bench.loggedFrames().last(), QStringLiteral("$:00000001FF[cr]"));
    // The file did not reach the board whole: the list says how much was left, the verdict fails.
    QCOMPARE(run.errorLines().value(0),
             QStringLiteral("Bootload fail: End of file answered at line 6 of 8; 2 line(s) not sent"));
    QCOMPARE(run.text("verdict"), QStringLiteral("Failed: end of file answered before the last line"));
}

// The kind selects how the file is prepared, and the reason is a piece of text that the alert must
// contain.
void TstTesterProgramming::refusedFileSendsNothing_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("cannot be read") << "folder"
                                    << "folder";
    QTest::newRow("empty") << "empty"
                           << "empty";
    // One line more than the limit of 10000, so the smallest file that is too long.
    QTest::newRow("10001 lines") << "long"
                                 << "more than 10000 lines";
}

void TstTesterProgramming::refusedFileSendsNothing()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QList<QByteArray> lines;
    // The other two kinds keep the empty list. For "empty" that is the case itself, and for
    // "folder" the file is replaced below.
    if (kind == QLatin1String("long"))
        lines = QList<QByteArray>(10001, QByteArray(";x"));
    Run run;
    QVERIFY(run.start(QStringLiteral("app"), {}, lines));
    // Done after start(), which writes a real file at this path. A directory of the same name
    // exists but cannot be read as a file.
    if (kind == QLatin1String("folder")) {
        QFile::remove(run.file);
        QDir().mkpath(run.file);
    }
    // Has to be in place before the click, because the alert appears while the click is still
    // being handled.
    AlertAnswerer answerer;
    run.click(QStringLiteral("readfile_1"));
    QCOMPARE(answerer.seen().size(), 1);
    QVERIFY2(answerer.seen().first().message.contains(run.file), qPrintable(answerer.seen().first().message));
    QVERIFY2(answerer.seen().first().message.contains(reason), qPrintable(answerer.seen().first().message));
    // A board in its application would get the entry frame first, so an empty log shows that the
    // file is checked before anything is sent.
    QCOMPARE(run.bench.board().endAndReadLog(), QStringList());
    QCOMPARE(run.text("codefilename"), QString());
}

void TstTesterProgramming::secondRunIsRefusedWithABeep()
{
    Run run;
    QVERIFY(run.start(QStringLiteral("boot"), {QStringLiteral("--latency-ms"), QStringLiteral("2")}));
    const int beepsBefore = Beeper::count();
    // Five logged lines out of 205 put the second click well inside the run, and the board's
    // latency keeps the run going long enough. Both clicks happen while the first one has not yet
    // returned.
    const WhenThen secondRun([&] { return run.dataFramesLogged() >= 5; },
                             [&] {
                                 run.click(QStringLiteral("readfile_2"));
                                 // A test frame still goes out between the run's frames.
                                 run.click(QStringLiteral("cmmd_7"));
                             });
    run.click(QStringLiteral("readfile_0"));
    QVERIFY(secondRun.done());
    // One beep for the refused write button; the test frame adds none.
    QCOMPARE(Beeper::count(), beepsBefore + 1);
    // Only the first click asked for a file, so the second run is refused before the choice and
    // not after it.
    QCOMPARE(run.dialogs, 1);
    QVERIFY(run.bench.loggedFrames().contains(QStringLiteral("$?[cr]")));
}

QTEST_MAIN(TstTesterProgramming)
#include "tst_testerprogramming.moc"
