// The controller window's life from the tester's "BL4410" button: opened over the tester with its
// own scan, both windows working at once on their own boards, the remembered directory handed
// over and taken back, a second press, a fresh window each time with its port freed on close, and
// closing a window while a controller run waits. Two simulated boards: A on COM5, B on COM6.

#include "app/alertanswerer.h"
#include "app/beeper.h"
#include "serial/operatorstation.h"
#include "windows/controllerbench.h"

#include <QApplication>
#include <QComboBox>
#include <QSerialPort>

using namespace bl4410;

namespace {

// Drives a tester window and the controller window it opens against two simulated boards. A test
// builds a Bench, starts the boards it needs before the tester opens, since the tester's port map
// is made at that moment, and does its controller steps inside withControllerOpen. There it clicks
// real buttons, while a WhenThen set up beforehand acts in the middle of a scan or a run that has
// not returned yet. Results come from the windows' boxes, their stations, the boards' frame logs
// and the file choices the Bench collects. What must hold once the controller is gone, such as a
// freed port, is checked after withControllerOpen returns.
const QString SecondPort = QStringLiteral("COM6");
// The key of board B in the port map. It has to agree with the name in SecondPort, by which the
// tests choose the entry.
constexpr int SecondPortNumber = 6;
// Ends in the text of BenchGuard, which goes into both windows' configuration and to the boards at
// their start. If BenchGuard changes, this text must change with it.
const QString EntryFrame = QStringLiteral("$00FF1F2E[cr]");
const QString EraseFrame = QStringLiteral("$E[cr]");

// A tester window over board A whose "BL4410" opens the real controller window, both configured
// with board A on COM5 and board B on COM6. Files are chosen from lists; none left cancels.
struct Bench {
    TesterBench tester; // board A, the tester's settings file and temporary directory
    // Only the board, its log and its scratch directory are used from this one. No window is
    // opened on it, so its own COM5 mapping plays no part.
    TesterBench second; // board B
    // Empty until startSecond() succeeds. While it is empty, config() leaves COM6 as the tester's
    // isolated map has it.
    QString secondLink;
    // Used up from the front, one path per file dialog, so a test lists the files in the order in
    // which its clicks ask for them.
    QStringList testerFiles;
    QStringList controllerFiles;
    // Holds each request the tester's dialog got, the cancelled ones too. The size therefore
    // counts the dialogs, and an entry shows the directory its dialog was to start in.
    QList<FileChoice> testerChoices;
    QList<FileChoice> controllerChoices;

    [[nodiscard]] AppConfig config() const
    {
        // Starting from the tester's own options keeps the guard and the isolated port map. The
        // dereference is valid because TesterBench::options() sets a configuration on each call.
        AppConfig config = *tester.options().config;
        // QMap::insert replaces a value already held for the key, so board B's link takes the
        // place of the isolated path.
        if (!secondLink.isEmpty())
            config.portMap.insert(SecondPortNumber, secondLink);
        return config;
    }

    [[nodiscard]] bool startSecond(const QString& mode, const QStringList& more = {})
    {
        // On failure secondLink stays as it was, so COM6 is not mapped to a board that did not
        // start.
        if (!second.startBoard(mode, more))
            return false;
        // startBoard() keeps the link only for the second bench's COM5. It is copied here so that
        // config() can offer the same board as COM6.
        secondLink = second.board().linkPath();
        return true;
    }

    // The returned function holds references to both lists, not copies. Files added after the
    // window has opened are therefore still found, and the lists must stay in place for as long as
    // a window may ask.
    static FileChooser chooser(QStringList& files, QList<FileChoice>& choices)
    {
        return [&files, &choices](const FileChoice& choice) -> std::optional<QString> {
            // Noted before the answer is worked out, so a cancelled dialog is counted as well.
            choices << choice;
            // The check for an empty list has to come first, because takeFirst() needs an element.
            // With one file listed, the first dialog gets it and the second is cancelled.
            const QString path = files.isEmpty() ? QString() : files.takeFirst();
            return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
        };
    }

