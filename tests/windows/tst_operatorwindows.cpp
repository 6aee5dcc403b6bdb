// What the tester window and the controller window do alike, one test per behaviour with a row
// per window (tests/support/windowdriver.h drives either): a write that programs the board, the
// Tab order and what assistive technology finds, Stop during a transfer, a board unplugged during
// a run and App Write on a board already in its bootloader, through the real windows against
// bl4410-sim on a pseudo-terminal.

#include "app/alertanswerer.h"
#include "app/beeper.h"
#include "app/verdictlabel.h"
#include "support/accessibility.h"
#include "support/windowdriver.h"

#include <QComboBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QThread>

using namespace bl4410;

namespace {

const QString EntryFrame = QStringLiteral("$00FF1F2E[cr]"); // BenchGuard
const QString EraseFrame = QStringLiteral("$E[cr]");

// Data with address records, a comment line and a record the board keeps out of its memory.
QList<QByteArray> programFile(int dataRecords)
{
    QList<QByteArray> lines = hex::image(dataRecords);
    lines.insert(1, QByteArray(";built for the bench"));
    lines.insert(lines.size() - 1, hex::linearAddress(0x300000));
    lines.insert(lines.size() - 1, hex::record(0, 0x0010, QByteArray("fuses")));
    return lines;
}

void addWindowColumn()
{
    QTest::addColumn<WindowKind>("window");
}

} // namespace

class TstOperatorWindows : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void writeProgramsTheBoard_data();
    void writeProgramsTheBoard();
    void tabMovesTopToBottom_data();
    void tabMovesTopToBottom();
    void everyControlCanBeFoundByAssistiveTechnology_data();
    void everyControlCanBeFoundByAssistiveTechnology();
    void stopDuringTheTransfer_data();
    void stopDuringTheTransfer();
    void boardUnpluggedDuringARun_data();
    void boardUnpluggedDuringARun();
    void appWriteOnABoardInItsBootloader_data();
    void appWriteOnABoardInItsBootloader();
};

void TstOperatorWindows::writeProgramsTheBoard_data()
{
    addWindowColumn();
    QTest::addColumn<QString>("start"); // the board's start mode
    QTest::addColumn<RunButton>("button");
    QTest::addColumn<QStringList>("exchanges"); // frames before the file's lines
    QTest::addColumn<QByteArray>("lineEnd");    // of the file's lines
    const QByteArray crlf("\r\n");

    QTest::newRow("tester, App(Write) from the application")
        << WindowKind::Tester << "app" << RunButton::AppWrite << QStringList{EntryFrame, EraseFrame} << crlf;
    QTest::newRow("tester, BL(Write) erases first")
        << WindowKind::Tester << "boot" << RunButton::BootWrite << QStringList{EraseFrame} << crlf;
    QTest::newRow("tester, Write file sends the file alone")
        << WindowKind::Tester << "boot" << RunButton::WriteFile << QStringList() << crlf;
    QTest::newRow("tester, file with LF line ends")
        << WindowKind::Tester << "boot" << RunButton::BootWrite << QStringList{EraseFrame} << QByteArray("\n");
    QTest::newRow("controller, App Write from the application")
        << WindowKind::Controller << "app" << RunButton::AppWrite << QStringList{EntryFrame, EraseFrame} << crlf;
    QTest::newRow("controller, Boot Write from the bootloader")
        << WindowKind::Controller << "boot" << RunButton::BootWrite << QStringList{EraseFrame} << crlf;
}

