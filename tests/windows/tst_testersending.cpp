// The tester window's sending: the twenty catalogue buttons against the simulated board, the
// over-long frame without CR, single keys, the line box, and sending with no port open.

#include "app/alertanswerer.h"
#include "support/ptypeer.h"
#include "windows/testerbench.h"

#include <QClipboard>
#include <QColor>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace bl4410;

namespace {

// QCOMPARE matches a QColor exactly, so the window's palette must hold these very channel values.
// In the table below green stands with accepted data frames, red with rejected ones, blue with the
// bootloader's notices, yellow with the application's answers and white with no answer at all.
const QColor Blue(0, 0, 255);
const QColor Green(0, 255, 0);
const QColor Red(255, 0, 0);
const QColor Yellow(255, 255, 0);
const QColor White(255, 255, 255);

// Reads the Base role from the palette, which is the background of a line edit, so the colour can
// be compared without waiting for a repaint or grabbing pixels.
QColor codeColour(TesterBench& bench)
{
    return bench.control<QLineEdit>(QStringLiteral("responsecode"))->palette().color(QPalette::Base);
}

// The index is part of the object name, so 7 finds "cmmd_7". The same index stands in the index
// column of the catalogue test, from 0 to 19.
QPushButton* catalogueButton(TesterBench& bench, int index)
{
    return bench.control<QPushButton>(QStringLiteral("cmmd_%1").arg(index));
}

// A tester window with COM5 chosen and the test's own pseudo-terminal peer on the far end.
struct PeerBench {
    // Declared before the bench and so destroyed after it: the far end of the line still exists
    // while the window is taken down.
    PtyPeer peer;
    TesterBench bench;

    // The device is handed to the bench before the window opens, and the port is chosen last. A
    // false result stops the calling test at its QVERIFY; when the pseudo-terminal could not be
    // made, the warning printed first gives the reason.
    [[nodiscard]] bool open()
    {
        if (!peer.isValid()) {
            qWarning("%s", qPrintable(peer.problem()));
            return false;
        }
        bench.useDevice(peer.linkPath());
        bench.open();
        return bench.choosePort(BenchPort);
    }

    // What the window sent before a marker key typed in the immediate box now ("<no marker>" if
    // the marker never came): anything still on its way arrives first. Texts the key changes are
    // read before.
    [[nodiscard]] QByteArray sentBeforeAMarker()
    {
        // The marker takes the same way out as all other bytes, so whatever was sent earlier must
        // reach the peer ahead of it. That proves silence without a fixed waiting time. The key
        // also counts and shows like any other, which is why the key log, the count and the
        // transmit box have to be compared before this call.
        QTest::keyClick(bench.control<QLineEdit>(QStringLiteral("immediate")), 'Z', Qt::ShiftModifier);
        const QByteArray sent = peer.readMasterUntil("Z");
        // A stray CR ahead of the marker arrives as "\rZ" and is returned as "\r", while silence
        // gives an empty array. If the marker is missing, the prefix keeps the result from being
        // empty, so a dead line cannot pass for a quiet one.
        return sent.endsWith('Z') ? sent.chopped(1) : QByteArray("<no marker>") + sent;
    }
};

} // namespace

// Tests that need real answers start the simulated board; those that check the exact bytes on the
// line use PeerBench, where nothing answers. The key log clearing and line editing tests do
// without a port.
class TstTesterSending : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs a slot with the one of the same name plus "_data", and runs the test once for
    // each row that one adds. Renaming one of the two means renaming the other.
    void catalogueButtonSendsItsFrameAndShowsTheAnswer_data();
    void catalogueButtonSendsItsFrameAndShowsTheAnswer();
    void limitFrameGoesOutWithoutCr();
    void immediateKeysGoOutOneByOne();
    void immediateDropsKeysThatAreNotSent_data();
    void immediateDropsKeysThatAreNotSent();
    void tabLeavesTheKeyBoxesWithoutSending();
    void doubleClickClearsKeyLogAndCount_data();
    void doubleClickClearsKeyLogAndCount();
    void lineBoxTakesOnlyEditingKeys_data();
    void lineBoxTakesOnlyEditingKeys();
    void enterInLineBoxSendsTheLine();
    void withoutPortButtonsClearAndKeysCountButNothingGoesOut();
};

