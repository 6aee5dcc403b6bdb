/*
 * Checks ShowAlert through its real modal window: which modes beep, how the text is aligned, what
 * each way of answering returns and how the window looks. ShowAlert blocks until the window is
 * answered, so each test that calls it first creates an AlertAnswerer, whose timer works inside
 * the alert's event loop. Anything about the live window is copied to locals in the answerer's
 * callback and compared after ShowAlert has returned, when the window is gone. Beeps are measured
 * as differences of a running count.
 */
#include "app/alertanswerer.h"
#include "app/beeper.h"
#include "app/showalert.h"
#include "core/alerttext.h"

#include <QFontInfo>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>

#include <utility>

using namespace bl4410;

// Lets the enum be a data column: addColumn() and QFETCH pass values through Qt's meta-type
// system.
Q_DECLARE_METATYPE(bl4410::AlertAnswer)

class TestShowAlert : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void failureTextPutsCodeAndDescriptionAheadOfText_data();
    void failureTextPutsCodeAndDescriptionAheadOfText();
    void modeChoosesBeepAlignmentAndText_data();
    void modeChoosesBeepAlignmentAndText();
    void operatorAnswerIsReturned_data();
    void operatorAnswerIsReturned();
    void everyAlertStartsWithAFreshWindowAndAnswer();
    void alertRequestedWhileOneIsShownIsDropped();
    void windowIsAFixedDialogWithBoldReadOnlyMessage();
    void longMessageWrapsAndScrollsOnlyVertically();
};

void TestShowAlert::failureTextPutsCodeAndDescriptionAheadOfText_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    // The second blank stands where a minus would be: 8005 gives "Error Code:  8005" and -5 gives
    // "Error Code: -5".
    QTest::newRow("positive code follows the colon after two spaces")
        << 8005 << "Port already open"
        << "COM3"
        << "Error Code:  8005\r\n\r\nPort already open\r\n\r\nCOM3";
    QTest::newRow("zero code is not negative") << 0 << "d"
                                               << "t"
                                               << "Error Code:  0\r\n\r\nd\r\n\r\nt";
    QTest::newRow("negative code has its minus and no second space") << -5 << "gone"
                                                                     << "t"
                                                                     << "Error Code: -5\r\n\r\ngone\r\n\r\nt";
    // The separator after the description is written even when no text follows it.
    QTest::newRow("empty text ends with two line breaks") << 2 << "No such file or directory"
                                                          << ""
                                                          << "Error Code:  2\r\n\r\nNo such file or directory\r\n\r\n";
}

void TestShowAlert::failureTextPutsCodeAndDescriptionAheadOfText()
{
    QFETCH(int, code);
    QFETCH(QString, description);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(FailureAlertText(Failure{code, description}, text), expected);
}

// Modes 0 to 3 show a window, and values on either side of that range do nothing at all. Code 7 is
// passed in the other modes too, to show that only mode 2 puts the failure into the text.
void TestShowAlert::modeChoosesBeepAlignmentAndText_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("window");
    QTest::addColumn<int>("beeps");
    QTest::addColumn<int>("alignment");
    QTest::addColumn<QString>("shown");

    const int centred = Qt::AlignHCenter;
    const int left = Qt::AlignLeft;
    QTest::newRow("0: beep, centred text") << 0 << 7 << "hello" << true << 1 << centred << "hello";
    QTest::newRow("1: silent, left text") << 1 << 7 << "hello" << true << 0 << left << "hello";
    // The alert text separates its parts with "\r\n", but the text box turns each pair into one
    // paragraph break and gives it back as "\n".
    QTest::newRow("2: beep, centred, failure ahead of text")
        << 2 << 7 << "hello" << true << 1 << centred << "Error Code:  7\n\nbroken\n\nhello";
    QTest::newRow("2: negative code, empty text")
        << 2 << -7 << "" << true << 1 << centred << "Error Code: -7\n\nbroken\n\n";
    QTest::newRow("3: beep, left text") << 3 << 7 << "hello" << true << 1 << left << "hello";
    QTest::newRow("4: nothing at all") << 4 << 7 << "hello" << false << 0 << 0 << "";
    QTest::newRow("-1: nothing at all") << -1 << 7 << "hello" << false << 0 << 0 << "";
}

