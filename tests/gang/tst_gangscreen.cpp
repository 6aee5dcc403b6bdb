// The production window following the hardware and the screen: slot port lists that follow a
// board coming and going, auto mode started by a port appearing (the periodic look is off here),
// a board that went away and came back programmed as new, slots that scroll on a small screen,
// and the window's place and size kept per user, never off the screen.

#include "app/verdictlabel.h"
#include "gangbench.h"
#include "support/testfiles.h"

#include <cstdio>

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

using namespace bl4410;

namespace {

constexpr int RunLimit = 60000; // milliseconds
constexpr int LaterPort = 9;

QStringList offeredPorts(GangWindow& window, int slot)
{
    QStringList names;
    const auto* combo = slotControl<QComboBox>(window, slot, "port");
    for (int i = 0; i < combo->count(); ++i)
        names << combo->itemText(i);
    return names;
}

QRect availableArea()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// `widget` lies inside the part of `window` that is on the screen.
bool inSight(const QWidget& window, const QWidget* widget)
{
    const QRect shown = QRect(QPoint(), window.size());
    return shown.contains(QRect(widget->mapTo(&window, QPoint()), widget->size()));
}

// One slot on the later board's port, in auto mode, by default with no periodic look: only a port
// coming or going makes it look.
std::unique_ptr<GangWindow> autoModeWindow(GangBench& bench, const QList<QByteArray>& lines,
                                           int pollMs = 24 * 3600 * 1000)
{
    GangWindowOptions options = bench.options();
    options.autoPollMs = pollMs;
    auto window = std::make_unique<GangWindow>(options);
    window->loadFile(bench.writeFile(lines));
    window->setSlotCount(1);
    window->setSlotPort(1, QStringLiteral("COM%1").arg(LaterPort));
    window->show();
    window->findChild<QCheckBox*>(QStringLiteral("automode"))->setChecked(true);
    return window;
}

} // namespace

class TestGangScreen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void slotListsFollowABoardComingAndGoing();
    void autoModeProgramsEachBoardThatComesBack_data();
    void autoModeProgramsEachBoardThatComesBack();
    void boardLostMidRunStaysFailed();
    void swapNoWatcherSawIsANewBoard();
    void readerOnThePortIsWaitedFor();
    void secondWindowNeverProgramsAWatchedPort();
    void controlsStayInSightOnASmallScreen();
    void placeAndSizeAreKeptWithinTheScreen();
};

void TestGangScreen::slotListsFollowABoardComingAndGoing()
{
    GangBench bench;
    SimulatorProcess& board = bench.laterBoard(LaterPort);
    auto window = bench.open(bench.writeFile(hex::image(4)));
    QCOMPARE(offeredPorts(*window, 1), QStringList{QString()});

    QVERIFY(board.start());
    QTRY_COMPARE(offeredPorts(*window, 1), (QStringList{QString(), QStringLiteral("COM9")}));
    board.stop();
    QTRY_COMPARE(offeredPorts(*window, 1), QStringList{QString()});
    // Back again, and taken by another slot: one port is never offered in two slots.
    QVERIFY(board.start());
    QTRY_COMPARE(offeredPorts(*window, 1), (QStringList{QString(), QStringLiteral("COM9")}));
    window->setSlotPort(2, QStringLiteral("COM9"));
    QCOMPARE(offeredPorts(*window, 1), QStringList{QString()});
    QCOMPARE(window->slotPort(2), QStringLiteral("COM9"));
}

// A board that comes back is programmed as new: one taken out while the window watched (it sees
// the port go), and one taken out and the next plugged in before the window saw either (the
// port's name never left the list, but the device behind it is another).
void TestGangScreen::autoModeProgramsEachBoardThatComesBack_data()
{
    QTest::addColumn<bool>("seenGoing");
    QTest::newRow("unplugged, then plugged in") << true;
    QTest::newRow("swapped at once") << false;
}

void TestGangScreen::autoModeProgramsEachBoardThatComesBack()
{
    QFETCH(bool, seenGoing);
    GangBench bench;
    SimulatorProcess& board = bench.laterBoard(LaterPort);
    const QList<QByteArray> lines = hex::image(24);
    auto window = autoModeWindow(bench, lines);
    QTRY_COMPARE_WITH_TIMEOUT(window->stateText(1), QStringLiteral("waiting for a board"), RunLimit);

    QSignalSpy finished(window.get(), &GangWindow::slotFinished);
    QVERIFY(board.start());
    for (int plug = 1; plug <= 2; ++plug) {
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), plug, RunLimit);
        QCOMPARE(window->stateText(1), QStringLiteral("Passed"));
        board.stop();
        QVERIFY(imageEquals(board.imagePath(), lines));
        QFile::remove(board.imagePath()); // the next plug must write it anew
        if (plug == 2)
            break;
        // Swapped: no event is handled between the one board going and the next coming.
        if (seenGoing)
            QTRY_COMPARE_WITH_TIMEOUT(window->stateText(1), QStringLiteral("waiting for a board"), RunLimit);
        QVERIFY(board.start());
    }
    QTRY_COMPARE_WITH_TIMEOUT(window->stateText(1), QStringLiteral("waiting for a board"), RunLimit);
}