void TstTesterSending::catalogueButtonSendsItsFrameAndShowsTheAnswer_data()
{
    // Each row streams its values in the order of these columns, and the test fetches them by
    // these names and types. A new column needs a change in the row helper, in the hand-written
    // row for index 3 and in the fetches.
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("start");  // where the board starts: its application or its bootloader
    QTest::addColumn<QString>("line");   // text of the line box
    QTest::addColumn<QString>("shown");  // transmit box
    QTest::addColumn<QString>("logged"); // what the board took in
    QTest::addColumn<QString>("received");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<QString>("explanation");

    const QString boot = QStringLiteral("boot");
    const QString app = QStringLiteral("app");
    // Builds the usual row, where the transmit box and the board's log both show the frame with
    // its CR spelled "[cr]". The answer "Bw" becomes "!Bw[cr]", but an empty answer stays an empty
    // string instead of "![cr]"; the test takes that as the sign that no answer may come.
    auto row = [](const char* name, int index, const QString& start, const QString& frame, const QString& answer,
                  const QString& code, const QColor& colour, const QString& explanation, const QString& line = {}) {
        QTest::newRow(name) << index << start << line << frame + "[cr]" << frame + "[cr]"
                            << (answer.isEmpty() ? QString() : "!" + answer + "[cr]") << code << colour << explanation;
    };
    // The count says 09 while eight data bytes follow. The last byte 33 fits a count of 08, so the
    // checksum is off here too, yet the answer expected is the one about the count.
    row("0 (u) dd < nn", 0, boot, "$:09000800046ED8CF05F0E0CF33", "Bu", "u", Red,
        "':nn' Data bytes received<nn, frame rejected");
    // The well-formed frame that its neighbours vary: the bytes from 08 up to the last CF add up
    // to 4CD hex, and CD plus the checksum 33 gives 00 in the low byte.
    row("1 (a) dd = Nominal", 1, boot, "$:08000800046ED8CF05F0E0CF33", "Ba", "a", Green,
        "':nn' Data bytes received=nn, frame accepted");
    row("2 (o) dd > nn", 2, boot, "$:07000800046ED8CF05F0E0CF33", "Bo", "o", Red,
        "':nn' Data bytes received>nn, frame rejected");
    // Written out by hand because the row helper would add "[cr]" to the frame. This one has no
    // CR: the board answers as soon as its line is full, and its log marks that with "(line
    // limit)".
    QTest::newRow("3 (l) dd > limit") << 3 << boot << QString() << "$:1001B000AA0EA76EA68200000350F21200011200E00"
                                      << "$:1001B000AA0EA76EA68200000350F21200011200E00 (line limit)"
                                      << "!Bl[cr]"
                                      << "l" << Red << "':nn' Data line limit reached, frame rejected";
    // The accepted frame of index 1 with its checksum raised from 33 to 34, so nothing but the
    // checksum can be the reason for the refusal.
    row("4 (s) Bad checksum", 4, boot, "$:08000800046ED8CF05F0E0CF34", "Bs", "s", Red,
        "':nn' Checksum mismatch, frame rejected");
    row("5 (f) Bad framing", 5, boot, "$Z0000", "Bf", "f", Red, "'X---' Not command or hex data, frame rejected");
    row("6 (i) Comment line", 6, boot, "$;this is a test", "Bi", "i", Blue, "';xxxx' Comment line ignored");
    row("7 (w) Querry", 7, boot, "$?", "Bw", "w", Blue, "Bootloader waiting for data");
    row("8 (e) Erase App ROM", 8, boot, "$E", "Be", "e", Blue, "Application ROM erased");
    row("9 (c) End Of File record", 9, boot, "$:00000001FF", "Bc", "c", Blue,
        "End Of File record, programming complete");
    row("10 (r) Reset CPU", 10, boot, "$R", "Br", "r", Blue, "Forced CPU reset");
    // The guard comes from the bench's constant and not from a literal, so the row follows when
    // that constant changes. The board starts in its application here, but the answer is already
    // the bootloader's.
    row("11 (b) App Entry, configured guard", 11, app, "$00FF" + QString::fromLatin1(BenchGuard), "Bb", "b", Blue,
        "Bootloader entry from reset");
    // An application answer has no letter code; the code box shows a pair of digits instead. Index
    // 19 shows which pair: "000601" gives "06", the second one, and the 01 after it is the reset
    // cause.
    row("12 Ping", 12, app, "$0000", "0000BL4410-SIM", "00", Yellow, "App: Firmware ID querry");
    // Sixteen data bytes make 44 characters with the "$". The frame of index 3 is this one with a
    // single 0 added, so the two rows stand on either side of the line limit.
    row("13 (a) dd = Maximum", 13, boot, "$:1001B000AA0EA76EA68200000350F21200011200E0", "Ba", "a", Green,
        "':nn' Data bytes received=nn, frame accepted");
    // The line box holds the text without the "$", which the window puts in front. For the other
    // buttons the box is empty and the frame comes from the catalogue.
    row("14 Line at once", 14, boot, "$:00000001FF", "Bc", "c", Blue, "End Of File record, programming complete",
        ":00000001FF");
    // An empty line is still sent, as a bare "$" with CR, and the board's refusal is shown like
    // any other answer.
    row("14 Line at once, empty line", 14, boot, "$", "Bf", "f", Red, "'X---' Not command or hex data, frame rejected");
    // The count 10 promises sixteen data bytes but the line ends after the record type. With
    // neither data nor checksum the answer is "z", not the "u" of a frame that is merely short.
    row("15 (z) no dd + cc", 15, boot, "$:1001B000", "Bz", "z", Red, "':nn' No dd/cc bytes received, frame rejected");
    row("16 (a) dd = Minimum", 16, boot, "$:01019000105E", "Ba", "a", Green,
        "':nn' Data bytes received=nn, frame accepted");
    row("17 (a) dd =CodeSpace", 17, boot, "$:100B9000F3CF01F0F4CF00F06902F3500026675064", "Ba", "a", Green,
        "':nn' Data bytes received=nn, frame accepted");
    // With no answer expected, the displays must stay as the button click cleared them: code "-",
    // white, and "---" as the explanation.
    row("18 Reset!, no answer", 18, app, "$0007", QString(), "-", White, "---");
    row("19 Reset?", 19, app, "$0006", "000601", "06", Yellow, "App: Reset cause=01: Power up");
}