    TesterWindow& open()
    {
        TesterWindowOptions options = tester.options();
        // Replaces the bench's configuration, which knows only board A, with the one that has COM6
        // too.
        options.config = config();
        options.fileChooser = chooser(testerFiles, testerChoices);
        // Called when the tester opens its controller, so config() is worked out then and not
        // here. It captures this, so the Bench must not move while the window lives.
        options.showController = [this](QWidget* window, const QString& directory) {
            ControllerWindowOptions controller;
            controller.config = config();
            // The controller shares the tester's file of window places, which keeps it inside the
            // temporary directory.
            controller.placesPath = tester.placesPath();
            controller.fileChooser = chooser(controllerFiles, controllerChoices);
            return ShowController(window, directory, controller);
        };
        TesterWindow& window = tester.open(options);
        (void)QTest::qWaitForWindowExposed(&window);
        return window;
    }

    TesterWindow& window() { return tester.window(); }
    // The tester's remembered directory, as its settings file starts it.
    [[nodiscard]] bool rememberDirectory(const QString& directory) const
    {
        // Call this before open(): the tests expect the station to have the directory as soon as
        // the window is there. The line ends are written out as bytes, because the file is opened
        // without text translation.
        QFile settings(tester.settingsPath());
        return settings.open(QIODevice::WriteOnly) && settings.write(directory.toLocal8Bit() + "\r\n\r\n") > 0;
    }
    [[nodiscard]] QString directory(const QString& name) const
    {
        const QString path = QDir(tester.dirPath()).filePath(name);
        // mkpath also succeeds when the directory exists, so a name may be asked for twice. The
        // path has forward slashes, which is why tests compare a directory taken from a chosen
        // file through toNativeSeparators.
        QDir().mkpath(path);
        return path;
    }
};

int visibleControllerWindows()
{
    int count = 0;
    for (QWidget* window : QApplication::topLevelWidgets())
        count += window->objectName() == QLatin1String("BL4410Form") && window->isVisible() ? 1 : 0;
    return count;
}

QStringList listEntries(QWidget& window)
{
    auto* list = window.findChild<QComboBox*>(QStringLiteral("portselect"));
    QStringList entries;
    for (int i = 0; i < list->count(); ++i)
        entries << list->itemText(i);
    return entries;
}

// A click that starts a run returns only when the run is over. Anything that must happen during
// the run has to be armed before this call.
void click(QWidget& window, const QString& name)
{
    QTest::mouseClick(window.findChild<QAbstractButton*>(name), Qt::LeftButton);
}

// The port is free again: another owner can open it.
bool portIsFree(const QString& device)
{
    QSerialPort port;
    port.setPortName(device);
    // QSerialPort opens a port for exclusive access, so this fails while a window still holds the
    // device. The port is closed again at once so that the probe does not become the holder.
    const bool opened = port.open(QIODevice::ReadWrite);
    port.close();
    return opened;
}

} // namespace

// Qt Test runs the slots in the order they are declared, and the position of the last one depends
// on that. Each test makes its own Bench, so boards, settings and windows do not carry over.
class TstControllerLifecycle : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void bl4410OpensControllerOverTheTesterWithItsOwnScan();
    void bothWindowsProgramTheirOwnBoardsOneAfterTheOther();
    void directoryHandedOverAndTakenBack();
    void secondPressBringsNoSecondWindow();
    void reopenedControllerIsFreshAndItsPortWasFreed();
    void closingTheControllerDuringARunEndsIt_data();
    void closingTheControllerDuringARunEndsIt();
    // Last: the tester's close ends the application's event loops for the rest of the process.
    void closingTheTesterDuringAControllerRunEndsItWithoutHandingBack();
};