void TstOperatorWindows::writeProgramsTheBoard()
{
    QFETCH(WindowKind, window);
    QFETCH(QString, start);
    QFETCH(RunButton, button);
    QFETCH(QStringList, exchanges);
    QFETCH(QByteArray, lineEnd);
    constexpr int DataRecords = 120;

    WindowDriver driver(window);
    QVERIFY(driver.startBoard(start));
    const QList<QByteArray> lines = programFile(DataRecords);
    const QString file = driver.writeFile(QStringLiteral("line 7/board.hex"), lines, lineEnd);
    driver.open({file});
    driver.station().setHexDirectory(driver.boardSide().dirPath());
    QVERIFY(choosePortIn(driver.window(), BenchPort));

    driver.press(button);

    QCOMPARE(driver.choices().size(), 1);
    QCOMPARE(driver.choices()[0].title, QStringLiteral("Select Hex file to load"));
    QCOMPARE(driver.choices()[0].directory, driver.boardSide().dirPath());
    QCOMPARE(driver.choices()[0].filter, QStringLiteral("Hex files (*.hex)"));
    QTRY_COMPARE(driver.loggedFrames(), exchanges + loggedFrames(lines));
    const QString difference = imageDifference(driver.board().imagePath(), lines);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));

    QCOMPARE(driver.text(QStringLiteral("blockswritten")), QString::number(DataRecords));
    QCOMPARE(driver.text(QStringLiteral("highrompointers")), QStringLiteral("2"));
    QCOMPARE(driver.text(QStringLiteral("highromblocks")), QStringLiteral("1"));
    QCOMPARE(driver.text(QStringLiteral("commentlines")), QStringLiteral("1"));
    QCOMPARE(driver.text(QStringLiteral("eofrecords")), QStringLiteral("1"));
    QCOMPARE(driver.text(QStringLiteral("dataerrors")), QStringLiteral("0"));
    QCOMPARE(driver.text(QStringLiteral("errorlist")), QString());
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d+\\.\\d{3}$"))
                 .match(driver.text(QStringLiteral("programtime")))
                 .hasMatch(),
             qPrintable(driver.text(QStringLiteral("programtime"))));
    QCOMPARE(driver.text(QStringLiteral("codefilename")), QDir::toNativeSeparators(file));
    QCOMPARE(driver.text(QStringLiteral("responsecode")), QStringLiteral("c"));
    QCOMPARE(driver.station().hexDirectory(), QDir::toNativeSeparators(QFileInfo(file).path()));
    auto* progress = driver.control<QProgressBar>(QStringLiteral("progress"));
    QCOMPARE(progress->maximum(), int(lines.size()));
    QCOMPARE(progress->value(), progress->maximum());
    QCOMPARE(driver.buttonStates(), driver.idleButtonStates());
}

void TstOperatorWindows::tabMovesTopToBottom_data()
{
    addWindowColumn();
    QTest::addColumn<QStringList>("order");
    QTest::newRow("tester")
        << WindowKind::Tester
        << QStringList{
               "responsecode", "responsedecode",  "cmmd_7",       "cmmd_16",       "cmmd_15",       "cmmd_6",
               "cmmd_1",       "cmmd_0",          "cmmd_8",       "cmmd_13",       "cmmd_2",        "cmmd_10",
               "cmmd_17",      "cmmd_3",          "cmmd_9",       "cmmd_4",        "cmmd_5",        "keycount",
               "immediate",    "immediatestring", "cmmd_14",      "lineatonce",    "cmmd_11",       "readfile_0",
               "readfile_1",   "readfile_2",      "Command1",     "codefilename",  "blockswritten", "eofrecords",
               "programtime",  "highrompointers", "commentlines", "runwitherrors", "highromblocks", "dataerrors",
               "showprogress", "errorlist",       "portselect",   "cmmd_12",       "cmmd_19",       "cmmd_18",
               "Command2",     "txbufferbox",     "rxbufferbox",
           };
    // The counters, which take no input, are passed over.
    QTest::newRow("controller") << WindowKind::Controller
                                << QStringList{
                                       "openjob",       "cmmd_1",       "cmmd_2",       "cmmd_0",
                                       "cmmd_3",        "codefilename", "responsecode", "responsedecode",
                                       "runwitherrors", "showprogress", "errorlist",    "portselect",
                                       "cmmd_5",        "cmmd_6",       "cmmd_7",       "txbufferbox",
                                       "rxbufferbox",
                                   };
}

void TstOperatorWindows::tabMovesTopToBottom()
{
    QFETCH(WindowKind, window);
    QFETCH(QStringList, order);
    WindowDriver driver(window);
    QWidget& shown = driver.open();
    QCOMPARE(tabOrderFrom(&shown, driver.control(order.first())), order);
}

void TstOperatorWindows::everyControlCanBeFoundByAssistiveTechnology_data()
{
    addWindowColumn();
    QTest::addColumn<int>("atLeast");
    // twenty test buttons and the rest; none hidden from the sweep
    QTest::newRow("tester") << WindowKind::Tester << 45;
    // seven buttons, two check boxes, twelve boxes, the list, the port list, the bar
    QTest::newRow("controller") << WindowKind::Controller << 24;
}

void TstOperatorWindows::everyControlCanBeFoundByAssistiveTechnology()
{
    QFETCH(WindowKind, window);
    QFETCH(int, atLeast);
    WindowDriver driver(window);
    const AccessibilitySweep sweep = sweepControls(driver.open());
    QCOMPARE(sweep.faults, QStringList());
    QVERIFY2(sweep.controls >= atLeast, qPrintable(QString::number(sweep.controls)));
    for (const char* name : {"portselect", "errorlist", "codefilename", "runwitherrors"})
        QVERIFY2(!accessibleName(driver.control(QLatin1String(name))).isEmpty(), name);
}