void TstTesterSending::catalogueButtonSendsItsFrameAndShowsTheAnswer()
{
    QFETCH(int, index);
    QFETCH(QString, start);
    QFETCH(QString, line);
    QFETCH(QString, shown);
    QFETCH(QString, logged);
    QFETCH(QString, received);
    QFETCH(QString, code);
    QFETCH(QColor, colour);
    QFETCH(QString, explanation);

    TesterBench bench;
    QVERIFY(bench.startBoard(start));
    bench.open();
    QVERIFY(bench.choosePort(BenchPort));
    // A button first clears what an earlier answer left in the displays.
    if (start == QLatin1String("app"))
        QTest::mouseClick(catalogueButton(bench, 12), Qt::LeftButton);
    else
        QTest::mouseClick(catalogueButton(bench, 7), Qt::LeftButton);
    // The warm-up answer has to be on show before the real click. Without it the displays would
    // still be in their first state, and a button that clears nothing would go unnoticed, above
    // all in the row without an answer.
    QTRY_VERIFY(!bench.text(QStringLiteral("rxbufferbox")).isEmpty());
    // Taken after the warm-up answer, so the warm-up frame is already in the log and mid(before)
    // holds only what the tested button sends.
    const qsizetype before = bench.loggedFrames().size();

    bench.control<QLineEdit>(QStringLiteral("lineatonce"))->setText(line);
    QTest::mouseClick(catalogueButton(bench, index), Qt::LeftButton);

    // Waits for the board's log first, since the frame has to travel through the line. The whole
    // remainder of the log is compared, so a frame that arrives cut in two does not match.
    QTRY_COMPARE(bench.loggedFrames().mid(before), QStringList{logged});
    QCOMPARE(bench.text(QStringLiteral("txbufferbox")), shown);
    // The answer needs another wait. The checks after it do not wait: code, colour and explanation
    // must be in place once the receive box shows the answer. When no answer is due, this passes
    // at once on the cleared box, so the extra step below is needed.
    QTRY_COMPARE(bench.text(QStringLiteral("rxbufferbox")), received);
    QCOMPARE(bench.text(QStringLiteral("responsecode")), code);
    QCOMPARE(codeColour(bench), colour);
    QCOMPARE(bench.text(QStringLiteral("responsedecode")), explanation);
    QCOMPARE(bench.text(QStringLiteral("lineatonce")), line);
    if (received.isEmpty()) {
        // An answer to the frame would show before the answer to "Reset?", sent after it.
        QSignalSpy shownAnswers(bench.control<QLineEdit>(QStringLiteral("rxbufferbox")), &QLineEdit::textChanged);
        // The spy is in place before this click and so records each change of the box. A late
        // answer to "$0007" would come in ahead of "!000601[cr]" and appear as a second non-empty
        // text.
        QTest::mouseClick(catalogueButton(bench, 19), Qt::LeftButton);
        QTRY_COMPARE(bench.text(QStringLiteral("rxbufferbox")), QStringLiteral("!000601[cr]"));
        QCOMPARE(nonEmptyTexts(shownAnswers), QStringList{QStringLiteral("!000601[cr]")});
    }
}