void TstControllerLifecycle::bl4410OpensControllerOverTheTesterWithItsOwnScan()
{
    Bench bench;
    QVERIFY(bench.tester.startBoard(QStringLiteral("app")));
    QVERIFY(bench.startSecond(QStringLiteral("app")));
    TesterWindow& tester = bench.open();
    // Away from where the window first appeared, so that matching corners below mean the
    // controller took the tester's place.
    tester.move(70, 40);
    // The tester must hold COM5 before the controller opens, or the controller's scan would find
    // it free and list it.
    QVERIFY(bench.tester.choosePort(BenchPort));
    QPoint scanAt;
    // No list can have this count, so a watch that never fired cannot pass for the expected 0.
    int entriesWhileScanning = -1;
    // Armed before the controller opens, because the scan is over by the time the steps below run.
    // The pointer is tested first, as there is no controller window until the button is pressed.
    WhenThen watchScan([] { return OpenControllerWindow() && isScanning(*OpenControllerWindow()); },
                       [&] {
                           scanAt = OpenControllerWindow()->findChild<QWidget*>(QStringLiteral("portscanform"))->pos();
                           entriesWhileScanning =
                               OpenControllerWindow()->findChild<QComboBox*>(QStringLiteral("portselect"))->count();
                       });
    // A QPointer turns null when its object is destroyed, which lets the test check for that after
    // the close.
    QPointer<ControllerWindow> opened;

    withControllerOpen(tester, [&](ControllerWindow& controller) {
        opened = &controller;
        QCOMPARE(controller.frameGeometry().topLeft(), tester.frameGeometry().topLeft());
        QCOMPARE(scanAt, controller.frameGeometry().topLeft());
        QCOMPARE(entriesWhileScanning, 0);
        // COM5 is held by the tester, so the controller's own scan cannot list it. (The machine's
        // own serial ports may be listed too.)
        const QStringList entries = listEntries(controller);
        // value(0) gives an empty string for an empty list, so a missing entry fails the
        // comparison instead of tripping an assertion.
        QCOMPARE(entries.value(0), QStringLiteral("Select"));
        QVERIFY(entries.contains(SecondPort));
        QVERIFY(!entries.contains(BenchPort));
        QCOMPARE(controller.findChild<QComboBox*>(QStringLiteral("portselect"))->currentIndex(), 0);
        QCOMPARE(boxText(controller, QStringLiteral("blockswritten")), QStringLiteral("0"));
        QVERIFY(!controller.station().isPortOpen());
        QVERIFY(!QApplication::activeModalWidget());

        // The tester stays usable while the controller is open.
        click(tester, QStringLiteral("cmmd_12"));
        // The board is another process that writes its log in its own time, so the comparison is
        // retried. Equality with the whole log also shows that choosing the port sent no frame.
        QTRY_COMPARE(bench.tester.loggedFrames(), QStringList{QStringLiteral("$0000[cr]")});
        QTRY_COMPARE(bench.tester.text(QStringLiteral("rxbufferbox")), QStringLiteral("!0000BL4410-SIM[cr]"));
        // Neither the controller's scan nor the tester's button sent anything to board B.
        QCOMPARE(bench.second.loggedFrames(), QStringList());
    });

    QVERIFY(watchScan.done());
    QVERIFY(!opened); // destroyed once closed
    QCOMPARE(visibleControllerWindows(), 0);
}

