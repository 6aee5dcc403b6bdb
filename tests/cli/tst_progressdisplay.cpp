/*
 * Checks both styles of progress output by collecting the text in a string. With the flag false, a
 * line is written when a port reaches a further tenth; with true, one bar per port is redrawn in
 * place by cursor escapes. Both tests flush the stream before they read the string, because
 * QTextStream buffers.
 */
#include "cli/progressdisplay.h"

#include <QTest>

using namespace bl4410;

class ProgressDisplayTest : public QObject {
    Q_OBJECT

private slots:
    void plainLinesAtEachTenth();
    void barsRedrawInPlace();
};

void ProgressDisplayTest::plainLinesAtEachTenth()
{
    QString text;
    QTextStream out(&text);
    ProgressDisplay display({QStringLiteral("COM1"), QStringLiteral("COM2")}, false, out);
    for (int done = 1; done <= 25; ++done)
        display.update(0, done, 25);
    // Goes from nothing straight to 90%: one line is expected for the jump, not one for each tenth
    // passed.
    display.update(1, 9, 10);
    display.message(QStringLiteral("COM2: ComWrite error"));
    display.update(1, 10, 10);
    out.flush();

    QStringList expected;
    for (int tenth = 1; tenth <= 10; ++tenth) {
        // 25 lines: a tenth is passed at 3, 5, 8, 10, ... lines
        const int lines = (tenth * 25 + 9) / 10;
        // Adding 9 before the division rounds up: tenth 1 gives 34 / 10 = 3 lines, tenth 3 gives
        // 84 / 10 = 8.
        expected << QStringLiteral("COM1: %1% (%2/25 lines)").arg(tenth * 10).arg(lines);
    }
    expected << QStringLiteral("COM2: 90% (9/10 lines)") << QStringLiteral("COM2: ComWrite error")
             << QStringLiteral("COM2: 100% (10/10 lines)");
    QCOMPARE(text.split(QLatin1Char('\n'), Qt::SkipEmptyParts), expected);
    QVERIFY(!text.contains(QLatin1Char('\x1b')));
}

void ProgressDisplayTest::barsRedrawInPlace()
{
    QString text;
    QTextStream out(&text);
    ProgressDisplay display({QStringLiteral("COM1"), QStringLiteral("/dev/pts/9")}, true, out);
    display.update(1, 5, 10);
    display.message(QStringLiteral("alert"));
    out.flush();

    // Drawn once, then after the update and after the message the cursor goes back up over both bars.
    QCOMPARE(text.count(QStringLiteral("\x1b[2A")), 2);
    const qsizetype alert = text.lastIndexOf(QStringLiteral("alert\n"));
    // A missing message would give -1, and 0 would mean that no bars were drawn before it.
    QVERIFY(alert > 0);
    const QString afterAlert = text.mid(alert);
    // Names are padded to the longest one. COM1 has had no update, so its total is 0 and a dash
    // stands for the percentage; the other bar fills 15 of 30 cells for 5 of 10.
    QVERIFY(afterAlert.contains(QStringLiteral("COM1       [..............................]   - 0/0 lines")));
    QVERIFY(afterAlert.contains(QStringLiteral("/dev/pts/9 [###############...............]  50% 5/10 lines")));
}

QTEST_GUILESS_MAIN(ProgressDisplayTest)
#include "tst_progressdisplay.moc"
