/*
 * Checks the frames sent to the board: a $, the text and a closing CR, with one catalogue frame
 * that deliberately lacks the CR. Catalogue frames are fetched by index, and indices such as 3,
 * 11, 13 and 14 are written out in the tests, so reordering the catalogue means changing them too.
 * The Intel HEX rules are worked out again in two local helpers, so that the records are not
 * judged by the code that supplies them. The last test covers the frames built outside the
 * catalogue.
 */
#include "protocol/frames.h"

#include <QTest>

#include <set>

using namespace bl4410;

namespace {

// Intel HEX: the checksum byte makes the sum of all bytes of the record 0 modulo 256.
bool checksumIsValid(const QByteArray& record)
{
    // A colon plus two digits per byte gives an odd length. The shape is tested first because
    // fromHex reports no error on malformed input.
    if (!record.startsWith(':') || record.size() % 2 == 0)
        return false;
    const QByteArray bytes = QByteArray::fromHex(record.mid(1));
    int sum = 0;
    for (const char b : bytes)
        sum += static_cast<unsigned char>(b);
    // For :00000001FF the bytes add up to 1 + 255 = 256, which leaves 0.
    return sum % 256 == 0;
}

// Bytes behind the header that the byte count nn announces: nn data bytes and the checksum.
bool lengthMatchesByteCount(const QByteArray& record)
{
    bool ok = false;
    const int count = record.mid(1, 2).toInt(&ok, 16);
    // One colon, then two digits for each byte: count, two of address, type, the data and the
    // checksum. A count of 10 hex gives 1 + 2 * 21 = 43 characters, a count of 0 gives 11.
    return ok && record.size() == 1 + 2 * (1 + 2 + 1 + count + 1);
}

} // namespace

class FramesTest : public QObject {
    Q_OBJECT

private slots:
    void catalogueHasTwentyButtonsInIndexOrder();
    void everyFrameButTheLimitFrameEndsWithCr();
    void limitFrameIsMaximumRecordPlusOneDigitWithoutCr();
    void entryFrameCarriesTheConfiguredGuard_data();
    void entryFrameCarriesTheConfiguredGuard();
    void lineFrameCarriesTheOperatorsLine_data();
    void lineFrameCarriesTheOperatorsLine();
    void recordsDrawTheirCaptionsAnswer_data();
    void recordsDrawTheirCaptionsAnswer();
    void badChecksumFrameDiffersFromTheNominalOnlyInItsChecksum();
    void indexOutsideTheCatalogueSendsNothing();
    void runTimeFrames();
};

// A row's index must equal its position. The set drops duplicates, so 20 entries in it prove that
// no two captions are alike.
void FramesTest::catalogueHasTwentyButtonsInIndexOrder()
{
    const auto& rows = testCatalogue();
    QCOMPARE(rows.size(), std::size_t{20});
    std::set<QByteArray> captions;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        QCOMPARE(rows[i].index, static_cast<int>(i));
        captions.insert(rows[i].caption);
    }
    QCOMPARE(captions.size(), std::size_t{20});
}

void FramesTest::everyFrameButTheLimitFrameEndsWithCr()
{
    for (int index = 0; index < CatalogueSize; ++index) {
        const QByteArray frame = catalogueFrame(index, "A5C3", "x");
        QVERIFY2(frame.startsWith('$'), qPrintable(QString::number(index)));
        // Index 3 is the limit frame. Together the two checks allow the other frames one CR, at
        // the very end, and none inside.
        QCOMPARE(frame.endsWith('\r'), index != 3);
        QCOMPARE(frame.count('\r'), index == 3 ? 0 : 1);
    }
}

void FramesTest::limitFrameIsMaximumRecordPlusOneDigitWithoutCr()
{
    const QByteArray limit = catalogueFrame(3, "A5C3");
    QCOMPARE(limit, QByteArray("$:1001B000AA0EA76EA68200000350F21200011200E00"));
    QCOMPARE(limit.size(), 45);
    // Frame 13 is the longest record that fits: 45 characters, or 43 without $ and CR. Putting a
    // digit in place of its CR keeps the 45 but makes the record one digit too long.
    QCOMPARE(limit, catalogueFrame(13, "A5C3").chopped(1) + '0');
    QCOMPARE(catalogueFrame(13, "A5C3").size() - 2, LongestRecordLength);
}