void TstTesterSending::limitFrameGoesOutWithoutCr()
{
    PeerBench fixture;
    QVERIFY(fixture.open());
    PtyPeer& peer = fixture.peer;
    TesterBench& bench = fixture.bench;

    QTest::mouseClick(catalogueButton(bench, 3), Qt::LeftButton);

    const QByteArray frame("$:1001B000AA0EA76EA68200000350F21200011200E00");
    // Guards the literal itself: the "$", a record of 43 characters and one digit too many make
    // 45.
    QCOMPARE(frame.size(), 45);
    // Reads exactly the frame's length, so a CR sent after it would stay on the line and turn up
    // in front of the marker.
    QCOMPARE(peer.readMaster(frame.size()), frame);
    QCOMPARE(bench.text(QStringLiteral("txbufferbox")), QString::fromLatin1(frame));
    QCOMPARE(fixture.sentBeforeAMarker(), QByteArray()); // no CR after the frame
}

void TstTesterSending::immediateKeysGoOutOneByOne()
{
    PeerBench fixture;
    QVERIFY(fixture.open());
    PtyPeer& peer = fixture.peer;
    TesterBench& bench = fixture.bench;
    auto* immediate = bench.control<QLineEdit>(QStringLiteral("immediate"));

    // Each key is awaited at the peer before the next one is pressed. A window that held keys back
    // until Enter would fail at this first read.
    QTest::keyClick(immediate, '$');
    QCOMPARE(peer.readMaster(1), QByteArray("$"));
    QCOMPARE(immediate->text(), QStringLiteral("$"));
    QTest::keyClick(immediate, 'R', Qt::ShiftModifier);
    QCOMPARE(peer.readMaster(1), QByteArray("R"));
    QTest::keyClick(immediate, Qt::Key_Return);
    QCOMPARE(peer.readMaster(1), QByteArray("\r"));

    // The key log gathers all keys, while the immediate box and the transmit box show just the
    // last one. Enter counts as one key although it shows as four characters.
    QCOMPARE(bench.text(QStringLiteral("immediatestring")), QStringLiteral("$R[cr]"));
    QCOMPARE(immediate->text(), QStringLiteral("[cr]"));
    QCOMPARE(bench.text(QStringLiteral("keycount")), QStringLiteral("3"));
    QCOMPARE(bench.text(QStringLiteral("txbufferbox")), QStringLiteral("[cr]"));
    QCOMPARE(fixture.sentBeforeAMarker(), QByteArray());
}