void TstControllerLifecycle::bothWindowsProgramTheirOwnBoardsOneAfterTheOther()
{
    Bench bench;
    QVERIFY(bench.tester.startBoard(QStringLiteral("app")));
    QVERIFY(bench.startSecond(QStringLiteral("app")));
    // The two files differ in length, 30 lines against 50, so a counter or log that belongs to the
    // other window cannot match by chance.
    const QList<QByteArray> fileA = hex::image(30);
    const QList<QByteArray> fileB = hex::image(50, 0x1000);
    bench.testerFiles << writeHexFileIn(bench.directory(QStringLiteral("a")), QStringLiteral("a.hex"), fileA);
    bench.controllerFiles << writeHexFileIn(bench.directory(QStringLiteral("b")), QStringLiteral("b.hex"), fileB);
    TesterWindow& tester = bench.open();
    QVERIFY(bench.tester.choosePort(BenchPort));

    withControllerOpen(tester, [&](ControllerWindow& controller) {
        QVERIFY(choosePortIn(controller, SecondPort));

        click(tester, QStringLiteral("readfile_1"));
        QCOMPARE(bench.tester.text(QStringLiteral("eofrecords")), QStringLiteral("1"));
        // The tester's run is already over here, and the controller's counter has not moved: the
        // windows do not share their counts.
        QCOMPARE(boxText(controller, QStringLiteral("eofrecords")), QStringLiteral("0"));
        click(controller, QStringLiteral("cmmd_1"));

        QCOMPARE(boxText(controller, QStringLiteral("blockswritten")), QStringLiteral("50"));
        QCOMPARE(boxText(controller, QStringLiteral("eofrecords")), QStringLiteral("1"));
        QCOMPARE(boxText(controller, QStringLiteral("dataerrors")), QStringLiteral("0"));
        QCOMPARE(bench.tester.text(QStringLiteral("blockswritten")), QStringLiteral("30"));
        QCOMPARE(bench.tester.text(QStringLiteral("txbufferbox")), loggedFrame(hex::EndOfFile));
    });

    // The whole logs are compared, so a single frame that strayed to the other board would fail
    // one of these two checks.
    QTRY_COMPARE(bench.tester.loggedFrames(), QStringList({EntryFrame, EraseFrame}) + loggedFrames(fileA));
    QTRY_COMPARE(bench.second.loggedFrames(), QStringList({EntryFrame, EraseFrame}) + loggedFrames(fileB));
    QString difference = imageDifference(bench.tester.board().imagePath(), fileA);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    difference = imageDifference(bench.second.board().imagePath(), fileB);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    // Checked again now that the controller is closed: its end must not reset or overwrite the
    // tester's counts.
    QCOMPARE(bench.tester.text(QStringLiteral("blockswritten")), QStringLiteral("30"));
}

void TstControllerLifecycle::directoryHandedOverAndTakenBack()
{
    Bench bench;
    QVERIFY(bench.startSecond(QStringLiteral("boot")));
    const QString testerDir = bench.directory(QStringLiteral("tester dir"));
    const QString controllerDir = bench.directory(QStringLiteral("controller dir"));
    QVERIFY(bench.rememberDirectory(testerDir));
    bench.controllerFiles << writeHexFileIn(controllerDir, QStringLiteral("board.hex"), hex::image(3));
    TesterWindow& tester = bench.open();
    QCOMPARE(tester.station().hexDirectory(), testerDir);

    withControllerOpen(tester, [&](ControllerWindow& controller) {
        QVERIFY(choosePortIn(controller, SecondPort));
        click(controller, QStringLiteral("cmmd_2"));
        QCOMPARE(boxText(controller, QStringLiteral("eofrecords")), QStringLiteral("1"));
        QCOMPARE(tester.station().hexDirectory(), testerDir); // not before the controller has closed
    });

    QCOMPARE(bench.controllerChoices.size(), 1);
    QCOMPARE(bench.controllerChoices[0].directory, testerDir);
    // The tester now has the directory of the file the controller programmed, in the platform's
    // own separators. The remembered one above came back just as it was written.
    QCOMPARE(tester.station().hexDirectory(), QDir::toNativeSeparators(controllerDir));
    // The tester's next dialog starts there, and so does the next controller's.
    click(tester, QStringLiteral("readfile_0"));
    // The tester has no files listed, so this dialog was cancelled. It still shows where it would
    // have started, and it leaves the directory as it was.
    QCOMPARE(bench.testerChoices.size(), 1);
    QCOMPARE(bench.testerChoices[0].directory, QDir::toNativeSeparators(controllerDir));
    withControllerOpen(tester, [&](ControllerWindow& controller) {
        QVERIFY(choosePortIn(controller, SecondPort));
        click(controller, QStringLiteral("cmmd_2")); // cancelled: nothing changes
    });
    // The only listed file went to the first run, so the second dialog was cancelled. The count of
    // 2 proves that it was asked for all the same.
    QCOMPARE(bench.controllerChoices.size(), 2);
    QCOMPARE(bench.controllerChoices[1].directory, QDir::toNativeSeparators(controllerDir));
    QCOMPARE(tester.station().hexDirectory(), QDir::toNativeSeparators(controllerDir));
}

