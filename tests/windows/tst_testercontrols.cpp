// The tester window's own side of programming: how a write button asks for the hex file and shows
// the result, a cancelled choice, the real dialog's start, Stop outside a run, the error list's
// double-click and the progress bar. The runs themselves are tested in tst_testerprogramming.

#include "windows/testerbench.h"

#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace bl4410;

namespace {

// An Intel HEX data record: 08 is the byte count, 0008 the address and 00 the type, then eight
// data bytes. The bytes before the checksum sum to 4CD hex, and 33 brings the low byte CD to zero,
// so the record is valid as it stands.
const QByteArray DataLine(":08000800046ED8CF05F0E0CF33");
// The Intel HEX end-of-file record, with no data and type 01. It counts as a line of the file and
// in eofrecords, but not in blockswritten.
const QByteArray EndLine(":00000001FF");

struct HexFile {
    QString directory;
    QString path;
};

// A two-line hex file in a subdirectory whose name has a blank and a U+00FF in it.
HexFile writeHexFile(const TesterBench& bench)
{
    HexFile file;
    // The blank and the non-ASCII letter make every path comparison below also a check that names
    // survive quoting, separators and encoding.
    file.directory = QDir(bench.dirPath()).filePath(QStringLiteral("hex files \u00ff"));
    file.path = QDir(file.directory).filePath(QStringLiteral("board.hex"));
    QDir().mkpath(file.directory);
    QFile out(file.path);
    // Lines end in CR LF. The frames expected later carry neither byte, so the line end must be
    // stripped before sending.
    if (out.open(QIODevice::WriteOnly))
        out.write(DataLine + "\r\n" + EndLine + "\r\n");
    return file;
}

// Replaces the whole settings file with the directory on the first line and an empty second line.
// The tests call it before bench.open(). The name goes out in the local 8-bit encoding, and a
// failed open or write returns false.
bool rememberDirectory(const TesterBench& bench, const QString& directory)
{
    QFile settings(bench.settingsPath());
    return settings.open(QIODevice::WriteOnly) && settings.write(directory.toLocal8Bit() + "\r\n\r\n") > 0;
}

// Builds the form in which the log shows a sent line: ":00000001FF" becomes "$:00000001FF[cr]".
QString frameOf(const QByteArray& line)
{
    return QStringLiteral("$") + QString::fromLatin1(line) + QStringLiteral("[cr]");
}

} // namespace

class TstTesterControls : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void writeFileAsksForHexFileAndShowsTheTransfer();
    void cancelledChoiceResetsAndSendsNothing();
    void fileDialogStartsInRememberedDirectory();
    void stopSetsFlagAndNextRunClearsIt();
    void doubleClickEmptiesErrorListOnly();
};

