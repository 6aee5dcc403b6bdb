/*
 * Pins down how ExtractResponse takes one response at a time out of a receive buffer that it edits
 * in place. The table gives a single call its input, its result and the buffer it must leave; the
 * tests behind it make several calls on one buffer, where what one call leaves is the input of the
 * next. The contract they share is that a response runs from the last start marker before the end
 * marker, and that an unfinished one stays in the buffer until more text arrives.
 */
#include "protocol/extractresponse.h"

#include <QTest>

using namespace bl4410;

namespace {
const QByteArray Start("!");
const QByteArray End("\r");
} // namespace

class ExtractResponseTest : public QObject {
    Q_OBJECT

private slots:
    void oneCall_data();
    void oneCall();
    void restIsCutToItsLastStartAtTheNextCall();
    void responsesSurviveAnyCutOfTheLine();
    void emptyStartMarkerLeavesBufferAlone();
};

// The third column matters as much as the result: whatever a call leaves behind decides what the
// next one finds.
void ExtractResponseTest::oneCall_data()
{
    QTest::addColumn<QByteArray>("buffer");
    QTest::addColumn<QByteArray>("result");
    QTest::addColumn<QByteArray>("bufferAfter");

    QTest::newRow("empty buffer") << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("one response") << QByteArray("!Ba\r") << QByteArray("Ba") << QByteArray();
    QTest::newRow("two responses: the second waits")
        << QByteArray("!Ba\r!Bc\r") << QByteArray("Ba") << QByteArray("!Bc\r");
    QTest::newRow("Ba then 0012") << QByteArray("!Ba\r!0012\r") << QByteArray("Ba") << QByteArray("!0012\r");
    QTest::newRow("text ahead of ! is lost") << QByteArray("xyz!Ba\r") << QByteArray("Ba") << QByteArray();
    QTest::newRow("last ! before the CR counts") << QByteArray("!junk!Ba\r") << QByteArray("Ba") << QByteArray();
    QTest::newRow("no CR yet: buffer kept") << QByteArray("!Ba") << QByteArray() << QByteArray("!Ba");
    QTest::newRow("no CR: cut to begin at the !") << QByteArray("xyz!B") << QByteArray() << QByteArray("!B");
    // Without a CR the last ! may open a response still under way, so "!c" stays and the older
    // starts are given up.
    QTest::newRow("no CR: cut to the last !") << QByteArray("!a!b!c") << QByteArray() << QByteArray("!c");
    QTest::newRow("neither ! nor CR: kept whole") << QByteArray("hello") << QByteArray() << QByteArray("hello");
    QTest::newRow("leading CR dropped first") << QByteArray("\r!Ba\r") << QByteArray("Ba") << QByteArray();
    QTest::newRow("text CR text: only the text behind the CR stays")
        << QByteArray("abc\rdef") << QByteArray() << QByteArray("def");
    // The cut to the last ! is not made in the call that dropped a CR: "de!f" stays whole here,
    // while "xyz!B" above, with no CR, is cut at once.
    QTest::newRow("rest behind a dropped CR is not cut")
        << QByteArray("abc\rde!f") << QByteArray() << QByteArray("de!f");
    QTest::newRow("lone CR") << QByteArray("\r") << QByteArray() << QByteArray();
    // One call gets past three CRs with no ! before them and still returns the response behind
    // them.
    QTest::newRow("several CRs without ! dropped") << QByteArray("a\rb\r\r!Bw\r") << QByteArray("Bw") << QByteArray();
    QTest::newRow("! only behind the first CR") << QByteArray("Ba\r!Bc") << QByteArray() << QByteArray("!Bc");
    // Behind a response, a rest with no ! in it is dropped, even though the same kind of text is
    // kept when no CR has come ("hello" above).
    QTest::newRow("rest without ! dropped") << QByteArray("!Ba\rtrailing noise") << QByteArray("Ba") << QByteArray();
    QTest::newRow("rest with ! kept whole") << QByteArray("!Ba\rxx!B") << QByteArray("Ba") << QByteArray("xx!B");
    // An empty payload looks to the caller like "nothing complete yet", although a whole response
    // still waits in the buffer.
    QTest::newRow("empty payload gives the empty result")
        << QByteArray("!\r!Ba\r") << QByteArray() << QByteArray("!Ba\r");
    QTest::newRow("empty payload, rest without ! dropped") << QByteArray("!\rnoise") << QByteArray() << QByteArray();
    // The LF does no harm at the next call, which discards text ahead of the !.
    QTest::newRow("CR LF line ends: LF starts the rest")
        << QByteArray("!Ba\r\n!Bc\r\n") << QByteArray("Ba") << QByteArray("\n!Bc\r\n");
    QTest::newRow("LF is part of the payload") << QByteArray("!Ba\n\r") << QByteArray("Ba\n") << QByteArray();
    // The length is given because the literal holds a zero byte; without it the array would end
    // after two bytes.
    QTest::newRow("8-bit noise ahead") << QByteArray("\xFF\xFE\x00!Bs\r", 7) << QByteArray("Bs") << QByteArray();
    QTest::newRow("long application reply")
        << QByteArray("!0000BL4410 fw 2.07 build 311\r") << QByteArray("0000BL4410 fw 2.07 build 311") << QByteArray();
}