void FramesTest::entryFrameCarriesTheConfiguredGuard_data()
{
    QTest::addColumn<QByteArray>("guard");
    QTest::newRow("default guard") << QByteArray("A5C3");
    QTest::newRow("configured guard") << QByteArray("1B2F");
}

// The catalogue's entry button and entryFrame must send the same bytes; guard 1B2F gives $00FF1B2F
// and a CR from both.
void FramesTest::entryFrameCarriesTheConfiguredGuard()
{
    QFETCH(QByteArray, guard);
    const QByteArray expected = "$00FF" + guard + '\r';
    QCOMPARE(catalogueFrame(11, guard), expected);
    QCOMPARE(entryFrame(guard), expected);
}

void FramesTest::lineFrameCarriesTheOperatorsLine_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("typed record") << QByteArray(":00000001FF");
    QTest::newRow("empty line sends $ and CR") << QByteArray();
    QTest::newRow("text sent without checks") << QByteArray("hello $!");
}

void FramesTest::lineFrameCarriesTheOperatorsLine()
{
    QFETCH(QByteArray, line);
    // The line goes out as typed, with no escaping: "hello $!" keeps its own $ behind the leading
    // one.
    QCOMPARE(catalogueFrame(14, "A5C3", line), "$" + line + '\r');
}

// A record of the wrong length fails the checksum rule here as well; index 4 is the one row with a
// right length and a wrong checksum.
void FramesTest::recordsDrawTheirCaptionsAnswer_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("checksumValid");
    QTest::addColumn<bool>("lengthMatches");

    QTest::newRow("0 (u) dd < nn") << 0 << false << false;
    QTest::newRow("1 (a) nominal") << 1 << true << true;
    QTest::newRow("2 (o) dd > nn") << 2 << false << false;
    QTest::newRow("4 (s) bad checksum") << 4 << false << true;
    QTest::newRow("9 (c) end of file") << 9 << true << true;
    QTest::newRow("13 (a) maximum") << 13 << true << true;
    QTest::newRow("15 (z) no dd + cc") << 15 << false << false;
    QTest::newRow("16 (a) minimum") << 16 << true << true;
    QTest::newRow("17 (a) code space") << 17 << true << true;
}

// Checked by the Intel HEX rule, independently of how the table spells the frames.
void FramesTest::recordsDrawTheirCaptionsAnswer()
{
    QFETCH(int, index);
    QFETCH(bool, checksumValid);
    QFETCH(bool, lengthMatches);
    // Strips the $ and the CR. The limit frame could not be a row here: it has no CR, so
    // chopped(1) would take a digit.
    const QByteArray record = catalogueFrame(index, "A5C3").mid(1).chopped(1);
    QCOMPARE(checksumIsValid(record), checksumValid);
    QCOMPARE(lengthMatchesByteCount(record), lengthMatches);
}

void FramesTest::badChecksumFrameDiffersFromTheNominalOnlyInItsChecksum()
{
    // The CR in the pattern ties the replacement to the checksum at the end of the frame; digits
    // 33 elsewhere would stay as they are.
    QCOMPARE(catalogueFrame(4, "A5C3"), catalogueFrame(1, "A5C3").replace("33\r", "34\r"));
}

// These are the nearest indices outside 0 to 19. The result must be empty, not a bare $ and CR,
// which is a real frame: index 14 with an empty line.
void FramesTest::indexOutsideTheCatalogueSendsNothing()
{
    QVERIFY(catalogueFrame(-1, "A5C3").isEmpty());
    QVERIFY(catalogueFrame(20, "A5C3").isEmpty());
}

void FramesTest::runTimeFrames()
{
    QCOMPARE(eraseFrame(), QByteArray("$E\r"));
    // The record is passed with its colon, and lineFrame adds no more than $ and CR.
    QCOMPARE(lineFrame(":10010000214601360121470136007EFE09D2190140"),
             QByteArray("$:10010000214601360121470136007EFE09D2190140\r"));
    QCOMPARE(frame("0000"), QByteArray("$0000\r"));
}

QTEST_GUILESS_MAIN(FramesTest)
#include "tst_frames.moc"