// A board unplugged mid-run in auto mode: its slot keeps the failure in red after the board has
// gone, with the loss in its error list, instead of going back to waiting.
void TestGangScreen::boardLostMidRunStaysFailed()
{
    GangBench bench;
    SimulatorProcess& board = bench.laterBoard(LaterPort);
    board.addArguments({QStringLiteral("--disconnect-after"), QStringLiteral("20")});
    // Looks every 0.1 s: the board that went is seen gone however its port goes.
    auto window = autoModeWindow(bench, hex::image(100), 100);
    QTRY_COMPARE_WITH_TIMEOUT(window->stateText(1), QStringLiteral("waiting for a board"), RunLimit);
    QSignalSpy finished(window.get(), &GangWindow::slotFinished);
    QSignalSpy looked(window.get(), &GangWindow::boardLooked);

    QVERIFY(board.start());
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, RunLimit);
    const QString lost = QStringLiteral("Failed: port lost \u2014 the board is half programmed");
    QCOMPARE(window->stateText(1).section(QLatin1Char('\n'), 0, 0), lost);
    // Auto mode has looked at the port since and found no board there.
    looked.clear();
    QTRY_VERIFY_WITH_TIMEOUT(
        std::any_of(looked.begin(), looked.end(), [](const QList<QVariant>& look) { return !look.at(1).toBool(); }),
        RunLimit);
    QCOMPARE(window->stateText(1).section(QLatin1Char('\n'), 0, 0), lost);
    QCOMPARE(slotControl<VerdictLabel>(*window, 1, "state")->verdict(), Verdict::Failed);
    QVERIFY(window->lastResult(1)->errorList.contains(QStringLiteral("01  -  Port lost: COM9")));
    QCOMPARE(window->tally().failed, 1);
}

// Boards swapped behind the port's name where no watcher sees it: COM9 is a link in a folder of
// its own, leading through a second link (in a folder no one watches) to the board. Each swap
// turns only the second link, at once, so the port never goes and the folder never changes; only
// the device behind the name tells the boards apart. Each board is programmed once per plug.
void TestGangScreen::swapNoWatcherSawIsANewBoard()
{
    GangBench bench;
    const QList<QByteArray> lines = hex::image(16);
    SimulatorProcess first({QStringLiteral("--start"), QStringLiteral("app")});
    SimulatorProcess second({QStringLiteral("--start"), QStringLiteral("app")});
    QVERIFY(first.start());
    QVERIFY(second.start());
    const QDir dir(bench.dir());
    QVERIFY(dir.mkpath(QStringLiteral("ports")) && dir.mkpath(QStringLiteral("hidden")));
    const QString hidden = dir.filePath(QStringLiteral("hidden/current"));
    const QString port = dir.filePath(QStringLiteral("ports/COM9"));
    QVERIFY(QFile::link(hidden, port));
    const auto plug = [&](const SimulatorProcess& board) {
        const QString next = hidden + QStringLiteral(".next");
        QFile::remove(next);
        return QFile::link(board.linkPath(), next) &&
               ::rename(QFile::encodeName(next).constData(), QFile::encodeName(hidden).constData()) == 0;
    };

    GangWindowOptions options = bench.options();
    options.config->portMap.insert(LaterPort, port);
    GangWindow window(options);
    window.loadFile(bench.writeFile(lines));
    window.setSlotCount(1);
    window.setSlotPort(1, QStringLiteral("COM%1").arg(LaterPort));
    window.show();
    QSignalSpy finished(&window, &GangWindow::slotFinished);
    QSignalSpy looked(&window, &GangWindow::boardLooked);
    window.findChild<QCheckBox*>(QStringLiteral("automode"))->setChecked(true);
    QTRY_COMPARE_WITH_TIMEOUT(window.stateText(1), QStringLiteral("waiting for a board"), RunLimit);

    const SimulatorProcess* boards[] = {&first, &second, &first};
    for (int plugged = 1; plugged <= 3; ++plugged) {
        const SimulatorProcess& board = *boards[plugged - 1];
        QFile::remove(board.imagePath());
        QVERIFY(plug(board));
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), plugged, RunLimit);
        // The first board comes back in its bootloader: the verdict's line below says the entry was
        // skipped.
        QVERIFY2(window.stateText(1).startsWith(QLatin1String("Passed")), qPrintable(window.stateText(1)));
        QVERIFY(imageEquals(board.imagePath(), lines));
    }
    // Left in place, the last board is not programmed again.
    const qsizetype looks = looked.size();
    QTRY_VERIFY_WITH_TIMEOUT(looked.size() >= looks + 3, RunLimit);
    QCOMPARE(finished.size(), 3);
    QVERIFY2(window.stateText(1).startsWith(QLatin1String("Passed")), qPrintable(window.stateText(1)));
}