void TstTesterSending::immediateDropsKeysThatAreNotSent_data()
{
    // Key and text are separate columns because the event carries both, and the rows differ in
    // which of them matters: the arrow has a key code but no character.
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");

    QTest::newRow("backspace") << int(Qt::Key_Backspace) << "\b" << Qt::KeyboardModifiers();
    QTest::newRow("escape") << int(Qt::Key_Escape) << "\x1b" << Qt::KeyboardModifiers();
    // DEL is character 127, just above the last printable one. The line box below accepts the same
    // key for editing; the immediate box must drop it.
    QTest::newRow("delete, 127") << int(Qt::Key_Delete) << "\x7f" << Qt::KeyboardModifiers();
    QTest::newRow("e acute, above 126") << int(Qt::Key_Eacute) << QStringLiteral("\u00e9") << Qt::KeyboardModifiers();
    QTest::newRow("ctrl+V, a control character")
        << int(Qt::Key_V) << "\x16" << Qt::KeyboardModifiers(Qt::ControlModifier);
    QTest::newRow("left arrow, no character") << int(Qt::Key_Left) << QString() << Qt::KeyboardModifiers();
}

void TstTesterSending::immediateDropsKeysThatAreNotSent()
{
    QFETCH(int, key);
    QFETCH(QString, text);
    QFETCH(Qt::KeyboardModifiers, modifiers);

    PeerBench fixture;
    QVERIFY(fixture.open());
    PtyPeer& peer = fixture.peer;
    TesterBench& bench = fixture.bench;
    // Known clipboard text makes a paste visible: if Ctrl+V got through to the line edit, "pasted"
    // would show up in the box.
    QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
    auto* immediate = bench.control<QLineEdit>(QStringLiteral("immediate"));
    // One accepted key first, so that Backspace and Delete meet a box with something in it and the
    // count has a value other than its initial 0.
    QTest::keyClick(immediate, 'A', Qt::ShiftModifier);
    QCOMPARE(peer.readMaster(1), QByteArray("A"));

    // sendKeyEvent takes the text as given, so the character the window sees is the one in the row
    // and not one that Qt Test derives from the key.
    QTest::sendKeyEvent(QTest::Click, immediate, Qt::Key(key), text, modifiers);

    QCOMPARE(immediate->text(), QStringLiteral("A"));
    QCOMPARE(bench.text(QStringLiteral("immediatestring")), QStringLiteral("A"));
    QCOMPARE(bench.text(QStringLiteral("keycount")), QStringLiteral("1"));
    QCOMPARE(fixture.sentBeforeAMarker(), QByteArray());
}

void TstTesterSending::tabLeavesTheKeyBoxesWithoutSending()
{
    PeerBench fixture;
    QVERIFY(fixture.open());
    TesterBench& bench = fixture.bench;
    TesterWindow& window = bench.window();
    // Keyboard focus exists only in the active window; without this wait the hasFocus() checks
    // would depend on the window system's timing.
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto* immediate = bench.control<QLineEdit>(QStringLiteral("immediate"));
    auto* line = bench.control<QLineEdit>(QStringLiteral("lineatonce"));

    immediate->setFocus();
    QTest::keyClick(immediate, Qt::Key_Tab);
    QTRY_VERIFY(bench.control(QStringLiteral("immediatestring"))->hasFocus());
    line->setFocus();
    QTest::keyClick(line, Qt::Key_Tab);
    QTRY_VERIFY(!line->hasFocus());

    // Tab has a character of its own, 9, so it could be taken for a key to send. It must move the
    // focus only: no count, no text and no byte on the line.
    QCOMPARE(bench.text(QStringLiteral("keycount")), QStringLiteral("0"));
    QCOMPARE(line->text(), QString());
    QCOMPARE(fixture.sentBeforeAMarker(), QByteArray());
}