void TstControllerLifecycle::secondPressBringsNoSecondWindow()
{
    Bench bench;
    QVERIFY(bench.startSecond(QStringLiteral("boot")));
    const QString controllerDir = bench.directory(QStringLiteral("line 7"));
    bench.controllerFiles << writeHexFileIn(controllerDir, QStringLiteral("board.hex"), hex::image(3));
    TesterWindow& tester = bench.open();

    withControllerOpen(tester, [&](ControllerWindow& controller) {
        QVERIFY(choosePortIn(controller, SecondPort));
        click(controller, QStringLiteral("cmmd_2"));
        QCOMPARE(boxText(controller, QStringLiteral("eofrecords")), QStringLiteral("1"));

        click(tester, QStringLiteral("Command2")); // returns at once

        QCOMPARE(OpenControllerWindow(), &controller);
        QCOMPARE(visibleControllerWindows(), 1);
        // The second press hands the directory over while the controller is still open. Without
        // such a press the tester gets it only after the close, as directoryHandedOverAndTakenBack
        // checks.
        QCOMPARE(tester.station().hexDirectory(), QDir::toNativeSeparators(controllerDir));
        QVERIFY(controller.station().isPortOpen()); // no new scan
        QCOMPARE(boxText(controller, QStringLiteral("eofrecords")), QStringLiteral("1"));
    });

    QCOMPARE(visibleControllerWindows(), 0);
    // One dialog in all, the one for the run: the second press asked for no file.
    QCOMPARE(bench.controllerChoices.size(), 1);
}

void TstControllerLifecycle::reopenedControllerIsFreshAndItsPortWasFreed()
{
    Bench bench;
    QVERIFY(bench.startSecond(QStringLiteral("boot")));
    QList<QByteArray> lines = hex::image(4);
    // The checksum is right, since 00+00+00+07+F9 is 100 in hex and its low byte is 0. Only the
    // record type is left as a ground for rejecting the line.
    lines.insert(2, QByteArray(":00000007F9")); // a record type the board rejects
    bench.controllerFiles << writeHexFileIn(bench.directory(QStringLiteral("hex")), QStringLiteral("board.hex"), lines);
    TesterWindow& tester = bench.open();
    QPointer<ControllerWindow> first;
    // Has to exist before the run starts, because the click does not return while an alert waits
    // for its answer.
    AlertAnswerer programAnyway({AlertAnswer::Ok});

    withControllerOpen(tester, [&](ControllerWindow& controller) {
        first = &controller;
        QVERIFY(choosePortIn(controller, SecondPort));
        // Shows that the probe does see a held port. Without this, finding it free after the close
        // would prove little.
        QVERIFY(!portIsFree(bench.second.board().devicePath()));
        click(controller, QStringLiteral("cmmd_2"));
        QCOMPARE(boxText(controller, QStringLiteral("dataerrors")), QStringLiteral("1"));
        QVERIFY(!boxText(controller, QStringLiteral("errorlist")).isEmpty());
    });

    QVERIFY(!first);
    QVERIFY(portIsFree(bench.second.board().devicePath()));
    withControllerOpen(tester, [&](ControllerWindow& controller) {
        for (const char* counter : {"blockswritten", "highrompointers", "eofrecords", "dataerrors"})
            QCOMPARE(boxText(controller, QLatin1String(counter)), QStringLiteral("0"));
        QCOMPARE(boxText(controller, QStringLiteral("programtime")), QStringLiteral("---"));
        QCOMPARE(boxText(controller, QStringLiteral("errorlist")), QString());
        QCOMPARE(boxText(controller, QStringLiteral("codefilename")), QString());
        QCOMPARE(boxText(controller, QStringLiteral("txbufferbox")), QString());
        const QStringList entries = listEntries(controller);
        QCOMPARE(entries.value(0), QStringLiteral("Select"));
        QVERIFY(entries.contains(SecondPort));
        QCOMPARE(controller.findChild<QComboBox*>(QStringLiteral("portselect"))->currentIndex(), 0);
        QVERIFY(!controller.station().isPortOpen());
    });
    // The one alert belongs to the run of the first window. Opening the controller again raised
    // none.
    QCOMPARE(programAnyway.seen().size(), 1);
}

