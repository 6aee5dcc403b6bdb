// The controller window BL4410Form on its own: its face, App Boot Entry against bl4410-sim, the
// port check, the locked buttons, the application buttons, and the check of a file's records
// before a write touches the board. What it does alike with the tester window (a write that
// programs the board, Stop, an unplugged board, Tab order, assistive technology) is
// tst_operatorwindows.

#include "app/alertanswerer.h"
#include "app/beeper.h"
#include "serial/operatorstation.h"
#include "support/accessibility.h"
#include "windows/controllerbench.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

using namespace bl4410;

namespace {

// Presses the window's buttons by index and compares three views of the outcome: the texts of the
// controls, the frames the simulated board logged, and the alerts and beeps raised. The helpers
// turn each view into plain strings or lists, so a test can take a snapshot, act, and compare.
// Because a click on a programming button lasts as long as its run, anything to be seen or pressed
// during the run is armed beforehand with WhenThen, whileChoosing or an AlertAnswerer. The last
// test uses the tester window instead, as a contrast to the file check.
const QString EntryFrame = QStringLiteral("$00FF1F2E[cr]"); // BenchGuard
const QString EraseFrame = QStringLiteral("$E[cr]");
constexpr int DataRecords = 120;

// Data with address records, a comment line and a record the board keeps out of its memory.
QList<QByteArray> programFile(int dataRecords = DataRecords)
{
    QList<QByteArray> lines = hex::image(dataRecords);
    lines.insert(1, QByteArray(";line 7, station 2"));
    // Both inserts aim just before the last line, and the size is taken anew for each. The address
    // record therefore comes first, the data record it applies to second, and the end-of-file
    // record stays last.
    lines.insert(lines.size() - 1, hex::linearAddress(0x300000));
    lines.insert(lines.size() - 1, hex::record(0, 0x0010, QByteArray("fuses")));
    return lines;
}

QString shownText(QWidget* widget)
{
    // The caption as shown: "&" only underlines the letter Alt presses.
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        return QString(button->text()).remove(QLatin1Char('&'));
    if (auto* label = qobject_cast<QLabel*>(widget))
        return label->text();
    if (auto* line = qobject_cast<QLineEdit*>(widget))
        return line->text();
    if (auto* multi = qobject_cast<QPlainTextEdit*>(widget))
        return multi->toPlainText();
    if (auto* list = qobject_cast<QComboBox*>(widget))
        return list->currentText();
    // An unexpected kind of control gives a text that no row expects, so the comparison fails with
    // a readable message instead of matching an empty string by chance.
    return QStringLiteral("<not a control with text>");
}

// Controls may have different parents, so their own positions cannot be compared. Mapping the top
// left corner to the window puts all of them in one coordinate system.
QRect placeIn(QWidget* window, QWidget* widget)
{
    return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

// The control must exist, as the pointer is used unchecked. Index 4 has no button, so callers have
// to leave it out.
bool isEnabled(ControllerBench& bench, int index)
{
    return bench.control(QStringLiteral("cmmd_%1").arg(index))->isEnabled();
}

// Enabled state of cmmd 0 to 7 (4 has no button and shows as '-'), e.g. "000-1111".
QString buttonStates(ControllerBench& bench)
{
    QString states;
    for (int index = 0; index <= 7; ++index)
        states += index == 4 ? QLatin1Char('-') : (isEnabled(bench, index) ? QLatin1Char('1') : QLatin1Char('0'));
    return states;
}

// The position in the string is the button index: characters 0 to 3, a dash for 4, then 5 to 7.
const QString AllEnabled = QStringLiteral("1111-111");
// During a run the three programming buttons (0 to 2) are locked, while Stop (3) and the
// application buttons (5 to 7) stay usable.
const QString RunLocked = QStringLiteral("0001-111");

// A paced board (a few milliseconds an answer), a 300-record file chosen and the port open: a run
// that lasts long enough to press buttons during it. The file's lines, or none when the set-up failed.
QList<QByteArray> openForALongRun(ControllerBench& bench)
{
    // With 3 ms for an answer, 300 data records keep the run going for roughly a second, enough
    // for a condition such as "40 frames logged" to be met well before the end.
    if (!bench.startBoard(QStringLiteral("boot"), {QStringLiteral("--latency-ms"), QStringLiteral("3")}))
        return {};
    const QList<QByteArray> lines = programFile(300);
    bench.chooseFiles({writeHexFileIn(bench.dirPath(), QStringLiteral("board.hex"), lines)});
    bench.open();
    // An empty list is the failure signal, so callers must check it before they go on; a
    // successful set-up always returns lines.
    return bench.choosePort(BenchPort) ? lines : QList<QByteArray>();
}

QStringList statisticsTexts(ControllerBench& bench)
{
    QStringList texts;
    // The order matters to callers: responsecode is last, at index 9, so that a test can compare
    // the first nine texts and leave out the one an answer may change.
    for (const char* name : {"blockswritten", "highrompointers", "highromblocks", "commentlines", "eofrecords",
                             "dataerrors", "programtime", "errorlist", "codefilename", "responsecode"})
        texts << bench.text(QLatin1String(name));
    return texts;
}

} // namespace

class TstControllerWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void windowIsAFixedProductionWindow();
    void controlsHaveTheirCaptionsAndInitialTexts_data();
    void controlsHaveTheirCaptionsAndInitialTexts();
    void controlsAreArrangedTopToBottom();