// The checks follow the click without waiting, so they also rely on the click returning only when
// the transfer has ended.
void TstTesterControls::writeFileAsksForHexFileAndShowsTheTransfer()
{
    TesterBench bench;
    QVERIFY(bench.startBoard(QStringLiteral("boot")));
    const HexFile hex = writeHexFile(bench);
    // The bench directory is remembered on purpose, not the file's own. The dialog must start in
    // the one, and hexDirectory() must have moved to the other after the transfer.
    QVERIFY(rememberDirectory(bench, bench.dirPath()));
    TesterWindowOptions options = bench.options();
    QList<FileChoice> choices;
    // Stands in for the dialog and records what the window asked for. A path means a choice and
    // std::nullopt a cancel. It holds choices and hex by reference, so clicks are only valid while
    // both are in scope.
    options.fileChooser = [&](const FileChoice& choice) {
        choices << choice;
        return std::optional<QString>(hex.path);
    };
    TesterWindow& window = bench.open(options);
    QVERIFY(bench.choosePort(BenchPort));

    QTest::mouseClick(bench.control(QStringLiteral("readfile_0")), Qt::LeftButton);

    QCOMPARE(choices.size(), 1);
    QCOMPARE(choices[0].title, QStringLiteral("Select Hex file to load"));
    QCOMPARE(choices[0].directory, bench.dirPath());
    QCOMPARE(choices[0].fileName, QString());
    QCOMPARE(choices[0].filter, QStringLiteral("Hex files (*.hex)"));
    QCOMPARE(bench.loggedFrames(), (QStringList{frameOf(DataLine), frameOf(EndLine)}));
    QCOMPARE(bench.text(QStringLiteral("codefilename")), QDir::toNativeSeparators(hex.path));
    // The remembered directory now follows the chosen file, in native separators like the file
    // name box.
    QCOMPARE(window.station().hexDirectory(), QDir::toNativeSeparators(hex.directory));
    QCOMPARE(bench.text(QStringLiteral("blockswritten")), QStringLiteral("1"));
    QCOMPARE(bench.text(QStringLiteral("eofrecords")), QStringLiteral("1"));
    QCOMPARE(bench.text(QStringLiteral("dataerrors")), QStringLiteral("0"));
    QVERIFY(bench.text(QStringLiteral("programtime")) != QStringLiteral("---"));
    auto* progress = bench.control<QProgressBar>(QStringLiteral("progress"));
    // The bar counts file lines, so the end-of-file record makes it 2 where blockswritten shows 1.
    QCOMPARE(progress->maximum(), 2);
    QCOMPARE(progress->value(), 2);
    QCOMPARE(progress->text(), QStringLiteral("2 of 2 lines"));
}

// A full transfer runs first so that the counters, time and bar hold values which the cancelled
// click has to reset. In a fresh window the same checks would pass without any reset.
void TstTesterControls::cancelledChoiceResetsAndSendsNothing()
{
    TesterBench bench;
    QVERIFY(bench.startBoard(QStringLiteral("boot")));
    const HexFile hex = writeHexFile(bench);
    TesterWindowOptions options = bench.options();
    bool cancel = false;
    // Reads cancel at each call, so one window can be given a file first and a cancel afterwards.
    options.fileChooser = [&](const FileChoice&) { return cancel ? std::nullopt : std::optional<QString>(hex.path); };
    TesterWindow& window = bench.open(options);
    QVERIFY(bench.choosePort(BenchPort));
    QTest::mouseClick(bench.control(QStringLiteral("readfile_0")), Qt::LeftButton);
    QCOMPARE(bench.text(QStringLiteral("eofrecords")), QStringLiteral("1"));
    const QString hexdir = window.station().hexDirectory();

    cancel = true;
    QTest::mouseClick(bench.control(QStringLiteral("readfile_0")), Qt::LeftButton);

    for (const char* counter : {"blockswritten", "eofrecords", "dataerrors"})
        QCOMPARE(bench.text(QLatin1String(counter)), QStringLiteral("0"));
    QCOMPARE(bench.text(QStringLiteral("programtime")), QStringLiteral("---"));
    auto* progress = bench.control<QProgressBar>(QStringLiteral("progress"));
    QCOMPARE(progress->value(), 0);
    QCOMPARE(progress->text(), QString());
    // Only a transfer touches the file name and the remembered directory.
    QCOMPARE(bench.text(QStringLiteral("codefilename")), QDir::toNativeSeparators(hex.path));
    QCOMPARE(window.station().hexDirectory(), hexdir);
    // Both frames belong to the first run: one data record and one end-of-file record. The
    // cancelled click has added nothing.
    QCOMPARE(bench.board().endAndReadLog().size(), 2);
}

