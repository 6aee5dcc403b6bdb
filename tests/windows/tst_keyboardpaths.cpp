// The windows driven from the keyboard alone: Enter on a focused button presses it, Escape stops
// the runs, a port chosen with the arrow keys and Enter stays chosen, and Tab passes over the
// counters that take no input.

#include "app/alertanswerer.h"
#include "gang/gangbench.h"
#include "serial/operatorstation.h"
#include "windows/controllerbench.h"

#include <QComboBox>
#include <QPushButton>
#include <QSignalSpy>

using namespace bl4410;

// Each test builds its own bench, so no board, window or port carries over from one test to the
// next. Keys go through QTest::keyClick to a named widget, and the outcome is read back from what
// the window shows, the station's port or the board's log. The controller tests wait inside the
// bench's click for a run to end, while the gang test waits for slotFinished signals.
class TstKeyboardPaths : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void enterPressesTheFocusedButton_data();
    void enterPressesTheFocusedButton();
    void escapeStopsTheControllerRun();
    void portChosenWithArrowsAndEnterStays();
    void tabPassesOverTheCounters();
    void gangFromTheKeyboard();
};

// Qt Test runs enterPressesTheFocusedButton once per row. The column's name and type must match
// its QFETCH(int, key), so the Qt::Key values are stored as int and cast back there.
void TstKeyboardPaths::enterPressesTheFocusedButton_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Enter on the keypad") << int(Qt::Key_Enter);
}

void TstKeyboardPaths::enterPressesTheFocusedButton()
{
    QFETCH(int, key);
    ControllerBench bench;
    QVERIFY(bench.startBoard(QStringLiteral("boot")));
    bench.chooseFiles({writeHexFileIn(bench.dirPath(), QStringLiteral("board.hex"), hex::image(10))});
    ControllerWindow& window = bench.open();
    QVERIFY(bench.choosePort(BenchPort));
    auto* bootWrite = bench.control<QPushButton>(QStringLiteral("cmmd_2"));
    window.activateWindow();
    bootWrite->setFocus();

    // Qt reports the keypad's Enter as Key_Enter with KeypadModifier and the main one as
    // Key_Return without it, so each row sends the pair a real keyboard would.
    QTest::keyClick(bootWrite, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);

    QCOMPARE(bench.choices().size(), 1);
    QCOMPARE(bench.text(QStringLiteral("verdict")), QStringLiteral("Passed"));
}

void TstKeyboardPaths::escapeStopsTheControllerRun()
{
    ControllerBench bench;
    // The added latency and the 300-line image keep the run going long enough for Escape to land
    // in its middle.
    QVERIFY(bench.startBoard(QStringLiteral("boot"), {QStringLiteral("--latency-ms"), QStringLiteral("3")}));
    bench.chooseFiles({writeHexFileIn(bench.dirPath(), QStringLiteral("board.hex"), hex::image(300))});
    ControllerWindow& window = bench.open();
    QVERIFY(bench.choosePort(BenchPort));
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Set up before the click, because the click returns only when the run is over. Escape goes to
    // the error list, not to a stop button, once 40 frames are logged.
    WhenThen escape([&] { return bench.loggedFrames().size() >= 40; },
                    [&] { QTest::keyClick(bench.control<QWidget>(QStringLiteral("errorlist")), Qt::Key_Escape); });

    bench.click(2);

    // Shows that the 40 frames were reached and Escape was really sent, so the verdict below comes
    // from the key.
    QVERIFY(escape.done());
    QCOMPARE(bench.text(QStringLiteral("verdict")), QStringLiteral("Stopped"));
    QVERIFY(bench.board().endAndReadLog().size() < 300);
}

// The arrow keys open the port they reach; Enter then keeps it (on "Select" it rescans).
void TstKeyboardPaths::portChosenWithArrowsAndEnterStays()
{
    ControllerBench bench;
    QVERIFY(bench.startBoard(QStringLiteral("boot")));
    ControllerWindow& window = bench.open();
    auto* list = bench.control<QComboBox>(QStringLiteral("portselect"));
    QCOMPARE(list->currentText(), QStringLiteral("Select"));
    list->setFocus();

    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);

    QCOMPARE(list->currentText(), BenchPort);
    // The list's text alone could be right with the port closed, so the station is asked as well.
    QVERIFY(window.station().isPortOpen());
    QCOMPARE(window.station().openPortName(), BenchPort);
}

void TstKeyboardPaths::tabPassesOverTheCounters()
{
    ControllerBench bench;
    ControllerWindow& window = bench.open();
    const QStringList order = tabOrderFrom(&window, bench.control<QWidget>(QStringLiteral("cmmd_1")));
    for (const char* counter : {"blockswritten", "highrompointers", "highromblocks", "eofrecords", "commentlines",
                                "dataerrors", "programtime"})
        QVERIFY2(!order.contains(QLatin1String(counter)), qPrintable(order.join(QLatin1Char(' '))));
    // These two guard the loop above, which an empty tab order would pass.
    QVERIFY(order.contains(QStringLiteral("runwitherrors")));
    QVERIFY(order.contains(QStringLiteral("cmmd_3")));
}

// Enter on a slot's Run and on Program all starts the runs; Escape stops every run.
void TstKeyboardPaths::gangFromTheKeyboard()
{
    GangBench bench;
    QVERIFY(bench.startBoards({QStringList{QStringLiteral("--latency-ms"), QStringLiteral("3")}}));
    const std::unique_ptr<GangWindow> window = bench.open(bench.writeFile(hex::image(300)));
    window->setSlotCount(1);
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    // Created before the first run and never cleared, so its count is 1 after the first run and 2
    // after the stopped one.
    QSignalSpy finished(window.get(), &GangWindow::slotFinished);
    auto* run = slotControl<QPushButton>(*window, 1, "button");

    run->setFocus();
    QTest::keyClick(run, Qt::Key_Return);
    // The key press returns while the run is still going, so this must be checked before waiting
    // for the finish.
    QVERIFY(window->isRunning(1));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
    QCOMPARE(window->stateText(1), QStringLiteral("Passed"));

    auto* programAll = window->findChild<QPushButton*>(QStringLiteral("programall"));
    programAll->setFocus();
    QTest::keyClick(programAll, Qt::Key_Return);
    QVERIFY(window->isRunning(1));
    QTest::keyClick(window.get(), Qt::Key_Escape);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 60000);
    QCOMPARE(window->stateText(1), QStringLiteral("Stopped"));
}

QTEST_MAIN(TstKeyboardPaths)
#include "tst_keyboardpaths.moc"