void ExtractResponseTest::oneCall()
{
    QFETCH(QByteArray, buffer);
    QFETCH(QByteArray, result);
    QFETCH(QByteArray, bufferAfter);

    QCOMPARE(ExtractResponse(Start, End, buffer), result);
    QCOMPARE(buffer, bufferAfter);
}

// Traced: the first call leaves "xx!B", the second finds no CR and cuts it to "!B", and the
// appended "c" and CR complete "Bc".
void ExtractResponseTest::restIsCutToItsLastStartAtTheNextCall()
{
    QByteArray buffer("!Ba\rxx!B");
    QCOMPARE(ExtractResponse(Start, End, buffer), QByteArray("Ba"));
    QCOMPARE(ExtractResponse(Start, End, buffer), QByteArray());
    QCOMPARE(buffer, QByteArray("!B"));
    buffer += "c\r";
    QCOMPARE(ExtractResponse(Start, End, buffer), QByteArray("Bc"));
    QVERIFY(buffer.isEmpty());
}

// The receive handler appends whatever the line delivered and takes responses until none is
// complete; however the line cuts the text, every response arrives once and in order.
void ExtractResponseTest::responsesSurviveAnyCutOfTheLine()
{
    // The text mixes in noise, a doubled CR and a doubled !, but no empty payload, since an empty
    // result ends the inner loop below.
    const QByteArray line("!Bb\r!Bw\rnoise!Ba\r\r!0000id 1.2\r!Bx\r..!!Bc\r");
    const QList<QByteArray> expected{"Bb", "Bw", "Ba", "0000id 1.2", "Bx", "Bc"};

    // Piece sizes run from single bytes to the whole text at once; mid() returns a shorter last
    // piece where the size does not divide evenly.
    for (qsizetype piece = 1; piece <= line.size(); ++piece) {
        QByteArray buffer;
        QList<QByteArray> received;
        for (qsizetype pos = 0; pos < line.size(); pos += piece) {
            buffer += line.mid(pos, piece);
            // One piece can complete several responses, so the buffer is drained before the next
            // piece is appended.
            for (QByteArray r = ExtractResponse(Start, End, buffer); !r.isEmpty();
                 r = ExtractResponse(Start, End, buffer))
                received << r;
        }
        QVERIFY2(
            received == expected,
            qPrintable(QStringLiteral("pieces of %1: %2").arg(piece).arg(QString::fromLatin1(received.join('|')))));
        // The text ends with a CR, so no unfinished response may be left over.
        QVERIFY(buffer.isEmpty());
    }
}

// With "!" as the start marker this buffer would give "Ba" and end up empty; with an empty marker
// the call must neither return nor remove anything.
void ExtractResponseTest::emptyStartMarkerLeavesBufferAlone()
{
    QByteArray buffer("x!Ba\ry");
    QCOMPARE(ExtractResponse(QByteArray(), End, buffer), QByteArray());
    QCOMPARE(buffer, QByteArray("x!Ba\ry"));
}

QTEST_GUILESS_MAIN(ExtractResponseTest)
#include "tst_extractresponse.moc"