void TstControllerLifecycle::closingTheControllerDuringARunEndsIt_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QStringList>("boardOptions");
    // The number in the button's name: 1 clicks cmmd_1.
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("closeAfterFrames");
    // Decides which directory the tester must have at the end: the file's if the transfer had
    // begun, otherwise its own.
    QTest::addColumn<bool>("transferStarted");

    QTest::newRow("App Write, waiting for the entry answer")
        << "app" << QStringList{"--silent-after", "0"} << 1 << 1 << false;
    QTest::newRow("App Boot Entry, waiting for the entry answer")
        << "app" << QStringList{"--silent-after", "0"} << 0 << 1 << false;
    // The delay stretches the transfer, so the close after 30 frames falls well inside a file of
    // 300 lines.
    QTest::newRow("Boot Write, during the transfer") << "boot" << QStringList{"--latency-ms", "3"} << 2 << 30 << true;
}

void TstControllerLifecycle::closingTheControllerDuringARunEndsIt()
{
    QFETCH(QString, start);
    QFETCH(QStringList, boardOptions);
    QFETCH(int, button);
    QFETCH(int, closeAfterFrames);
    QFETCH(bool, transferStarted);

    Bench bench;
    QVERIFY(bench.startSecond(start, boardOptions));
    const QString testerDir = bench.directory(QStringLiteral("tester"));
    const QString fileDir = bench.directory(QStringLiteral("files"));
    QVERIFY(bench.rememberDirectory(testerDir));
    bench.controllerFiles << writeHexFileIn(fileDir, QStringLiteral("board.hex"), hex::image(300));
    TesterWindow& tester = bench.open();
    // The close asks first; the run goes on meanwhile. "Stop the run and close" ends it.
    AlertAnswerer answerer({AlertAnswer::Ok});
    QPointer<ControllerWindow> opened;
    QString lastFrameShown;
    // Beeper::count() covers the whole process, so the test compares it with its value at the
    // close. The start value cannot equal a real count if the close never happens.
    int beepsAtClose = -1;
    bool runReturnedWhileOpen = false;

    withControllerOpen(tester, [&](ControllerWindow& controller) {
        opened = &controller;
        QVERIFY(choosePortIn(controller, SecondPort));
        // Set up before the click, which blocks until the run ends. The test is "at least",
        // because several frames may be logged between two looks.
        WhenThen closeIt([&] { return bench.second.loggedFrames().size() >= closeAfterFrames; },
                         [&] {
                             beepsAtClose = Beeper::count();
                             controller.close();
                         });

        click(controller, QStringLiteral("cmmd_%1").arg(button));

        QVERIFY(closeIt.done());
        // The window must be closed but not yet destroyed when the click returns, since the run's
        // own code is still using it until then. The last frame is read only now, because the run
        // goes on sending while the question is open.
        runReturnedWhileOpen = opened && !opened->isVisible();
        // The station knows the frame it sent last; nothing may follow it.
        if (opened)
            lastFrameShown = opened->station().display().transmitted;
    });

    QVERIFY(runReturnedWhileOpen); // the run unwound before the window went
    QVERIFY(!opened);
    QVERIFY(portIsFree(bench.second.board().devicePath()));
    // Nothing more went out after the frame in flight at the close: the board's whole log.
    const QStringList frames = bench.second.board().endAndReadLog();
    QVERIFY(!frames.isEmpty());
    // Had the run sent another frame after it was stopped, the log would end with that one
    // instead.
    QCOMPARE(frames.last(), lastFrameShown);
    // A run ended by closing its window adds no beep.
    QCOMPARE(Beeper::count(), beepsAtClose);
    QCOMPARE(answerer.seen().size(), 1);
    QVERIFY2(answerer.seen().first().message.contains(QStringLiteral("A run is programming the board on")),
             qPrintable(answerer.seen().first().message));
    QCOMPARE(tester.station().hexDirectory(), transferStarted ? QDir::toNativeSeparators(fileDir) : testerDir);
    // The tester goes on working.
    click(tester, QStringLiteral("readfile_0"));
    // The dialog is asked for, so the tester still reacts to its buttons after the controller was
    // closed in mid-run.
    QCOMPARE(bench.testerChoices.size(), 1);
}