void TstTesterSending::doubleClickClearsKeyLogAndCount_data()
{
    // Either box must clear both, so the test compares both whichever one was clicked.
    QTest::addColumn<QString>("clicked");
    QTest::newRow("on the key log") << QStringLiteral("immediatestring");
    QTest::newRow("on the key count") << QStringLiteral("keycount");
}

void TstTesterSending::doubleClickClearsKeyLogAndCount()
{
    QFETCH(QString, clicked);
    TesterBench bench;
    bench.open();
    auto* immediate = bench.control<QLineEdit>(QStringLiteral("immediate"));
    QTest::keyClicks(immediate, QStringLiteral("ab"));
    // Key_Enter is the key on the number pad; it must be logged as "[cr]" just like Key_Return in
    // the other tests. No port is chosen here, so logging and counting do not depend on one.
    QTest::keyClick(immediate, Qt::Key_Enter);
    QCOMPARE(bench.text(QStringLiteral("immediatestring")), QStringLiteral("ab[cr]"));
    QCOMPARE(bench.text(QStringLiteral("keycount")), QStringLiteral("3"));

    QTest::mouseDClick(bench.control(clicked), Qt::LeftButton);

    QCOMPARE(bench.text(QStringLiteral("immediatestring")), QString());
    QCOMPARE(bench.text(QStringLiteral("keycount")), QStringLiteral("0"));
    // One more key shows that the count itself was reset and not just its display: it goes to 1,
    // not on to 4.
    QTest::keyClick(immediate, 'c');
    QCOMPARE(bench.text(QStringLiteral("keycount")), QStringLiteral("1"));
}

void TstTesterSending::lineBoxTakesOnlyEditingKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("cursor");

    // The box holds "ab" with the cursor between the two letters.
    const Qt::KeyboardModifiers none;
    // Starting from "a|b", the expected cursor tells apart edits that the text alone would not: x
    // goes in between and leaves the cursor at 2, Backspace takes the a and leaves it at 0, DEL
    // takes the b and leaves it at 1.
    QTest::newRow("printable is inserted") << int(Qt::Key_X) << "x" << none << "axb" << 2;
    QTest::newRow("backspace edits") << int(Qt::Key_Backspace) << "\b" << none << "b" << 0;
    QTest::newRow("DEL edits") << int(Qt::Key_Delete) << "\x7f" << none << "a" << 1;
    QTest::newRow("arrow moves") << int(Qt::Key_Left) << QString() << none << "ab" << 0;
    QTest::newRow("ctrl+V does not paste")
        << int(Qt::Key_V) << "\x16" << Qt::KeyboardModifiers(Qt::ControlModifier) << "ab" << 1;
    QTest::newRow("escape is ignored") << int(Qt::Key_Escape) << "\x1b" << none << "ab" << 1;
    QTest::newRow("above 127 is ignored") << int(Qt::Key_Eacute) << QStringLiteral("\u00e9") << none << "ab" << 1;
}