    void appBootEntryRunsTheEntryAlone();
    void withoutPortProgrammingBeepsAndNothingElse_data();
    void withoutPortProgrammingBeepsAndNothingElse();
    void buttonsLockedWhileChoosingAndCancelChangesNothing();
    void pingGoesOutBetweenTheFramesOfARun();
    void applicationButtonsSendWithoutClearing_data();
    void applicationButtonsSendWithoutClearing();

    void fileCheckBeforeWriting_data();
    void fileCheckBeforeWriting();
    void testerSendsFaultyFilesUnchecked();
};

void TstControllerWindow::windowIsAFixedProductionWindow()
{
    ControllerBench bench;
    ControllerWindow& window = bench.open();
    // The size checks below need a window that is really on the screen, with its layout done.
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QCOMPARE(window.objectName(), QStringLiteral("BL4410Form"));
    QCOMPARE(window.windowTitle(), QStringLiteral("RMX Bootloader controller"));
    QVERIFY(window.windowFlags() & Qt::WindowCloseButtonHint);
    QVERIFY(!(window.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    // Equal minimum, maximum and current sizes are what make the window impossible to resize.
    QCOMPARE(window.minimumSize(), window.size());
    QCOMPARE(window.maximumSize(), window.size());
    QVERIFY(!bench.control(QStringLiteral("cmmd_4")));

    auto* code = bench.control<QLineEdit>(QStringLiteral("responsecode"));
    QVERIFY(code->isReadOnly());
    QVERIFY(code->font().bold());
    // The alignment also holds vertical flags, so only the horizontal centre bit is compared.
    QCOMPARE(code->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
    auto* list = bench.control<QPlainTextEdit>(QStringLiteral("errorlist"));
    QVERIFY(list->isReadOnly());
    // QFontInfo describes the font actually in use, not the one asked for, so a fallback to a
    // proportional font would be noticed.
    QVERIFY(QFontInfo(list->font()).fixedPitch());
    // Scroll bars as the entries need them: none on an empty list.
    QCOMPARE(list->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    QCOMPARE(list->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    for (const char* name : {"codefilename", "responsedecode", "txbufferbox", "rxbufferbox", "programtime"})
        QVERIFY2(bench.control<QLineEdit>(QLatin1String(name))->isReadOnly(), name);
    QVERIFY(bench.control<QCheckBox>(QStringLiteral("runwitherrors"))->isChecked());
    QVERIFY(bench.control<QCheckBox>(QStringLiteral("showprogress"))->isChecked());
    QVERIFY(!window.station().isPortOpen());
}

void TstControllerWindow::controlsHaveTheirCaptionsAndInitialTexts_data()
{
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<QString>("text");
    const QList<std::pair<const char*, const char*>> rows{
        {"cmmd_0", "App Boot Entry"},
        {"cmmd_1", "App Write"},
        {"cmmd_2", "Boot Write"},
        {"cmmd_3", "Stop"},
        {"cmmd_5", "Ping"},
        {"cmmd_6", "Reset?"},
        {"cmmd_7", "Reset!"},
        {"Label1_0", "TXD"},
        {"Label1_1", "RXD"},
        {"Label1_2", "File"},
        {"Label1_3", "Errors"},
        {"Label2_0", "Prog'd blocks"},
        {"Label2_1", "Comments"},
        {"Label2_2", "Errors"},
        {"Label2_3", "Prog time - S"},
        {"Label2_4", "Show progress"},
        {"Label2_5", "High ROM Ptr"},
        {"Label2_6", "High ROM Blk"},
        {"Label2_7", "EOF record"},
        {"Label2_8", "Run w/Errors"},
        {"responsecode", "-"},
        {"responsedecode", "-"},
        {"blockswritten", "0"},
        {"highrompointers", "0"},
        {"highromblocks", "0"},
        {"eofrecords", "0"},
        {"commentlines", "0"},
        {"dataerrors", "0"},
        {"programtime", "---"},
        {"codefilename", ""},
        {"errorlist", ""},
        {"txbufferbox", ""},
        {"rxbufferbox", ""},
        {"portselect", "Select"},
    };
    // The object name is also the row name, so a failing control is named in the test output. It
    // must stay unique in the table.
    for (const auto& [object, text] : rows)
        QTest::newRow(object) << QString::fromLatin1(object) << QString::fromLatin1(text);
}

void TstControllerWindow::controlsHaveTheirCaptionsAndInitialTexts()
{
    QFETCH(QString, objectName);
    QFETCH(QString, text);
    ControllerBench bench;
    bench.open();
    QWidget* control = bench.control(objectName);
    QVERIFY2(control, qPrintable(objectName));
    QCOMPARE(shownText(control), text);
}

void TstControllerWindow::controlsAreArrangedTopToBottom()
{
    ControllerBench bench;
    ControllerWindow& window = bench.open();
    // Top to bottom; each row left to right.
    const QList<QStringList> rows{
        {"cmmd_1", "cmmd_2", "cmmd_0", "cmmd_3"},
        {"Label1_2", "codefilename"},
        {"responsecode", "responsedecode"},
        {"Label2_0", "blockswritten", "Label2_7", "eofrecords", "Label2_3", "programtime"},
        {"Label2_5", "highrompointers", "Label2_1", "commentlines"},
        {"Label2_6", "highromblocks", "Label2_2", "dataerrors"},
        {"Label1_3", "Label2_8", "runwitherrors", "Label2_4", "showprogress"},
        {"errorlist"},
        {"portselect", "cmmd_5", "cmmd_6", "cmmd_7"},
        {"Label1_0", "txbufferbox"},
        {"Label1_1", "rxbufferbox"},
    };
    // Starting at -1 lets the first row begin at coordinate 0 and still pass the strict
    // comparison.
    int previousBottom = -1;
    for (const QStringList& row : rows) {
        int rowTop = INT_MAX;
        int rowBottom = -1;
        int previousRight = -1;
        for (const QString& name : row) {
            QWidget* control = bench.control(name);
            QVERIFY2(control, qPrintable(name));
            const QRect place = placeIn(&window, control);
            // QRect::right() is left plus width minus one. A control at 10 that is 20 wide ends at
            // 29, so a neighbour starting at 30 passes and one starting at 29 overlaps.
            QVERIFY2(place.left() > previousRight, qPrintable(name + " is not right of its left neighbour"));
            previousRight = place.right();
            rowTop = std::min(rowTop, place.top());
            rowBottom = std::max(rowBottom, place.bottom());
        }
        // The highest top of this row is held against the lowest bottom of the row before, so a
        // single tall or misplaced control in either row is enough to fail.
        QVERIFY2(rowTop > previousBottom, qPrintable(row.first() + " overlaps the row above"));
        previousBottom = rowBottom;
    }

    const QRect stop = placeIn(&window, bench.control(QStringLiteral("cmmd_3")));
    const QRect list = placeIn(&window, bench.control(QStringLiteral("errorlist")));
    QCOMPARE(stop.right(), list.right()); // "Stop" at the right edge
    QCOMPARE(placeIn(&window, bench.control(QStringLiteral("cmmd_7"))).right(), list.right());
    QVERIFY(placeIn(&window, bench.control(QStringLiteral("showprogress"))).right() <= list.right());
    // Together with the check before it, this puts the right edge of the box in the right half of
    // the error list without letting it stick out.
    QVERIFY(placeIn(&window, bench.control(QStringLiteral("showprogress"))).right() > list.center().x());
    for (int big : {0, 1, 2, 3}) {
        for (int small : {5, 6, 7})
            QVERIFY(bench.control(QStringLiteral("cmmd_%1").arg(big))->height() >
                    bench.control(QStringLiteral("cmmd_%1").arg(small))->height());
    }
    // The code box must be less than a quarter as wide as the box with the decoded text.
    QVERIFY(bench.control(QStringLiteral("responsecode"))->width() * 4 <
            bench.control(QStringLiteral("responsedecode"))->width());
    // The error list must be the tallest of the visible controls that share its parent. The
    // window() comparison leaves out children that are windows of their own, such as a popup.
    for (QWidget* other : window.findChildren<QWidget*>()) {
        if (other != bench.control(QStringLiteral("errorlist")) && other->window() == &window && other->isVisible() &&
            other->parentWidget() == bench.control(QStringLiteral("errorlist"))->parentWidget())
            QVERIFY2(other->height() < list.height(), qPrintable(other->objectName()));
    }
}

void TstControllerWindow::appBootEntryRunsTheEntryAlone()
{
    ControllerBench bench;
    // The answer takes a while, so the run can be looked at while it waits.
    QVERIFY(bench.startBoard(QStringLiteral("app"), {QStringLiteral("--latency-ms"), QStringLiteral("150")}));
    bench.open();
    QVERIFY(bench.choosePort(BenchPort));
    QString duringRun;
    // An entry needs no file. Should a dialog open all the same, the choices count below gives it
    // away, and this text can show up in place of the button states.
    bench.whileChoosing([&] { duringRun = QStringLiteral("a dialog was shown"); });
    // This has to be armed before the click, which does not return until the run is over. It fires
    // at the first logged frame, while the 150 ms answer is still outstanding.
    WhenThen look([&] { return !bench.loggedFrames().isEmpty(); }, [&] { duringRun = buttonStates(bench); });

    bench.click(0);

    QCOMPARE(bench.choices().size(), 0);
    QCOMPARE(duringRun, RunLocked);
    QTRY_COMPARE(bench.loggedFrames(), QStringList{EntryFrame});
    QCOMPARE(bench.text(QStringLiteral("responsecode")), QStringLiteral("b"));
    QCOMPARE(bench.text(QStringLiteral("txbufferbox")), EntryFrame);
    QCOMPARE(bench.text(QStringLiteral("errorlist")), QString());
    for (const char* counter : {"blockswritten", "eofrecords", "dataerrors"})
        QCOMPARE(bench.text(QLatin1String(counter)), QStringLiteral("0"));
    // No block was programmed, so the time keeps its initial dashes instead of showing a zero.
    QCOMPARE(bench.text(QStringLiteral("programtime")), QStringLiteral("---"));
    QCOMPARE(buttonStates(bench), AllEnabled);
    QCOMPARE(bench.board().endAndReadLog(), QStringList{EntryFrame}); // no erase frame followed
}

void TstControllerWindow::withoutPortProgrammingBeepsAndNothingElse_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("beeps");
    QTest::newRow("App Boot Entry: one beep") << 0 << 1;
    QTest::newRow("App Write: one beep") << 1 << 1;
    QTest::newRow("Boot Write: one beep") << 2 << 1;
    QTest::newRow("Ping: nothing at all") << 5 << 0;
    QTest::newRow("Reset?: nothing at all") << 6 << 0;
    QTest::newRow("Reset!: nothing at all") << 7 << 0;
}

void TstControllerWindow::withoutPortProgrammingBeepsAndNothingElse()
{
    QFETCH(int, button);
    QFETCH(int, beeps);

    ControllerBench bench;
    QVERIFY(bench.startBoard(QStringLiteral("app")));
    const QString file = writeHexFileIn(bench.dirPath(), QStringLiteral("board.hex"), programFile(4));
    // A file is queued although it must not be asked for: if a button did open the dialog, it
    // would show as a choice.
    bench.chooseFiles({file});
    ControllerWindow& window = bench.open();
    // A port that was open and then given up, so the boxes show an earlier answer.
    QVERIFY(bench.choosePort(BenchPort));
    bench.click(5);
    QTRY_COMPARE(bench.text(QStringLiteral("responsecode")), QStringLiteral("00"));
    // Picking "Select" closes the port but leaves the boxes as they were, which gives the later
    // comparison something other than initial texts to hold on to.
    QVERIFY(bench.choosePort(QStringLiteral("Select")));
    QVERIFY(!window.station().isPortOpen());
    const QStringList before = statisticsTexts(bench);
    const QString shownFrame = bench.text(QStringLiteral("txbufferbox"));
    const qsizetype framesBefore = bench.loggedFrames().size();
    // The counter runs on across tests, so only the difference counts.
    const int beepsBefore = Beeper::count();
    // No alert is expected. The answerer is there to count one if it comes.
    AlertAnswerer answerer;

    bench.click(button);

    QCOMPARE(Beeper::count() - beepsBefore, beeps);
    QCOMPARE(bench.choices().size(), 0);
    QCOMPARE(statisticsTexts(bench), before);
    QCOMPARE(bench.text(QStringLiteral("txbufferbox")), shownFrame);
    QCOMPARE(buttonStates(bench), AllEnabled);
    QCOMPARE(bench.board().endAndReadLog().size(), framesBefore);
    QCOMPARE(answerer.seen().size(), 0);
}

void TstControllerWindow::buttonsLockedWhileChoosingAndCancelChangesNothing()
{
    ControllerBench bench;
    QVERIFY(bench.startBoard(QStringLiteral("boot")));
    const QString file = writeHexFileIn(bench.dirPath(), QStringLiteral("board.hex"), programFile(6));
    // One entry is used up per dialog: the first write gets the file, and the empty strings stand
    // for Cancel in the two dialogs after it.
    bench.chooseFiles({file, QString(), QString()});
    ControllerWindow& window = bench.open();
    QVERIFY(bench.choosePort(BenchPort));
    bench.click(2);
    // The first write leaves counters that are not zero, so a reset by a cancelled write would be
    // visible in the snapshot.
    QCOMPARE(bench.text(QStringLiteral("eofrecords")), QStringLiteral("1"));
    bench.click(5); // an answer in the boxes that a reset would clear
    QTRY_COMPARE(bench.text(QStringLiteral("rxbufferbox")), QStringLiteral("!Bf[cr]"));
    const QStringList before = statisticsTexts(bench);
    const QString hexdir = window.station().hexDirectory();
    const qsizetype framesBefore = bench.loggedFrames().size();
    QStringList whileChoosing;
    // The hook is set only after the successful write, so it records just the two cancelled
    // dialogs. Two entries in the list also prove that both buttons opened one.
    bench.whileChoosing([&] { whileChoosing << buttonStates(bench); });

    bench.click(1);
    bench.click(2);

    QCOMPARE(whileChoosing, (QStringList{RunLocked, RunLocked}));
    QCOMPARE(buttonStates(bench), AllEnabled);
    QCOMPARE(statisticsTexts(bench), before);
    QCOMPARE(bench.text(QStringLiteral("rxbufferbox")), QStringLiteral("!Bf[cr]"));
    // Cancelling must not move the remembered folder either, or the next dialog would open
    // somewhere else.
    QCOMPARE(window.station().hexDirectory(), hexdir);
    QCOMPARE(bench.board().endAndReadLog().size(), framesBefore);
}

void TstControllerWindow::pingGoesOutBetweenTheFramesOfARun()
{
    ControllerBench bench;
    const QList<QByteArray> lines = openForALongRun(bench);
    QVERIFY(!lines.isEmpty());
    // Not the line limit's test: the suite's stretched limits (BL4410_TIME_STRETCH) keep one paint
    // of the window during a line's wait on a loaded machine from ending the transfer before the ping.
    const int beepsBefore = Beeper::count();
    QString duringRun;
    // Pressed while the run waits for a line's answer (its last response emptied for that line).
    WhenThen press(
        [&] { return bench.loggedFrames().size() >= 40 && bench.window().station().lastResponse().isEmpty(); },
        [&] {
            duringRun = buttonStates(bench);
            bench.click(1); // locked: no second run, not even a beep
            bench.click(5);
        });

    bench.click(2);

    QVERIFY(press.done());
    QCOMPARE(duringRun, RunLocked);
    // value() returns an empty string for an empty list, where at() would assert. The end-of-file
    // frame being last means the log has caught up with the whole run.
    QTRY_COMPARE(bench.loggedFrames().value(bench.loggedFrames().size() - 1), loggedFrame(hex::EndOfFile));
    const QStringList frames = bench.loggedFrames();
    const qsizetype ping = frames.indexOf(QStringLiteral("$0000[cr]"));
    // The ping must be found and must not be the first frame, because the next check reads the
    // frame before it. A missing ping gives -1 and stops here.
    QVERIFY2(ping > 0, qPrintable(frames.mid(0, 5).join(' ')));
    QVERIFY(frames.at(ping - 1).startsWith(QStringLiteral("$:")));
    QVERIFY(ping + 1 < frames.size() && frames.at(ping + 1).startsWith(QStringLiteral("$:")));
    // Every line still went out once, in order, around the ping.
    QStringList withoutPing = frames;
    withoutPing.removeAt(ping);
    // With the ping taken out, the log must be exactly the erase frame followed by the lines of
    // the file. A line repeated, dropped or moved because of the ping would show.
    QCOMPARE(withoutPing, QStringList{EraseFrame} + loggedFrames(lines));
    const QString difference = imageDifference(bench.board().imagePath(), lines);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    QCOMPARE(buttonStates(bench), AllEnabled);
    // The ping's answer ("Bf") stands in for the answer of a line when it comes within the ping's
    // own wait; one that comes after it is passed over before the next line goes out. Nothing
    // else is an error, and nothing beeps.
    const QStringList errors = bench.text(QStringLiteral("errorlist")).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Each counted error must have its line in the list, whether the ping's answer was taken for a
    // line's or not.
    QCOMPARE(bench.text(QStringLiteral("dataerrors")).toInt(), errors.size());
    QVERIFY2(errors.size() <= 1, qPrintable(errors.join('\n')));
    for (const QString& error : errors)
        QVERIFY2(error.startsWith(QStringLiteral("01  f  ")), qPrintable(error));
    // This also covers the press on the locked App Write button during the run.
    QCOMPARE(Beeper::count(), beepsBefore);
}

void TstControllerWindow::applicationButtonsSendWithoutClearing_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("frame");
    QTest::addColumn<QString>("received");
    QTest::addColumn<QString>("code");

    // Each first pings, so the boxes hold the ping's answer when the button is pressed.
    QTest::newRow("Ping") << 5 << "$0000[cr]"
                          << "!0000BL4410-SIM[cr]"
                          << "00";
    QTest::newRow("Reset?") << 6 << "$0006[cr]"
                            << "!000601[cr]"
                            << "06";
    QTest::newRow("Reset!, no answer: the ping's stays") << 7 << "$0007[cr]"
                                                         << "!0000BL4410-SIM[cr]"
                                                         << "00";
}

void TstControllerWindow::applicationButtonsSendWithoutClearing()
{
    QFETCH(int, button);
    QFETCH(QString, frame);
    QFETCH(QString, received);
    QFETCH(QString, code);

    ControllerBench bench;
    QVERIFY(bench.startBoard(QStringLiteral("app")));
    bench.open();
    QVERIFY(bench.choosePort(BenchPort));
    bench.click(5);
    QTRY_COMPARE(bench.text(QStringLiteral("rxbufferbox")), QStringLiteral("!0000BL4410-SIM[cr]"));
    const QStringList before = statisticsTexts(bench);

    bench.click(button);

    QTRY_COMPARE(bench.loggedFrames(), (QStringList{QStringLiteral("$0000[cr]"), frame}));
    QCOMPARE(bench.text(QStringLiteral("txbufferbox")), frame);
    QTRY_COMPARE(bench.text(QStringLiteral("rxbufferbox")), received);
    QCOMPARE(bench.text(QStringLiteral("responsecode")), code);
    // The first nine texts are the statistics proper and must not move. The response code is left
    // out, since "Reset?" changes it from 00 to 06.
    QCOMPARE(statisticsTexts(bench).mid(0, 9), before.mid(0, 9));
    // For this button the expected text is already in the box from the ping, so the wait above
    // succeeds at once and cannot show that no answer came. A second request is needed to prove
    // it.
    if (button == 7) {
        // An answer to Reset! would show before the answer to "Reset?", sent after it.
        QSignalSpy shownAnswers(bench.control<QLineEdit>(QStringLiteral("rxbufferbox")), &QLineEdit::textChanged);
        bench.click(6);
        QTRY_COMPARE(bench.text(QStringLiteral("rxbufferbox")), QStringLiteral("!000601[cr]"));
        QCOMPARE(nonEmptyTexts(shownAnswers), QStringList{QStringLiteral("!000601[cr]")});
    }
}

void TstControllerWindow::fileCheckBeforeWriting_data()
{
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::addColumn<int>("button");
    QTest::addColumn<QList<AlertAnswer>>("answers"); // empty: no alert expected
    QTest::addColumn<QStringList>("named");          // what the alert's message names
    QTest::addColumn<QStringList>("notNamed");
    QTest::addColumn<bool>("programmed");

    const QList<QByteArray> clean = programFile(8);
    QList<QByteArray> badChecksum = clean;
    const QByteArray checksum = badChecksum[4].right(2);
    badChecksum[4].chop(2);
    badChecksum[4] += checksum == "00" ? "01" : "00";
    QList<QByteArray> sevenFaults = clean;
    for (int line : {3, 4, 5, 6, 7, 8, 9})
        sevenFaults[line - 1] = "garbage " + QByteArray::number(line);
    QList<QByteArray> noEnd = clean.mid(0, clean.size() - 1);
    QList<QByteArray> unknownType = clean;
    unknownType.insert(2, hex::record(0x07, 0, QByteArray(2, '\0')));
    // A sound record, but longer than the board's line buffer: it would be erased, then refuse it.
    QList<QByteArray> overlong = clean;
    // A record is a colon plus two digits for each byte: 1 length, 2 address, 1 type, 32 data and
    // 1 checksum make 37 bytes, so 75 characters. The limit of 43 leaves room for 16 data bytes.
    overlong.insert(1, hex::record(0x00, 0x0400, QByteArray(32, '\x5A')));

    const QList<AlertAnswer> ok{AlertAnswer::Ok};
    const QList<AlertAnswer> cancel{AlertAnswer::Cancel};
    QTest::newRow("clean file goes straight on")
        << clean << 1 << QList<AlertAnswer>() << QStringList() << QStringList() << true;
    QTest::newRow("bad checksum, OK programs anyway")
        << badChecksum << 1 << ok << QStringList{"Line 5: checksum is"} << QStringList{"more"} << true;
    // The alert's default button is "Don't program".
    QTest::newRow("bad checksum, Enter sends nothing") << badChecksum << 1 << QList<AlertAnswer>{AlertAnswer::EnterKey}
                                                       << QStringList{"Line 5: checksum is"} << QStringList() << false;
    QTest::newRow("bad checksum, Cancel sends nothing")
        << badChecksum << 1 << cancel << QStringList{"Line 5: checksum is"} << QStringList() << false;
    QTest::newRow("Boot Write, unknown record type, Cancel")
        << unknownType << 2 << cancel << QStringList{"Line 3: record type 07 is unknown"} << QStringList() << false;
    QTest::newRow("record of 32 data bytes, Cancel")
        << overlong << 1 << cancel << QStringList{"Line 2: 75 characters, longer than the 43 one frame can carry"}
        << QStringList() << false;
    // The fault belongs to no single line, so the message names it under "File:". Closing the
    // alert by its window frame must count as a refusal.
    QTest::newRow("no end-of-file record, closing the alert stops")
        << noEnd << 1 << QList<AlertAnswer>{AlertAnswer::CloseWindow} << QStringList{"File: no end-of-file record"}
        << QStringList() << false;
    QTest::newRow("seven faults: the first five named")
        << sevenFaults << 1 << cancel
        << QStringList{"This file has 7 faults:", "Line 3:", "Line 4:", "Line 5:", "Line 6:", "Line 7:", "and 2 more"}
        << QStringList{"Line 8:", "Line 9:"} << false;
}

void TstControllerWindow::fileCheckBeforeWriting()
{
    QFETCH(QList<QByteArray>, lines);
    QFETCH(int, button);
    QFETCH(QList<AlertAnswer>, answers);
    QFETCH(QStringList, named);
    QFETCH(QStringList, notNamed);
    QFETCH(bool, programmed);

    ControllerBench bench;
    // App Write is tried on a running application and Boot Write on a board already in its
    // bootloader, so each takes its normal way.
    QVERIFY(bench.startBoard(button == 1 ? QStringLiteral("app") : QStringLiteral("boot")));
    const QString file = writeHexFileIn(bench.dirPath(), QStringLiteral("board.hex"), lines);
    bench.chooseFiles({file});
    ControllerWindow& window = bench.open();
    QVERIFY(bench.choosePort(BenchPort));
    const QString hexdir = window.station().hexDirectory();
    const QStringList before = statisticsTexts(bench);
    QString buttonsDuringAlert;
    // When no alert is expected, Cancel is still prepared: an unwanted alert is then answered
    // instead of blocking the test, and the count below reports it.
    AlertAnswerer answerer(answers.isEmpty() ? QList<AlertAnswer>{AlertAnswer::Cancel} : answers,
                           [&](QDialog&) { buttonsDuringAlert = buttonStates(bench); });
    const int beepsBefore = Beeper::count();

    bench.click(button);

    QCOMPARE(answerer.seen().size(), answers.isEmpty() ? 0 : 1);
    if (!answers.isEmpty()) {
        const SeenAlert& alert = answerer.seen().first();
        QCOMPARE(alert.title, QStringLiteral("Hex file check"));
        QVERIFY(alert.message.startsWith(QDir::toNativeSeparators(file)));
        for (const QString& text : named)
            QVERIFY2(alert.message.contains(text), qPrintable(alert.message));
        for (const QString& text : notNamed)
            QVERIFY2(!alert.message.contains(text), qPrintable(alert.message));
        QVERIFY(alert.alignments.contains(Qt::AlignLeft));
        QCOMPARE(Beeper::count() - beepsBefore, 1); // the alert's own
        // The alert comes up while the run already holds the programming buttons, so no second
        // write can be started behind it.
        QCOMPARE(buttonsDuringAlert, RunLocked);
    }
    QCOMPARE(buttonStates(bench), AllEnabled);
    if (programmed) {
        // Only the tail of the log is compared, as App Write sends other frames before the file.
        // Faulty lines go out unchanged once the operator has accepted them.
        QTRY_COMPARE(bench.loggedFrames().mid(bench.loggedFrames().size() - lines.size()), loggedFrames(lines));
        QCOMPARE(bench.text(QStringLiteral("eofrecords")), QStringLiteral("1"));
    } else {
        // An empty log means that not even the entry or erase frame went out, so a refused file
        // leaves the board's old program in place.
        QCOMPARE(bench.board().endAndReadLog(), QStringList());
        QCOMPARE(statisticsTexts(bench), before);
        QCOMPARE(window.station().hexDirectory(), hexdir);
    }
}

void TstControllerWindow::testerSendsFaultyFilesUnchecked()
{
    TesterBench bench;
    QVERIFY(bench.startBoard(QStringLiteral("boot")));
    // The first record is well formed but its checksum is off by one: its bytes add up to E2,
    // which calls for 1E, not 1F. The second line is no record at all, so two lines are faulty.
    const QList<QByteArray> lines{QByteArray(":0300300002337A1F"), QByteArray("no record"), hex::EndOfFile};
    const QString file = writeHexFileIn(bench.dirPath(), QStringLiteral("bad.hex"), lines);
    TesterWindowOptions options = bench.options();
    // The chooser holds the file name by reference, so the name must outlive the window's use of
    // it.
    options.fileChooser = [&](const FileChoice&) { return std::optional<QString>(file); };
    bench.open(options);
    QVERIFY(bench.choosePort(BenchPort));
    AlertAnswerer answerer;

    QTest::mouseClick(bench.control(QStringLiteral("readfile_0")), Qt::LeftButton);

    QCOMPARE(answerer.seen().size(), 0);
    // The log holds the lines as they stand in the file, with no erase frame in front, and the two
    // errors counted below come from sending them rather than from a check beforehand.
    QTRY_COMPARE(bench.loggedFrames(), loggedFrames(lines));
    QCOMPARE(bench.text(QStringLiteral("dataerrors")), QStringLiteral("2"));
}

QTEST_MAIN(TstControllerWindow)
#include "tst_controllerwindow.moc"