// Opens the window without a file chooser, so the click brings up the real QFileDialog. No board
// or port is set up, because the dialog is asked for before either matters.
void TstTesterControls::fileDialogStartsInRememberedDirectory()
{
    TesterBench bench;
    const HexFile hex = writeHexFile(bench);
    QVERIFY(rememberDirectory(bench, hex.directory));
    bench.open();
    QString shownDirectory;
    QString shownTitle;
    // The click does not return while the dialog is open, so the dialog has to be examined and
    // closed from a timer that is already running. Being declared after the two strings, the timer
    // is destroyed before what its handler writes to.
    QTimer look;
    look.setInterval(10);
    connect(&look, &QTimer::timeout, [&] {
        // The window creates the dialog itself and hands out no pointer, so it is searched for
        // among the top-level widgets. A tick that finds no visible dialog does nothing and the
        // next one looks again.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(widget);
            if (dialog && dialog->isVisible()) {
                shownDirectory = dialog->directory().absolutePath();
                shownTitle = dialog->windowTitle();
                // Ends the dialog as a cancel, which lets the click below return.
                dialog->reject();
            }
        }
    });
    look.start();

    QTest::mouseClick(bench.control(QStringLiteral("readfile_2")), Qt::LeftButton);

    QCOMPARE(shownTitle, QStringLiteral("Select Hex file to load"));
    // The name has passed through the settings file's 8-bit encoding and back. QDir gives forward
    // slashes, so no conversion to native separators is needed here.
    QCOMPARE(shownDirectory, hex.directory);
    QCOMPARE(bench.text(QStringLiteral("codefilename")), QString());
}

// Stop with no run in progress sets the flag but writes nothing to the error list. The flag must
// not outlive the start of the next run, or that run would end before sending its lines.
void TstTesterControls::stopSetsFlagAndNextRunClearsIt()
{
    TesterBench bench;
    QVERIFY(bench.startBoard(QStringLiteral("boot")));
    const HexFile hex = writeHexFile(bench);
    TesterWindowOptions options = bench.options();
    options.fileChooser = [&](const FileChoice&) { return std::optional<QString>(hex.path); };
    TesterWindow& window = bench.open(options);
    QVERIFY(bench.choosePort(BenchPort));

    QTest::mouseClick(bench.control(QStringLiteral("Command1")), Qt::LeftButton);
    QVERIFY(window.station().stopRequested());
    QCOMPARE(bench.text(QStringLiteral("errorlist")), QString());

    QTest::mouseClick(bench.control(QStringLiteral("readfile_0")), Qt::LeftButton);
    // The end-of-file record was reached with no error, so the earlier Stop did not cut this run
    // short.
    QCOMPARE(bench.text(QStringLiteral("eofrecords")), QStringLiteral("1"));
    QCOMPARE(bench.text(QStringLiteral("dataerrors")), QStringLiteral("0"));
    QVERIFY(!window.station().stopRequested());
}

void TstTesterControls::doubleClickEmptiesErrorListOnly()
{
    TesterBench bench; // no board: the first line times out
    const HexFile hex = writeHexFile(bench);
    TesterWindowOptions options = bench.options();
    options.fileChooser = [&](const FileChoice&) { return std::optional<QString>(hex.path); };
    bench.open(options);
    QTest::mouseClick(bench.control(QStringLiteral("readfile_0")), Qt::LeftButton);
    // Only the start of the entry is compared, since further text may follow the message.
    QVERIFY(bench.text(QStringLiteral("errorlist"))
                .startsWith(QStringLiteral("01  -  Timeout waiting for serial response")));
    QCOMPARE(bench.text(QStringLiteral("dataerrors")), QStringLiteral("1"));

    auto* list = bench.control<QPlainTextEdit>(QStringLiteral("errorlist"));
    // A scroll area receives its mouse events through the viewport, so the double-click goes there
    // and not to the list widget itself.
    QTest::mouseDClick(list->viewport(), Qt::LeftButton);

    QCOMPARE(list->toPlainText(), QString());
    // The counter belongs to the run and not to the list, so emptying the list leaves it at 1.
    QCOMPARE(bench.text(QStringLiteral("dataerrors")), QStringLiteral("1"));
}

QTEST_MAIN(TstTesterControls)
#include "tst_testercontrols.moc"