void TstTesterSending::lineBoxTakesOnlyEditingKeys()
{
    QFETCH(int, key);
    QFETCH(QString, text);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QString, expected);
    QFETCH(int, cursor);

    TesterBench bench;
    bench.open();
    QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
    auto* line = bench.control<QLineEdit>(QStringLiteral("lineatonce"));
    QTest::keyClicks(line, QStringLiteral("ab"));
    QCOMPARE(line->text(), QStringLiteral("ab"));
    // In the middle, Backspace and DEL each have a letter to remove and the arrow has room to
    // move; at the end of the text DEL would change nothing.
    line->setCursorPosition(1);

    QTest::sendKeyEvent(QTest::Click, line, Qt::Key(key), text, modifiers);

    QCOMPARE(line->text(), expected);
    QCOMPARE(line->cursorPosition(), cursor);
    QCOMPARE(bench.text(QStringLiteral("txbufferbox")), QString());
}

void TstTesterSending::enterInLineBoxSendsTheLine()
{
    TesterBench bench;
    QVERIFY(bench.startBoard(QStringLiteral("boot")));
    bench.open();
    QVERIFY(bench.choosePort(BenchPort));
    auto* line = bench.control<QLineEdit>(QStringLiteral("lineatonce"));
    QTest::keyClicks(line, QStringLiteral(":00000001FF"));

    QTest::keyClick(line, Qt::Key_Return);

    // The typed text has neither "$" nor CR; the window adds both. No warm-up frame was sent here,
    // so the whole log must be this one entry.
    QTRY_COMPARE(bench.loggedFrames(), QStringList{QStringLiteral("$:00000001FF[cr]")});
    QCOMPARE(bench.text(QStringLiteral("txbufferbox")), QStringLiteral("$:00000001FF[cr]"));
    QTRY_COMPARE(bench.text(QStringLiteral("responsecode")), QStringLiteral("c"));
    // The line stays in the box after sending, so it can be sent again or changed.
    QCOMPARE(line->text(), QStringLiteral(":00000001FF"));
}

void TstTesterSending::withoutPortButtonsClearAndKeysCountButNothingGoesOut()
{
    TesterBench bench;
    QVERIFY(bench.startBoard(QStringLiteral("boot")));
    bench.open();
    QVERIFY(bench.choosePort(BenchPort));
    // Fills the displays with a real answer first, so that the clearing checked below has
    // something to remove.
    QTest::mouseClick(catalogueButton(bench, 7), Qt::LeftButton);
    QTRY_COMPARE(bench.text(QStringLiteral("responsecode")), QStringLiteral("w"));
    // Choosing the first entry, "Select", is what closes the port; the next check makes sure that
    // it did before anything is clicked.
    QVERIFY(bench.choosePort(QStringLiteral("Select")));
    QVERIFY(!bench.window().station().isPortOpen());
    AlertAnswerer answerer;

    // The erase button still clears the displays although its frame cannot be sent. The transmit
    // box stays empty too, since it shows what went out and not what was asked for.
    QTest::mouseClick(catalogueButton(bench, 8), Qt::LeftButton);
    QTest::keyClick(bench.control(QStringLiteral("immediate")), 'E', Qt::ShiftModifier);
    QTest::keyClick(bench.control(QStringLiteral("immediate")), Qt::Key_Return);

    QCOMPARE(bench.text(QStringLiteral("responsecode")), QStringLiteral("-"));
    QCOMPARE(codeColour(bench), White);
    QCOMPARE(bench.text(QStringLiteral("responsedecode")), QStringLiteral("---"));
    QCOMPARE(bench.text(QStringLiteral("txbufferbox")), QString());
    QCOMPARE(bench.text(QStringLiteral("rxbufferbox")), QString());
    QCOMPARE(bench.text(QStringLiteral("immediatestring")), QStringLiteral("E[cr]"));
    QCOMPARE(bench.text(QStringLiteral("keycount")), QStringLiteral("2"));
    // The full log holds only the query from before the port was closed, so neither the button's
    // "$E" nor the typed E and Enter reached the board.
    QCOMPARE(bench.board().endAndReadLog(), QStringList{QStringLiteral("$?[cr]")});
    QCOMPARE(answerer.seen().size(), 0);
}

// The macro supplies main() for this test program. The moc output is included below because the
// class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TstTesterSending)
#include "tst_testersending.moc"