// A program reading the port (a terminal, a logger) takes the board's answers: the slot says who
// holds the port and waits, keeping its verdict, and the board is not taken for gone and erased
// again when the reader lets go.
void TestGangScreen::readerOnThePortIsWaitedFor()
{
    GangBench bench;
    SimulatorProcess& board = bench.laterBoard(LaterPort);
    const QList<QByteArray> lines = hex::image(8);
    GangWindowOptions options = bench.options();
    auto window = std::make_unique<GangWindow>(options);
    window->loadFile(bench.writeFile(lines));
    window->setSlotCount(1);
    window->setSlotPort(1, QStringLiteral("COM%1").arg(LaterPort));
    window->show();
    QSignalSpy finished(window.get(), &GangWindow::slotFinished);
    QSignalSpy looked(window.get(), &GangWindow::boardLooked);
    window->findChild<QCheckBox*>(QStringLiteral("automode"))->setChecked(true);
    QTRY_COMPARE_WITH_TIMEOUT(window->stateText(1), QStringLiteral("waiting for a board"), RunLimit);
    QVERIFY(board.start());
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, RunLimit);
    QCOMPARE(window->stateText(1), QStringLiteral("Passed"));

    QProcess reader;
    // tail -f keeps reading after an end of file (a terminal in canonical mode gives one on ^D).
    reader.start(QStringLiteral("tail"), {QStringLiteral("-f"), board.devicePath()});
    QVERIFY(reader.waitForStarted());
    QTRY_COMPARE_WITH_TIMEOUT(window->stateText(1),
                              QStringLiteral("COM%1 is in use by tail (%2)").arg(LaterPort).arg(reader.processId()),
                              RunLimit);
    const qsizetype looksHeld = looked.size();
    QTRY_VERIFY_WITH_TIMEOUT(looked.size() >= looksHeld + 4, RunLimit);
    reader.kill();
    QVERIFY(reader.waitForFinished());
    QTRY_COMPARE_WITH_TIMEOUT(window->stateText(1), QStringLiteral("Passed"), RunLimit);
    const qsizetype looksFree = looked.size();
    QTRY_VERIFY_WITH_TIMEOUT(looked.size() >= looksFree + 4, RunLimit);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(window->stateText(1), QStringLiteral("Passed"));
}

// Two production windows in auto mode on one port: the first watching it holds the port's lock,
// the second says who holds it and never programs the board.
void TestGangScreen::secondWindowNeverProgramsAWatchedPort()
{
    GangBench bench;
    SimulatorProcess& board = bench.laterBoard(LaterPort);
    board.addArguments({QStringLiteral("--log"), QDir(bench.dir()).filePath(QStringLiteral("frames.log"))});
    const QString file = bench.writeFile(hex::image(8));
    std::unique_ptr<GangWindow> windows[2];
    std::unique_ptr<QSignalSpy> finished[2];
    for (int i = 0; i < 2; ++i) {
        GangWindowOptions options = bench.options();
        options.settingsPath = QDir(bench.dir()).filePath(QStringLiteral("gang-%1.ini").arg(i));
        windows[i] = std::make_unique<GangWindow>(options);
        windows[i]->loadFile(file);
        windows[i]->setSlotCount(1);
        windows[i]->setSlotPort(1, QStringLiteral("COM%1").arg(LaterPort));
        windows[i]->show();
        finished[i] = std::make_unique<QSignalSpy>(windows[i].get(), &GangWindow::slotFinished);
        windows[i]->findChild<QCheckBox*>(QStringLiteral("automode"))->setChecked(true);
    }
    const QString held = QStringLiteral("COM%1 is in use by %2 (%3)")
                             .arg(LaterPort)
                             .arg(QFileInfo(QCoreApplication::applicationFilePath()).fileName().left(15))
                             .arg(QCoreApplication::applicationPid());
    QTRY_COMPARE_WITH_TIMEOUT(windows[1]->stateText(1), held, RunLimit);
    QSignalSpy looked(windows[0].get(), &GangWindow::boardLooked);
    QVERIFY(board.start());
    QTRY_COMPARE_WITH_TIMEOUT(finished[0]->size(), 1, RunLimit);
    QCOMPARE(windows[0]->stateText(1), QStringLiteral("Passed"));
    const qsizetype looks = looked.size();
    QTRY_VERIFY_WITH_TIMEOUT(looked.size() >= looks + 4, RunLimit);
    QCOMPARE(finished[1]->size(), 0);
    QCOMPARE(windows[1]->stateText(1), held);
    // Auto mode off in the first window lets the port go: the second takes it, and leaves the
    // board it finds there alone.
    windows[0]->findChild<QCheckBox*>(QStringLiteral("automode"))->setChecked(false);
    QTRY_COMPARE_WITH_TIMEOUT(windows[1]->stateText(1), QStringLiteral("waiting for a board"), RunLimit);
    board.stop();
    const QString frames =
        QString::fromLatin1(testfiles::readFile(QDir(bench.dir()).filePath(QStringLiteral("frames.log"))));
    QCOMPARE(frames.count(QLatin1String("$E[cr]")), 1);
}