void TestShowAlert::modeChoosesBeepAlignmentAndText()
{
    QFETCH(int, mode);
    QFETCH(int, code);
    QFETCH(QString, text);
    QFETCH(bool, window);
    QFETCH(int, beeps);
    QFETCH(int, alignment);
    QFETCH(QString, shown);

    AlertAnswerer answerer({AlertAnswer::Ok});
    const int beepsBefore = Beeper::count();
    const bool result = ShowAlert(QStringLiteral("Mode test"), text, mode, Failure{code, QStringLiteral("broken")});

    // One column serves both questions: the answer is OK, so a shown window returns true, and a
    // mode without a window returns false.
    QCOMPARE(result, window);
    QCOMPARE(Beeper::count() - beepsBefore, beeps);
    QCOMPARE(answerer.seen().size(), window ? 1 : 0);
    // No alert was recorded, so there is no first entry to look at.
    if (!window)
        return;
    const SeenAlert& seen = answerer.seen().first();
    QCOMPARE(seen.title, QStringLiteral("Mode test"));
    QCOMPARE(seen.message, shown);
    // The mask drops the vertical bits, which say nothing about left or centred text.
    for (const Qt::Alignment a : seen.alignments)
        QCOMPARE(int(a & Qt::AlignHorizontal_Mask), alignment);
}

void TestShowAlert::operatorAnswerIsReturned_data()
{
    QTest::addColumn<AlertAnswer>("answer");
    QTest::addColumn<bool>("result");

    QTest::newRow("OK clicked") << AlertAnswer::Ok << true;
    QTest::newRow("Cancel clicked") << AlertAnswer::Cancel << false;
    // Enter and Escape are sent to the window itself, not to a button, so these rows check the
    // dialog's own key handling.
    QTest::newRow("Enter answers OK") << AlertAnswer::EnterKey << true;
    QTest::newRow("Escape answers Cancel") << AlertAnswer::EscapeKey << false;
    QTest::newRow("window closed answers Cancel") << AlertAnswer::CloseWindow << false;
}

void TestShowAlert::operatorAnswerIsReturned()
{
    QFETCH(AlertAnswer, answer);
    QFETCH(bool, result);

    AlertAnswerer answerer({answer});
    QCOMPARE(ShowAlert(QStringLiteral("Answer"), QStringLiteral("text"), 0), result);
    QCOMPARE(answerer.seen().size(), 1);
    // The window must be off the screen by the time the answer is returned.
    QVERIFY(AlertAnswerer::visibleAlerts().isEmpty());
}

void TestShowAlert::everyAlertStartsWithAFreshWindowAndAnswer()
{
    // A QPointer turns null when its window is destroyed, so it can be tested after the alert
    // without touching freed memory.
    QList<QPointer<QDialog>> windows;
    AlertAnswerer answerer({AlertAnswer::Ok, AlertAnswer::CloseWindow},
                           [&windows](QDialog& dialog) { windows << &dialog; });

    QCOMPARE(ShowAlert(QStringLiteral("First"), QStringLiteral("a"), 1), true);
    // Closed without a button: the OK of the alert before must not carry over.
    QCOMPARE(ShowAlert(QStringLiteral("Second"), QStringLiteral("b"), 1), false);

    QCOMPARE(windows.size(), 2);
    // Null pointers show that each window was destroyed, not merely hidden for the next alert to
    // use again.
    QVERIFY(!windows[0]);
    QVERIFY(!windows[1]);
    QCOMPARE(answerer.seen()[1].title, QStringLiteral("Second"));
}

void TestShowAlert::alertRequestedWhileOneIsShownIsDropped()
{
    // The starting values here and below are ones a passing run cannot leave behind, so the test
    // also fails if the callback never runs.
    int beepsDuringSecond = -1;
    int visibleDuringSecond = -1;
    bool secondResult = true;
    bool asked = false;
    AlertAnswerer answerer({AlertAnswer::Ok}, [&](QDialog&) {
        // exchange() returns the old value: false for the first alert, which goes on to ask for a
        // second, and true for later ones. Without it, an alert that got through would ask for
        // another from its own callback.
        if (std::exchange(asked, true))
            return; // a second alert that got through is answered, not asked again
        const int before = Beeper::count();
        // Runs inside the first alert's event loop. Mode 2 normally beeps and shows a window, so
        // no beep together with a false result means that the whole request was dropped.
        secondResult = ShowAlert(QStringLiteral("Second"), QStringLiteral("dropped"), 2, Failure{1, "x"});
        beepsDuringSecond = Beeper::count() - before;
        visibleDuringSecond = int(AlertAnswerer::visibleAlerts().size());
    });

    QCOMPARE(ShowAlert(QStringLiteral("First"), QStringLiteral("shown"), 0), true);
    QCOMPARE(secondResult, false);
    QCOMPARE(beepsDuringSecond, 0);
    // The one visible window is the first alert itself.
    QCOMPARE(visibleDuringSecond, 1);
    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.seen().first().title, QStringLiteral("First"));

    // Once the first is gone, alerts show again.
    QCOMPARE(ShowAlert(QStringLiteral("Third"), QStringLiteral("shown"), 1), true);
    // Only "First" and "Third" were recorded; the dropped request left no entry.
    QCOMPARE(answerer.seen().size(), 2);
}