void TstOperatorWindows::stopDuringTheTransfer_data()
{
    addWindowColumn();
    QTest::addColumn<RunButton>("button");
    QTest::addColumn<QStringList>("exchanges"); // frames before the file's lines
    QTest::newRow("tester, Write file") << WindowKind::Tester << RunButton::WriteFile << QStringList();
    QTest::newRow("tester, BL(Write)") << WindowKind::Tester << RunButton::BootWrite << QStringList{EraseFrame};
    QTest::newRow("controller, Boot Write")
        << WindowKind::Controller << RunButton::BootWrite << QStringList{EraseFrame};
}

void TstOperatorWindows::stopDuringTheTransfer()
{
    QFETCH(WindowKind, window);
    QFETCH(RunButton, button);
    QFETCH(QStringList, exchanges);
    constexpr int DataRecords = 300;
    WindowDriver driver(window);
    // A paced board (a few milliseconds an answer), so the run lasts long enough to press Stop.
    QVERIFY(driver.startBoard(QStringLiteral("boot"), {QStringLiteral("--latency-ms"), QStringLiteral("3")}));
    const QList<QByteArray> lines = programFile(DataRecords);
    QVERIFY(driver.openOnBoard({driver.writeFile(QStringLiteral("board.hex"), lines)}));
    const int beepsBefore = Beeper::count();
    qsizetype framesAtStop = 0;
    WhenThen stop([&] { return driver.loggedFrames().size() >= 40; },
                  [&] {
                      framesAtStop = driver.loggedFrames().size();
                      driver.press(RunButton::Stop);
                  });

    driver.press(button);

    QVERIFY(stop.done());
    QCOMPARE(driver.errorLines().value(0), QStringLiteral("01  -  User interrupt"));
    QCOMPARE(driver.text(QStringLiteral("dataerrors")), QStringLiteral("1"));
    QCOMPARE(driver.text(QStringLiteral("eofrecords")), QStringLiteral("0"));
    QVERIFY(driver.text(QStringLiteral("programtime")) != QStringLiteral("---"));
    QCOMPARE(Beeper::count(), beepsBefore + 1);
    QCOMPARE(driver.buttonStates(), driver.idleButtonStates());
    // The line in flight when Stop came is the last one sent, and every line before it went out
    // once, in order.
    const QStringList frames = driver.loggedFrames();
    QVERIFY2(frames.size() <= framesAtStop + 1, qPrintable(QString::number(frames.size())));
    QCOMPARE(frames, (exchanges + loggedFrames(lines)).mid(0, frames.size()));
    const int sent = driver.dataFramesLogged();
    QVERIFY2(sent > 0 && sent < DataRecords, qPrintable(QString::number(sent)));
    // Every data record sent was counted, except the one in flight when Stop came (the first
    // "$:" frame is the address record).
    const int unanswered = sent - 1 - driver.text(QStringLiteral("blockswritten")).toInt();
    QVERIFY2(unanswered == 0 || unanswered == 1, qPrintable(QString::number(unanswered)));
}

void TstOperatorWindows::boardUnpluggedDuringARun_data()
{
    addWindowColumn();
    QTest::addColumn<RunButton>("button");
    QTest::newRow("tester, BL(Write)") << WindowKind::Tester << RunButton::BootWrite;
    QTest::newRow("controller, Boot Write") << WindowKind::Controller << RunButton::BootWrite;
}