void TstControllerLifecycle::closingTheTesterDuringAControllerRunEndsItWithoutHandingBack()
{
    Bench bench;
    QVERIFY(bench.startSecond(QStringLiteral("boot"), {QStringLiteral("--latency-ms"), QStringLiteral("3")}));
    const QString testerDir = bench.directory(QStringLiteral("tester"));
    QVERIFY(bench.rememberDirectory(testerDir));
    bench.controllerFiles << writeHexFileIn(bench.directory(QStringLiteral("files")), QStringLiteral("board.hex"),
                                            hex::image(300));
    TesterWindow& tester = bench.open();
    QPointer<ControllerWindow> opened;
    QString lastFrameShown;

    withControllerOpen(tester, [&](ControllerWindow& controller) {
        opened = &controller;
        QVERIFY(choosePortIn(controller, SecondPort));
        WhenThen closeTester([&] { return bench.second.loggedFrames().size() >= 30; },
                             [&] {
                                 // During a transfer the box is painted a few times a second;
                                 // the station knows the frame it last sent.
                                 lastFrameShown = controller.station().display().transmitted;
                                 // The frame is noted just before the close, because no frame may
                                 // follow it. In the test above the run continues behind a
                                 // question, so there it is read afterwards.
                                 tester.close();
                             });
        click(controller, QStringLiteral("cmmd_2"));
        QVERIFY(closeTester.done());
        // Closing the tester has taken the controller with it, before the controller's own click
        // handler returned here.
        QVERIFY(!controller.isVisible());
    });

    QVERIFY(!opened);
    QVERIFY(!tester.isVisible());
    QVERIFY(portIsFree(bench.second.board().devicePath()));
    const QStringList frames = bench.second.board().endAndReadLog();
    QVERIFY(!frames.isEmpty());
    QCOMPARE(frames.last(), lastFrameShown);
    // The transfer had taken the file's directory, but the program ended before handing it back.
    QCOMPARE(tester.station().hexDirectory(), testerDir);
    QFile settings(bench.tester.settingsPath());
    QVERIFY(settings.open(QIODevice::ReadOnly));
    // The first line is still the one rememberDirectory() wrote, line end included, so the file's
    // directory did not reach the settings on disk either.
    QCOMPARE(settings.readLine(), testerDir.toLocal8Bit() + "\r\n");
}

// Creates the QApplication the windows need and runs the slots. The moc output is included below
// it because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TstControllerLifecycle)
#include "tst_controllerlifecycle.moc"