// The callback only gathers values, because a failed check inside it would leave the lambda and
// not the test. The locals start with values that fail the checks below, so a missing child widget
// is noticed as well.
void TestShowAlert::windowIsAFixedDialogWithBoldReadOnlyMessage()
{
    QPointer<QDialog> window;
    Qt::WindowFlags flags;
    bool fixedSize = false;
    bool readOnly = false;
    bool okDefault = false;
    bool okLeftOfCancel = false;
    bool buttonFace = false;
    QFont font;
    QString family;
    QFrame::Shape frame = QFrame::Box;

    AlertAnswerer answerer({AlertAnswer::Ok}, [&](QDialog& dialog) {
        window = &dialog;
        flags = dialog.windowFlags();
        // Equal minimum and maximum sizes are what keeps the operator from resizing the window.
        fixedSize = dialog.minimumSize() == dialog.maximumSize();
        auto* message = dialog.findChild<QTextEdit*>(QStringLiteral("message"));
        auto* ok = dialog.findChild<QPushButton*>(QStringLiteral("Command1_0"));
        auto* cancel = dialog.findChild<QPushButton*>(QStringLiteral("Command1_1"));
        if (!message || !ok || !cancel)
            return;
        readOnly = message->isReadOnly();
        font = message->font();
        family = QFontInfo(message->font()).family();
        frame = message->frameShape();
        // The message box is painted in the button colour, so it looks like part of the window and
        // not like an input field.
        buttonFace = message->palette().color(QPalette::Base) == dialog.palette().color(QPalette::Button);
        okDefault = ok->isDefault() && ok->text() == QLatin1String("OK") && cancel->text() == QLatin1String("Cancel");
        // The buttons must not overlap, and the pair has to reach into both halves of the window,
        // which rules out both being pushed to one side.
        okLeftOfCancel = ok->geometry().right() < cancel->geometry().left() &&
                         ok->geometry().left() < dialog.width() / 2 && cancel->geometry().right() > dialog.width() / 2;
    });
    QVERIFY(ShowAlert(QStringLiteral("Look"), QStringLiteral("text"), 0));

    QVERIFY(!window); // destroyed after the alert
    QVERIFY(flags.testFlag(Qt::Dialog));
    // This hint turns off the default title bar buttons, so that just the hints set explicitly
    // count.
    QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));
    QVERIFY(flags.testFlag(Qt::WindowTitleHint));
    QVERIFY(!flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(fixedSize);
    QVERIFY(readOnly);
    QVERIFY(okDefault);
    QVERIFY(okLeftOfCancel);
    QVERIFY(buttonFace);
    QCOMPARE(frame, QFrame::NoFrame);
    QVERIFY(font.bold());
    QCOMPARE(font.pointSizeF(), 8.25);
    QVERIFY2(family == QLatin1String("Liberation Sans") || family == QLatin1String("DejaVu Sans"), qPrintable(family));
}

void TestShowAlert::longMessageWrapsAndScrollsOnlyVertically()
{
    QString text;
    // Forty sentences of 75 characters without a line break make one paragraph of 3000 characters,
    // so any further line on screen comes from wrapping.
    for (int line = 0; line < 40; ++line)
        text += QStringLiteral("A rather long line of the message that needs more than the window's width. ");
    // It has no blank to break at. Wrapping at word ends alone would leave it sticking out and
    // give the text a horizontal range.
    text += QString(300, QLatin1Char('x')); // one word wider than the window

    Qt::ScrollBarPolicy horizontalPolicy = Qt::ScrollBarAsNeeded;
    int horizontalRange = -1;
    int verticalRange = -1;
    AlertAnswerer answerer({AlertAnswer::Ok}, [&](QDialog& dialog) {
        auto* message = dialog.findChild<QTextEdit*>(QStringLiteral("message"));
        if (!message)
            return;
        horizontalPolicy = message->horizontalScrollBarPolicy();
        // The layout may not be finished when the alert appears, so events are processed until the
        // vertical bar has a range. The horizontal range is read after that, when it is final.
        QTRY_VERIFY(message->verticalScrollBar()->maximum() > 0);
        horizontalRange = message->horizontalScrollBar()->maximum();
        verticalRange = message->verticalScrollBar()->maximum();
    });
    QVERIFY(ShowAlert(QStringLiteral("Long"), text, 3));

    QCOMPARE(horizontalPolicy, Qt::ScrollBarAlwaysOff);
    // A hidden bar can still have a range, with text cut off at the edge. Zero shows that the text
    // really fits the width.
    QCOMPARE(horizontalRange, 0);
    QVERIFY(verticalRange > 0);
}

QTEST_MAIN(TestShowAlert)
#include "tst_showalert.moc"