void TstOperatorWindows::boardUnpluggedDuringARun()
{
    QFETCH(WindowKind, window);
    QFETCH(RunButton, button);
    WindowDriver driver(window);
    // The 30th frame goes unanswered and the board goes while the run waits for that answer: the
    // receive side meets the loss. (Had the line been answered, the next send would race the
    // adapter's going and meet it first, as "ComWrite error"; tst_stationlink covers that path.)
    QVERIFY(driver.startBoard(QStringLiteral("boot"), {QStringLiteral("--silent-after"), QStringLiteral("29"),
                                                       QStringLiteral("--disconnect-after"), QStringLiteral("30")}));
    const QList<QByteArray> lines = programFile(120);
    QVERIFY(driver.openOnBoard({driver.writeFile(QStringLiteral("board.hex"), lines)}));
    // The operator takes a while to read the alert; the program time ends at the loss all the same.
    QStringList alertButtons;
    std::optional<Clock::time_point> alertShown;
    AlertAnswerer answerer({AlertAnswer::Ok}, [&](QDialog& alert) {
        alertShown = Clock::now();
        for (const QPushButton* shown : alert.findChildren<QPushButton*>())
            if (shown->isVisible())
                alertButtons << shown->text();
        QThread::msleep(300);
    });
    const auto clicked = Clock::now();

    driver.press(button);

    QTRY_COMPARE(answerer.seen().size(), 1);
    const SeenAlert alert = answerer.seen().first();
    QCOMPARE(alert.title, QStringLiteral("PortController error"));
    // Named as the operator knows the port, with one button: there is nothing to decide.
    QVERIFY2(alert.message.contains(QStringLiteral("COM5")), qPrintable(alert.message));
    QVERIFY2(!alert.message.contains(QStringLiteral("/dev/")), qPrintable(alert.message));
    QCOMPARE(alertButtons, QStringList{QStringLiteral("OK")});
    QCOMPARE(driver.errorLines().value(0), QStringLiteral("01  -  Port lost: COM5"));
    QCOMPARE(driver.text(QStringLiteral("verdict")), QStringLiteral("Failed: port lost"));
    QVERIFY(alertShown);
    QVERIFY2(driver.text(QStringLiteral("programtime")).toDouble() <=
                 std::chrono::duration<double>(*alertShown - clicked).count(),
             qPrintable(driver.text(QStringLiteral("programtime"))));
    QCOMPARE(driver.text(QStringLiteral("dataerrors")), QStringLiteral("1"));
    QCOMPARE(driver.control<QComboBox>(QStringLiteral("portselect"))->currentText(), QStringLiteral("Select"));
    QCOMPARE(driver.buttonStates(), driver.idleButtonStates());
    QTRY_VERIFY(!driver.board().isRunning()); // its log is complete
    QCOMPARE(driver.loggedFrames(), (QStringList{EraseFrame} + loggedFrames(lines)).mid(0, 30));
    QCoreApplication::processEvents();
    QCOMPARE(answerer.seen().size(), 1);
}

void TstOperatorWindows::appWriteOnABoardInItsBootloader_data()
{
    addWindowColumn();
    QTest::addColumn<bool>("writeFirst"); // a Boot Write left it there; else it started there
    QTest::newRow("tester, board started in its bootloader") << WindowKind::Tester << false;
    QTest::newRow("controller, after a Boot Write") << WindowKind::Controller << true;
}

// The board stays in its bootloader after a write: App Write on it skips the entry, erases and
// programs it, and says why beside the verdict; the controller's App Boot Entry on it passes. No
// message names a tester button.
void TstOperatorWindows::appWriteOnABoardInItsBootloader()
{
    QFETCH(WindowKind, window);
    QFETCH(bool, writeFirst);
    WindowDriver driver(window);
    QVERIFY(driver.startBoard(QStringLiteral("boot")));
    const QString first = driver.writeFile(QStringLiteral("first.hex"), hex::image(10));
    const QList<QByteArray> lines = programFile(12);
    const QString second = driver.writeFile(QStringLiteral("second.hex"), lines);
    QVERIFY(driver.openOnBoard(writeFirst ? QStringList{first, second} : QStringList{second}));
    auto* verdict = driver.control<VerdictLabel>(QStringLiteral("verdict"));
    if (writeFirst) {
        driver.press(RunButton::BootWrite);
        QCOMPARE(verdict->text(), QStringLiteral("Passed"));
    }
    const qsizetype framesBefore = driver.loggedFrames().size();

    driver.press(RunButton::AppWrite);

    QCOMPARE(driver.errorLines(), QStringList());
    QCOMPARE(verdict->verdict(), Verdict::Passed);
    QCOMPARE(verdict->plainText(), QStringLiteral("Passed\nalready in its bootloader: entry skipped"));
    QCOMPARE(driver.text(QStringLiteral("blockswritten")), QStringLiteral("12"));
    QCOMPARE(driver.text(QStringLiteral("codefilename")), QDir::toNativeSeparators(second));
    QTRY_COMPARE(driver.loggedFrames().mid(framesBefore), (QStringList{EntryFrame, EraseFrame} + loggedFrames(lines)));

    if (!WindowDriver::has(window, RunButton::AppBootEntry))
        return;
    driver.press(RunButton::AppBootEntry);

    QCOMPARE(verdict->verdict(), Verdict::Passed);
    QCOMPARE(verdict->plainText(), QStringLiteral("Passed\nin the bootloader already"));
    QVERIFY(!driver.text(QStringLiteral("errorlist")).contains(QStringLiteral("BL(Write)")));
}

QTEST_MAIN(TstOperatorWindows)
#include "tst_operatorwindows.moc"
