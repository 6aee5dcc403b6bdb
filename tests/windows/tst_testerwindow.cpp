// The tester window's life and face: start-up, layout, names for assistive technology, the size
// lock, the settings file across a run, closing, the port list keys and the hooks it offers.

#include "app/alertanswerer.h"
#include "core/version.h"
#include "support/dueevents.h"
#include "windows/testerbench.h"

#include "support/accessibility.h"
#include "support/testfiles.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSerialPort>
#include <QTest>

#include <QTimer>
#include <sys/stat.h>

using namespace bl4410;
using namespace bl4410::testfiles;

namespace {

// Maps into the window's coordinates, so widgets with different parents can be compared: a button
// at (5, 3) in a frame at (10, 20) lies at (15, 23).
QRect placeIn(QWidget* window, QWidget* widget)
{
    return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

// Ends every line with CR LF, the last one too, so two empty lines give "\r\n\r\n" and the number
// of line ends equals the number of lines.
QByteArray crlfLines(const QList<QByteArray>& lines)
{
    QByteArray content;
    for (const QByteArray& line : lines)
        content += line + "\r\n";
    return content;
}

// Closes the window from inside the program's main loop, as the operator does; true when the
// close ended that loop.
bool closeEndsEventLoop(QWidget& window)
{
    // A zero timer fires only once exec() below is running, so the close happens inside the loop
    // that it is meant to end.
    QTimer::singleShot(0, &window, [&window] { window.close(); });
    QTimer giveUp;
    giveUp.setSingleShot(true);
    // If the close does not end the loop, this does so after ten seconds with exit code 1. The
    // caller then gets false instead of a test that hangs.
    QObject::connect(&giveUp, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    giveUp.start(10000);
    return QCoreApplication::exec() == 0;
}

} // namespace

// Nearly every test makes its own TesterBench, and with it its own window and settings path. What
// a test needs on disk or in the options has to be prepared before bench.open().
class TstTesterWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startUpShowsVersionPortsAndInitialTexts();
    void controlsHaveAccessibleNames_data();
    void controlsHaveAccessibleNames();
    void catalogueGridHasTheDesignedOrder();
    void groupsRunTopToBottom();
    void sizeLockKeepsLoadTimeSize();
    void settingsFileCarriedAcrossRun();
    void lineBreakInFolderNameKeepsPreviousDirectory_data();
    void lineBreakInFolderNameKeepsPreviousDirectory();
    void missingSettingsFileIsCreatedAndWrittenInFull();
    void settingsLinkOrFifoIsLeftAlone_data();
    void settingsLinkOrFifoIsLeftAlone();
    void closingReleasesPortSavesAndEndsProgram();
    void portListKeysAreSwallowedAndEnterKeepsThePort();
    void bl4410ButtonHandsDirectoryToControllerAndTakesItBack();
    void configurationProblemsAreShownOnceAtStartUp();
};

void TstTesterWindow::startUpShowsVersionPortsAndInitialTexts()
{
    TesterBench bench;
    QVERIFY(bench.startBoard(QStringLiteral("boot")));
    TesterWindow& window = bench.open();

    QCOMPARE(window.objectName(), QStringLiteral("main"));
    QCOMPARE(window.windowTitle(), QStringLiteral("Bootloader 4410 tester  ") + VersionString());
    // The project's version (2.0.0 shows as "2.00.00"), whatever it is at the time.
    const QStringList parts = QStringLiteral(BL4410_PACKAGE_VERSION).split(QLatin1Char('.'));
    // Checked before parts 1 and 2 are read, since at() must not be called with an index out of
    // range.
    QCOMPARE(parts.size(), 3);
    // The second and third parts are padded to two digits, the first is taken as it is. The two
    // spaces in front pin the whole number, so 12.0.0 could not pass for 2.0.0.
    QVERIFY2(window.windowTitle().endsWith(QStringLiteral("  %1.%2.%3")
                                               .arg(parts.at(0))
                                               .arg(parts.at(1).toInt(), 2, 10, QLatin1Char('0'))
                                               .arg(parts.at(2).toInt(), 2, 10, QLatin1Char('0'))),
             qPrintable(window.windowTitle()));

    auto* list = bench.control<QComboBox>(QStringLiteral("portselect"));
    QVERIFY(list);
    QCOMPARE(list->itemText(0), QStringLiteral("Select"));
    QCOMPARE(list->currentIndex(), 0);
    const int row = list->findText(BenchPort);
    // findText gives -1 for a missing entry and row 0 is "Select", so a real port must be above 0.
    QVERIFY(row > 0);
    QVERIFY(list->itemData(row, Qt::ToolTipRole).toString().startsWith(bench.board().linkPath()));
    // Being listed does not open a port. Both the station's own answer and the serial port object
    // below it are asked, so the two cannot disagree unnoticed.
    QVERIFY(!window.station().isPortOpen());
    QVERIFY(!window.station().port().isOpen());
    auto* scanning = window.findChild<QWidget*>(QStringLiteral("portscanform"));
    // The scanning notice must exist but be hidden again once the window is up. The first half
    // also keeps a missing widget from being used through a null pointer.
    QVERIFY(scanning && !scanning->isVisible());

    // The explanation starts as "-", whereas a button click later resets it to "---"; the two are
    // different states and both are tested.
    const QList<std::pair<const char*, const char*>> initialTexts{
        {"responsecode", "-"},    {"responsedecode", "-"}, {"keycount", "0"},    {"immediate", ""},
        {"immediatestring", ""},  {"lineatonce", ""},      {"codefilename", ""}, {"blockswritten", "0"},
        {"highrompointers", "0"}, {"highromblocks", "0"},  {"eofrecords", "0"},  {"commentlines", "0"},
        {"dataerrors", "0"},      {"programtime", "---"},  {"errorlist", ""},    {"txbufferbox", ""},
        {"rxbufferbox", ""},
    };
    for (const auto& [name, text] : initialTexts)
        QCOMPARE(bench.text(QLatin1String(name)), QLatin1String(text));
    QVERIFY(bench.control<QCheckBox>(QStringLiteral("runwitherrors"))->isChecked());
    QVERIFY(bench.control<QCheckBox>(QStringLiteral("showprogress"))->isChecked());
    QCOMPARE(bench.control<QProgressBar>(QStringLiteral("progress"))->value(), 0);
}

void TstTesterWindow::controlsHaveAccessibleNames_data()
{
    // The object name is how the test finds the control, and the other column is what a screen
    // reader is to announce. The object name serves as the row name too, so a failure points to
    // its control.
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<QString>("name");
    const QList<std::pair<const char*, const char*>> rows{
        {"responsecode", "Response code"},
        {"responsedecode", "Response text"},
        {"keycount", "Key count"},
        {"immediate", "Immediate key"},
        {"immediatestring", "Key log"},
        {"lineatonce", "Line to send"},
        {"codefilename", "File"},
        {"errorlist", "Error list"},
        {"portselect", "Port"},
        {"txbufferbox", "Transmitted frame"},
        {"rxbufferbox", "Received response"},
        {"progress", "Transfer progress"},
        {"blockswritten", "Prog'd blocks"},
        {"highrompointers", "High ROM Ptr"},
        {"highromblocks", "High ROM Blk"},
        {"eofrecords", "EOF record"},
        {"commentlines", "Comments"},
        {"dataerrors", "Errors"},
        {"programtime", "Prog time - S"},
        {"runwitherrors", "Run w/Errors"},
        {"showprogress", "Show progress"},
        {"readfile_0", "Write file"},
        {"readfile_1", "App(Write)"},
        {"readfile_2", "BL(Write)"},
        {"Command1", "Stop"},
        {"Command2", "BL4410"},
        {"cmmd_14", "Line at once"},
        {"cmmd_11", "(b) App Entry"},
    };
    for (const auto& [object, name] : rows)
        QTest::newRow(object) << QString::fromLatin1(object) << QString::fromLatin1(name);
}

void TstTesterWindow::controlsHaveAccessibleNames()
{
    QFETCH(QString, objectName);
    QFETCH(QString, name);
    TesterBench bench;
    bench.open();
    QWidget* control = bench.control(objectName);
    // Stops with the object's name when the control is missing, before the null pointer goes any
    // further.
    QVERIFY2(control, qPrintable(objectName));
    QCOMPARE(accessibleName(control), name);
}

void TstTesterWindow::catalogueGridHasTheDesignedOrder()
{
    // Rows and columns as they appear on the window; an empty string is a gap in the grid. The
    // captions must match the buttons letter for letter, odd spellings included.
    const QList<QStringList> grid{
        {"(w) Querry", "(a) dd = Minimum", "(z) no dd + cc"},
        {"(i) Comment line", "(a) dd = Nominal", "(u) dd < nn"},
        {"(e) Erase App ROM", "(a) dd = Maximum", "(o) dd > nn"},
        {"(r) Reset CPU", "(a) dd =CodeSpace", "(l) dd > limit"},
        {"(c) End Of File record", "", "(s) Bad checksum"},
        {"", "", "(f) Bad framing"},
    };
    TesterBench bench;
    TesterWindow& window = bench.open();
    // The index of a button says nothing about its place, so buttons are looked up by caption. All
    // twenty must exist, though only fifteen stand in this grid.
    QHash<QString, QPushButton*> byCaption;
    for (int i = 0; i < 20; ++i) {
        auto* button = bench.control<QPushButton>(QStringLiteral("cmmd_%1").arg(i));
        QVERIFY(button);
        byCaption.insert(button->text(), button);
    }
    // The first button met in a column fixes its left edge and the later ones must share it; -1
    // means that none has been met. The last row has a button in the third column only, and it is
    // still held to that column.
    std::array<int, 3> columnLeft{-1, -1, -1};
    int previousRowTop = -1;
    for (const QStringList& row : grid) {
        int rowTop = -1;
        for (int column = 0; column < 3; ++column) {
            if (row[column].isEmpty())
                continue;
            QPushButton* button = byCaption.value(row[column]);
            QVERIFY2(button, qPrintable(row[column]));
            const QRect place = placeIn(&window, button);
            // The first filled cell gives the row its top edge, wherever it stands, so a row that
            // begins with gaps works as well.
            if (rowTop < 0)
                rowTop = place.top();
            QCOMPARE(place.top(), rowTop);
            if (columnLeft[column] < 0)
                columnLeft[column] = place.left();
            QCOMPARE(place.left(), columnLeft[column]);
            QCOMPARE(place.width(), byCaption.value(QStringLiteral("(w) Querry"))->width());
        }
        // Each row has to start below the one before. The initial -1 lets the first row pass even
        // at the very top of the window.
        QVERIFY(rowTop > previousRowTop);
        previousRowTop = rowTop;
    }
    QVERIFY(columnLeft[0] < columnLeft[1] && columnLeft[1] < columnLeft[2]);
}

void TstTesterWindow::groupsRunTopToBottom()
{
    TesterBench bench;
    TesterWindow& window = bench.open();
    // An unknown name gives an empty rectangle instead of a call on a null pointer; the
    // comparisons take the rectangles by value.
    auto place = [&](const char* name) {
        QWidget* widget = bench.control(QLatin1String(name));
        return widget ? placeIn(&window, widget) : QRect();
    };
    // One or more controls from each band, from top to bottom. "cmmd_7" and "cmmd_5" stand in the
    // first and the last row of the catalogue grid, so the line after them must lie below the
    // whole grid.
    const QList<const char*> column{
        "responsecode", "cmmd_7",        "cmmd_5",          "Line1_0",       "keycount",   "immediatestring",
        "Line1_1",      "cmmd_14",       "lineatonce",      "Line1_2",       "readfile_0", "codefilename",
        "progress",     "blockswritten", "highrompointers", "highromblocks", "errorlist",  "Line1_3",
        "portselect",   "txbufferbox",   "rxbufferbox",
    };
    // Comparing neighbours is enough: if each control lies fully below the one before it, the
    // entire column is in order.
    for (qsizetype i = 1; i < column.size(); ++i)
        QVERIFY2(place(column[i]).top() > place(column[i - 1]).bottom(), column[i]);

    const QList<QList<const char*>> rows{
        {"responsecode", "responsedecode"},
        {"Label1_0", "keycount", "immediate"},
        {"cmmd_11", "readfile_0", "readfile_1", "readfile_2", "Command1"},
        {"Label2_0", "blockswritten", "Label2_7", "eofrecords", "Label2_3", "programtime"},
        {"Label2_5", "highrompointers", "Label2_1", "commentlines", "Label2_8", "runwitherrors"},
        {"Label2_6", "highromblocks", "Label2_2", "dataerrors", "Label2_4", "showprogress"},
        {"portlabel", "portselect", "cmmd_12", "cmmd_19", "cmmd_18", "Command2"},
    };
    for (const QList<const char*>& row : rows) {
        for (qsizetype i = 1; i < row.size(); ++i) {
            // Strictly to the right of the neighbour's right edge, so controls in a row may not
            // overlap or change places.
            QVERIFY2(place(row[i]).left() > place(row[i - 1]).right(), row[i]);
            // Controls in a row have different heights, so their centres are compared, not their
            // tops. With the first centre at 100, anything from 98 to 102 counts as level.
            QVERIFY2(std::abs(place(row[i]).center().y() - place(row[0]).center().y()) <= 2, row[i]);
        }
    }
    QCOMPARE(place("Command2").right(), place("rxbufferbox").right()); // at the right edge
    QVERIFY(place("errorlist").height() > place("immediatestring").height() * 4);
}

void TstTesterWindow::sizeLockKeepsLoadTimeSize()
{
    TesterBench bench;
    TesterWindow& window = bench.open();
    // The window must be on the screen before its size is compared, as it may still be settled
    // while the window is shown.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QSize load = window.loadSize();
    QVERIFY(!load.isEmpty());
    QCOMPARE(window.size(), load);

    window.showMaximized();
    // The window undoes the maximising itself. Both the state and the size reach the test through
    // later events, so both are awaited.
    QTRY_VERIFY(!(window.windowState() & Qt::WindowMaximized));
    QTRY_COMPARE(window.size(), load);

    window.resize(load + QSize(240, 160)); // a border drag
    QTRY_COMPARE(window.size(), load);
    // The lock works in both directions: a smaller size is put back just as a larger one is.
    window.resize(load - QSize(100, 100));
    QTRY_COMPARE(window.size(), load);

    window.showMinimized();
    QTRY_VERIFY(window.windowState() & Qt::WindowMinimized);
    // Minimising is the one change that must last. Running the events that are due gives a delayed
    // restore its chance to act, and the state is then checked a second time.
    QVERIFY(letDueEventsRun());
    QVERIFY(window.windowState() & Qt::WindowMinimized);
    window.showNormal();
    QTRY_VERIFY(!(window.windowState() & Qt::WindowMinimized));
    QCOMPARE(window.size(), load);
}

void TstTesterWindow::settingsFileCarriedAcrossRun()
{
    TesterBench bench;
    const QString startDir = QDir(bench.dirPath()).filePath(QStringLiteral("first"));
    // The space in the name shows that the first line is taken as a whole and not cut at a blank.
    const QString chosenDir = QDir(bench.dirPath()).filePath(QStringLiteral("second dir"));
    QVERIFY(QDir().mkpath(startDir) && QDir().mkpath(chosenDir));
    const QString hexPath = QDir(chosenDir).filePath(QStringLiteral("board.hex"));
    QVERIFY(writeFile(hexPath, ":00000001FF\r\n"));

    // 150 lines: the window reads 100 and writes back exactly 100.
    QList<QByteArray> lines{startDir.toLocal8Bit()};
    for (int n = 2; n <= 150; ++n)
        lines << (n % 10 == 0 ? QByteArray() : QByteArray("slot ") + QByteArray::number(n) + " keeps: x=1;y");
    QVERIFY(writeFile(bench.settingsPath(), crlfLines(lines)));

    TesterWindowOptions options = bench.options();
    QString dialogStart;
    // Stands in for the file dialog: it notes the directory the dialog would start in and picks
    // the prepared file at once.
    options.fileChooser = [&](const FileChoice& choice) {
        dialogStart = choice.directory;
        return std::optional<QString>(hexPath);
    };
    TesterWindow& window = bench.open(options);
    QCOMPARE(window.station().hexDirectory(), startDir);

    // The transfer takes the chosen file's directory, even with no port open to send it on.
    QTest::mouseClick(bench.control(QStringLiteral("readfile_0")), Qt::LeftButton);
    QCOMPARE(dialogStart, startDir);
    QCOMPARE(window.station().hexDirectory(), QDir::toNativeSeparators(chosenDir));
    QVERIFY(closeEndsEventLoop(window));

    QList<QByteArray> expected = lines.mid(0, 100);
    expected[0] = QDir::toNativeSeparators(chosenDir).toLocal8Bit();
    QCOMPARE(readFile(bench.settingsPath()), crlfLines(expected));
}

void TstTesterWindow::lineBreakInFolderNameKeepsPreviousDirectory_data()
{
    QTest::addColumn<QString>("folder");
    // Either character alone counts as a break, and so does a pair at the very end of the name,
    // where trimming could hide it.
    QTest::newRow("LF") << QStringLiteral("two\nlines");
    QTest::newRow("CR") << QStringLiteral("two\rlines");
    QTest::newRow("CR LF at the end") << QStringLiteral("ends\r\n");
}

// The settings file holds one value per line, so writing "two\nlines" would put "lines" where the
// second line now says "second". The window uses such a folder for this run but leaves the saved
// one unchanged.
void TstTesterWindow::lineBreakInFolderNameKeepsPreviousDirectory()
{
    QFETCH(QString, folder);
    TesterBench bench;
    const QString startDir = QDir(bench.dirPath()).filePath(QStringLiteral("first"));
    const QString chosenDir = QDir(bench.dirPath()).filePath(folder);
    QVERIFY(QDir().mkpath(startDir) && QDir().mkpath(chosenDir));
    const QString hexPath = QDir(chosenDir).filePath(QStringLiteral("board.hex"));
    QVERIFY(writeFile(hexPath, ":00000001FF\r\n"));
    QVERIFY(writeFile(bench.settingsPath(), crlfLines({startDir.toLocal8Bit(), "second"})));

    TesterWindowOptions options = bench.options();
    options.fileChooser = [&](const FileChoice&) { return std::optional<QString>(hexPath); };
    TesterWindow& window = bench.open(options);
    // Created after the window is open, so the single message counted below belongs to choosing
    // the file and not to the start-up.
    AlertAnswerer answerer;
    QTest::mouseClick(bench.control(QStringLiteral("readfile_0")), Qt::LeftButton);
    QCOMPARE(window.station().hexDirectory(), QDir::toNativeSeparators(chosenDir));
    // Said when the folder is taken, not dropped silently when the window closes.
    QCOMPARE(answerer.seen().size(), 1);
    QVERIFY2(answerer.seen().first().message.contains(QStringLiteral("cannot be remembered")),
             qPrintable(answerer.seen().first().message));
    QVERIFY(closeEndsEventLoop(window));

    // The old directory and the second line survive, and 98 empty lines fill the file up to 100.
    QList<QByteArray> expected{startDir.toLocal8Bit(), "second"};
    while (expected.size() < 100)
        expected << QByteArray();
    QCOMPARE(readFile(bench.settingsPath()), crlfLines(expected));
}

void TstTesterWindow::missingSettingsFileIsCreatedAndWrittenInFull()
{
    TesterBench bench;
    QVERIFY(!QFile::exists(bench.settingsPath()));
    TesterWindow& window = bench.open();
    // Opening already creates the file, with two empty lines; the full hundred are written only
    // when the window closes.
    QCOMPARE(readFile(bench.settingsPath()), QByteArray("\r\n\r\n"));
    QCOMPARE(window.station().hexDirectory(), QString());

    QVERIFY(closeEndsEventLoop(window));
    QCOMPARE(readFile(bench.settingsPath()), QByteArray("\r\n").repeated(100));
}

void TstTesterWindow::settingsLinkOrFifoIsLeftAlone_data()
{
    QTest::addColumn<bool>("fifo"); // false: a link to a file the test owns
    QTest::newRow("link") << false;
    QTest::newRow("FIFO") << true;
}

// The window comes up with its defaults, says once why, and neither opens a FIFO (it would block)
// nor writes through a link.
void TstTesterWindow::settingsLinkOrFifoIsLeftAlone()
{
    QFETCH(bool, fifo);
    TesterBench bench;
    const QString target = QFileInfo(bench.settingsPath()).dir().filePath(QStringLiteral("target.ini"));
    // The target holds a directory of its own. If the window read through the link, that directory
    // would appear as the hex directory instead of the empty default.
    QVERIFY(writeFile(target, "/srv/hex/elsewhere\r\n"));
    if (fifo)
        QCOMPARE(::mkfifo(QFile::encodeName(bench.settingsPath()).constData(), 0600), 0);
    else
        QVERIFY(QFile::link(target, bench.settingsPath()));
    // The answerer must be in place before the window opens, as the message comes at start-up and
    // needs its Ok.
    AlertAnswerer answerer({AlertAnswer::Ok});
    TesterWindow& window = bench.open();
    QTRY_COMPARE(answerer.seen().size(), 1);
    QVERIFY2(answerer.seen().first().message.contains(QStringLiteral("is not used")),
             qPrintable(answerer.seen().first().message));
    QCOMPARE(window.station().hexDirectory(), QString());
    // Closing is where the settings are normally written, so it is the second moment at which a
    // FIFO could block or a link be followed. It must stay silent too: the count of messages is
    // still 1 afterwards.
    QVERIFY(closeEndsEventLoop(window));
    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(readFile(target), QByteArray("/srv/hex/elsewhere\r\n"));
    // The link must still be a link: replacing it with a plain file would leave the target
    // unchanged and yet not leave the path alone.
    QCOMPARE(QFileInfo(bench.settingsPath()).isSymLink(), !fifo);
}

void TstTesterWindow::closingReleasesPortSavesAndEndsProgram()
{
    TesterBench bench;
    QVERIFY(bench.startBoard(QStringLiteral("boot")));
    TesterWindow& window = bench.open();
    QVERIFY(bench.choosePort(BenchPort));
    QSerialPort other;
    other.setPortName(bench.board().devicePath());
    // The refusal shows that the window really holds the device, which gives the successful open
    // after closing its meaning.
    QVERIFY(!other.open(QIODevice::ReadWrite)); // held by the window
    // A second visible window would normally keep the program running after the first one closes.
    // Closing the tester must take it down too and end the loop.
    QWidget controllerStandIn;
    controllerStandIn.show();
    // With the file gone, the hundred lines counted at the end can only have been written by the
    // close.
    QVERIFY(QFile::remove(bench.settingsPath()));

    QVERIFY(closeEndsEventLoop(window));

    QVERIFY(!window.isVisible());
    QVERIFY(!controllerStandIn.isVisible());
    QVERIFY(!window.station().isPortOpen());
    QVERIFY2(other.open(QIODevice::ReadWrite), qPrintable(other.errorString()));
    QCOMPARE(readFile(bench.settingsPath()).count("\r\n"), 100);
}

void TstTesterWindow::portListKeysAreSwallowedAndEnterKeepsThePort()
{
    TesterBench bench;
    QVERIFY(bench.startBoard(QStringLiteral("boot")));
    TesterWindow& window = bench.open();
    QVERIFY(bench.choosePort(BenchPort));
    auto* list = bench.control<QComboBox>(QStringLiteral("portselect"));
    const int row = list->currentIndex();

    // A plain combo box would act on these keys: S searches for "Select", which would close the
    // port, the space opens the list and c searches again. The selection must not move and the
    // port must stay open.
    QTest::keyClicks(list, QStringLiteral("S c"));
    QCOMPARE(list->currentIndex(), row);
    QCOMPARE(list->currentText(), BenchPort);
    QVERIFY(window.station().isPortOpen());

    // Enter keeps the chosen port (an operator confirming the arrow keys' choice); on "Select" it
    // scans again.
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(list->currentText(), BenchPort);
    QVERIFY(window.station().isPortOpen());
    QVERIFY(bench.choosePort(QStringLiteral("Select")));
    QVERIFY(!window.station().isPortOpen());
    // The new scan must leave "Select" as the current entry and not pick a port by itself, while
    // the board's port is still listed afterwards.
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(list->currentIndex(), 0);
    QVERIFY(list->findText(BenchPort) > 0);
}

void TstTesterWindow::bl4410ButtonHandsDirectoryToControllerAndTakesItBack()
{
    TesterBench bench;
    QVERIFY(writeFile(bench.settingsPath(), "/srv/hex/tester\r\n\r\n"));
    TesterWindowOptions options = bench.options();
    QWidget* seenTester = nullptr;
    QString seenDirectory;
    // Takes the controller's place: it keeps what it is handed and returns another directory, as
    // if the operator had changed it there. The result must become the tester's own directory.
    options.showController = [&](QWidget* tester, const QString& directory) {
        seenTester = tester;
        seenDirectory = directory;
        return QStringLiteral("/srv/hex/controller");
    };
    TesterWindow& window = bench.open(options);

    QTest::mouseClick(bench.control(QStringLiteral("Command2")), Qt::LeftButton);

    QCOMPARE(seenTester, &window);
    QCOMPARE(seenDirectory, QStringLiteral("/srv/hex/tester"));
    QCOMPARE(window.station().hexDirectory(), QStringLiteral("/srv/hex/controller"));
}

void TstTesterWindow::configurationProblemsAreShownOnceAtStartUp()
{
    TesterBench bench;
    TesterWindowOptions options = bench.options();
    const QByteArray board = QDir(bench.dirPath()).filePath(QStringLiteral("board")).toUtf8();
    // Two faulty lines, a guard that is not accepted and a line without "=", stand beside a usable
    // port entry. Parsing still yields a configuration and gathers the complaints in its problems
    // list.
    options.config =
        AppConfig::parse("entry_guard = XYZ\nnonsense\nCOM5 = " + board + "\n", QStringLiteral("bl4410.conf"));
    options.config->portMap = bench.portMap(options.config->portMap);
    AlertAnswerer answerer;

    bench.open(options);

    QTRY_COMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.seen().first().title, QStringLiteral("bl4410.conf"));
    // There is only one message, so each problem has to be found in the same text.
    for (const QString& problem : options.config->problems)
        QVERIFY2(answerer.seen().first().message.contains(problem), qPrintable(problem));
    // A second message could still be waiting in the event queue; the count is compared again once
    // the due events have run.
    QVERIFY(letDueEventsRun());
    QCOMPARE(answerer.seen().size(), 1);
}

QTEST_MAIN(TstTesterWindow)
#include "tst_testerwindow.moc"