// The offscreen screen (800 x 600) is smaller than sixteen slots: the window fits it, the file and
// run controls stay in sight, and the last slot's controls are reached by scrolling.
void TestGangScreen::controlsStayInSightOnASmallScreen()
{
    GangBench bench;
    auto window = bench.open(bench.writeFile(hex::image(4)));
    window->setSlotCount(GangWindow::MaxSlots);
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    const QRect area = availableArea();
    QTRY_VERIFY2(area.contains(window->frameGeometry()),
                 qPrintable(QStringLiteral("%1x%2 at %3,%4 in %5x%6; minimum %7x%8")
                                .arg(window->frameGeometry().width())
                                .arg(window->frameGeometry().height())
                                .arg(window->frameGeometry().x())
                                .arg(window->frameGeometry().y())
                                .arg(area.width())
                                .arg(area.height())
                                .arg(window->minimumSize().width())
                                .arg(window->minimumSize().height())));
    for (const char* name : {"choosefile", "runkind", "slotcount", "automode", "rescan", "programall", "stopall"})
        QVERIFY2(inSight(*window, window->findChild<QWidget*>(QLatin1String(name))), name);

    auto* scroll = window->findChild<QScrollArea*>(QStringLiteral("slots"));
    QVERIFY(scroll);
    auto* last = slotControl<QPushButton>(*window, GangWindow::MaxSlots, "button");
    scroll->ensureWidgetVisible(last);
    const QRect viewport(scroll->viewport()->mapTo(window.get(), QPoint()), scroll->viewport()->size());
    QVERIFY(viewport.contains(QRect(last->mapTo(window.get(), QPoint()), last->size())));

    // Resizable down to what still shows every control of the file and run rows.
    QVERIFY(area.size().expandedTo(window->minimumSize()) == area.size());
    window->resize(window->minimumSize());
    QTRY_COMPARE(window->size(), window->minimumSize());
    for (const char* name : {"choosefile", "runkind", "slotcount", "automode", "rescan", "programall", "stopall"})
        QVERIFY2(inSight(*window, window->findChild<QWidget*>(QLatin1String(name))), name);
}

void TestGangScreen::placeAndSizeAreKeptWithinTheScreen()
{
    GangBench bench;
    const QRect area = availableArea();
    QPoint frameAt;
    QSize size;
    {
        auto window = bench.open(bench.writeFile(hex::image(4)));
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        size = window->minimumSize() + QSize(3, 40);
        window->setGeometry(QRect(area.topLeft() + QPoint(20, 10), size));
        QTRY_COMPARE(window->size(), size);
        frameAt = window->frameGeometry().topLeft();
        window->close();
    }
    {
        GangWindow window(bench.options());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.frameGeometry().topLeft(), frameAt);
        QCOMPARE(window.size(), size);
    }
    // A place on a screen that has gone, and a size larger than the screen there is now.
    QSettings places(bench.options().placesPath, QSettings::IniFormat);
    places.setValue(QStringLiteral("gangwindow/position"), QPoint(4000, 3000));
    places.setValue(QStringLiteral("gangwindow/size"), QSize(5000, 4000));
    places.sync();
    GangWindow window(bench.options());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The border the window system adds is known only once shown: the size is cut to the area and
    // the window's corner is on it (the border may then reach past the edge by its own width).
    QVERIFY(area.contains(window.frameGeometry().topLeft()));
    QVERIFY(window.width() <= area.width() && window.height() <= area.height());
}

QTEST_MAIN(TestGangScreen)
#include "tst_gangscreen.moc"
