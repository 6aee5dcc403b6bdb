/*
 * Checks how the reply decoder turns a device's payload into a short code, a colour and an
 * explanation, and how reset causes are read and worded. The tests are tables: a slot ending in
 * _data fills rows, and the slot of the same name runs once per row, fetching the columns by name.
 * The expected texts are written out in full, so a changed word in the decoder's tables fails
 * here. The reset cause is checked three ways: inside a decoded reply, as text for a number, and
 * as the number parsed from a payload.
 */
#include "protocol/responsecodes.h"

#include <QTest>

using namespace bl4410;

// Lets Rgb travel in a test-data column, where Qt Test stores values by meta-type.
Q_DECLARE_METATYPE(bl4410::Rgb)

namespace QTest {
// QCOMPARE calls this to print both colours when they differ, for example "255, 255, 0". Qt Test
// frees the result with delete[], so it has to come from qstrdup.
template <> char* toString(const bl4410::Rgb& colour)
{
    return qstrdup(QByteArray::number(colour.red) + ", " + QByteArray::number(colour.green) + ", " +
                   QByteArray::number(colour.blue));
}
} // namespace QTest

class ResponseCodesTest : public QObject {
    Q_OBJECT

private slots:
    void decode_data();
    void decode();
    void resetCauseText_data();
    void resetCauseText();
    void resetCauseOfReply_data();
    void resetCauseOfReply();
};

// Values are streamed in the order of the columns, and their types must match the declared ones,
// hence the explicit QByteArray.
void ResponseCodesTest::decode_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("decoded");
    QTest::addColumn<QString>("code");
    QTest::addColumn<Rgb>("colour");
    QTest::addColumn<QString>("explanation");

    const Rgb blue{0, 0, 255};
    const Rgb green{0, 255, 0};
    const Rgb red{255, 0, 0};
    const Rgb yellow{255, 255, 0};
    const Rgb none{0, 0, 0};

    QTest::newRow("Bb") << QByteArray("Bb") << true << "b" << blue << "Bootloader entry from reset";
    QTest::newRow("Bw") << QByteArray("Bw") << true << "w" << blue << "Bootloader waiting for data";
    QTest::newRow("Bi") << QByteArray("Bi") << true << "i" << blue << "';xxxx' Comment line ignored";
    QTest::newRow("Be") << QByteArray("Be") << true << "e" << blue << "Application ROM erased";
    QTest::newRow("Bc") << QByteArray("Bc") << true << "c" << blue << "End Of File record, programming complete";
    QTest::newRow("Br") << QByteArray("Br") << true << "r" << blue << "Forced CPU reset";
    QTest::newRow("Ba") << QByteArray("Ba") << true << "a" << green << "':nn' Data bytes received=nn, frame accepted";
    QTest::newRow("Bx") << QByteArray("Bx") << true << "x" << blue << "':nn' Extended record read without errors";
    QTest::newRow("Bh") << QByteArray("Bh") << true << "h" << blue << "':nn' High ROM write ignored (Usually fuses)";
    QTest::newRow("Bz") << QByteArray("Bz") << true << "z" << red << "':nn' No dd/cc bytes received, frame rejected";
    QTest::newRow("Bu") << QByteArray("Bu") << true << "u" << red << "':nn' Data bytes received<nn, frame rejected";
    QTest::newRow("Bo") << QByteArray("Bo") << true << "o" << red << "':nn' Data bytes received>nn, frame rejected";
    QTest::newRow("Bs") << QByteArray("Bs") << true << "s" << red << "':nn' Checksum mismatch, frame rejected";
    QTest::newRow("Bl") << QByteArray("Bl") << true << "l" << red << "':nn' Data line limit reached, frame rejected";
    QTest::newRow("Bf") << QByteArray("Bf") << true << "f" << red << "'X---' Not command or hex data, frame rejected";
    QTest::newRow("Bafoo: first two characters decide")
        << QByteArray("Bafoo") << true << "a" << green << "':nn' Data bytes received=nn, frame accepted";

    // The code is "00" although the payload starts "0000", and the "xyz" behind it does not show
    // up in the explanation.
    QTest::newRow("0000xyz firmware id") << QByteArray("0000xyz") << true << "00" << yellow
                                         << "App: Firmware ID querry";
    QTest::newRow("0000 alone") << QByteArray("0000") << true << "00" << yellow << "App: Firmware ID querry";
    QTest::newRow("0006 without cause reads 0")
        << QByteArray("0006") << true << "06" << yellow << "App: Reset cause=00: Unknown reset source";
    QTest::newRow("000603 watchdog") << QByteArray("000603") << true << "06" << yellow
                                     << "App: Reset cause=03: WatchDog Timer";
    QTest::newRow("000612 unknown") << QByteArray("000612") << true << "06" << yellow
                                    << "App: Reset cause=12: Unknown reset source";
    // The sign takes one of the two places, so -5 gets no leading zero, while the single digit 1
    // in the next row becomes 01.
    QTest::newRow("0006-5 negative") << QByteArray("0006-5") << true << "06" << yellow
                                     << "App: Reset cause=-5: Unknown reset source";
    QTest::newRow("00061 one digit") << QByteArray("00061") << true << "06" << yellow
                                     << "App: Reset cause=01: Power up";
    // The cause is read from "07" alone; taking the third digit along would give 77.
    QTest::newRow("0006077 only characters 5 and 6")
        << QByteArray("0006077") << true << "06" << yellow << "App: Reset cause=07: Stack overflow";

    // From here on nothing is decoded. The empty texts and the colour none are fillers, since
    // decode() returns before it compares them.
    QTest::newRow("0012 other app reply") << QByteArray("0012") << false << "" << none << "";
    QTest::newRow("0007 app reset") << QByteArray("0007") << false << "" << none << "";
    QTest::newRow("00 alone") << QByteArray("00") << false << "" << none << "";
    QTest::newRow("BA upper case") << QByteArray("BA") << false << "" << none << "";
    QTest::newRow("ba lower case") << QByteArray("ba") << false << "" << none << "";
    QTest::newRow("B alone") << QByteArray("B") << false << "" << none << "";
    QTest::newRow("unknown bootloader letter Bq") << QByteArray("Bq") << false << "" << none << "";
    QTest::newRow("empty payload") << QByteArray() << false << "" << none << "";
}

void ResponseCodesTest::decode()
{
    QFETCH(QByteArray, payload);
    QFETCH(bool, decoded);
    QFETCH(QString, code);
    QFETCH(Rgb, colour);
    QFETCH(QString, explanation);

    const std::optional<DecodedResponse> result = decodeResponse(payload);
    // Must come before the fields are read: a failing QCOMPARE leaves the function, so an empty
    // result is not dereferenced.
    QCOMPARE(result.has_value(), decoded);
    if (!decoded)
        return;
    QCOMPARE(result->code, code);
    QCOMPARE(result->colour, colour);
    QCOMPARE(result->explanation, explanation);
}

void ResponseCodesTest::resetCauseText_data()
{
    QTest::addColumn<int>("cause");
    QTest::addColumn<QString>("text");

    QTest::newRow("1") << 1 << "01: Power up";
    QTest::newRow("2") << 2 << "02: MCLR pin";
    QTest::newRow("3") << 3 << "03: WatchDog Timer";
    QTest::newRow("4") << 4 << "04: Vdd Brownout";
    QTest::newRow("5") << 5 << "05: Reset instruction";
    QTest::newRow("6") << 6 << "06: Stack underflow";
    QTest::newRow("7") << 7 << "07: Stack overflow";
    QTest::newRow("0") << 0 << "00: Unknown reset source";
    QTest::newRow("8") << 8 << "08: Unknown reset source";
    QTest::newRow("12") << 12 << "12: Unknown reset source";
    QTest::newRow("-5") << -5 << "-5: Unknown reset source";
    // The number gets two places whatever its size: -42 keeps its sign and last digit, 123 in the
    // next row its last two digits.
    QTest::newRow("-42 keeps width 2") << -42 << "-2: Unknown reset source";
    QTest::newRow("123 keeps width 2") << 123 << "23: Unknown reset source";
}

void ResponseCodesTest::resetCauseText()
{
    QFETCH(int, cause);
    QFETCH(QString, text);
    QCOMPARE(ResetCauseText(cause), text);
}

void ResponseCodesTest::resetCauseOfReply_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("cause");

    QTest::newRow("two digits") << QByteArray("000612") << 12;
    QTest::newRow("nothing behind 0006") << QByteArray("0006") << 0;
    // A blank or a sign may stand before the digits, and it uses up one of the two characters
    // read.
    QTest::newRow("leading blank") << QByteArray("0006 4") << 4;
    QTest::newRow("plus sign") << QByteArray("0006+3") << 3;
    QTest::newRow("minus sign") << QByteArray("0006-5") << -5;
    // Parsing ends at the first character that is no digit and keeps what it has, here 2; with no
    // digit at all the cause is 0.
    QTest::newRow("digits stop at other character") << QByteArray("00062x") << 2;
    QTest::newRow("no digits") << QByteArray("0006xx") << 0;
    QTest::newRow("sign alone") << QByteArray("0006-") << 0;
    QTest::newRow("third digit ignored") << QByteArray("0006123") << 12;
}

void ResponseCodesTest::resetCauseOfReply()
{
    QFETCH(QByteArray, payload);
    QFETCH(int, cause);
    QCOMPARE(resetCauseOf(payload), cause);
}

// Supplies a main() without a GUI, so no display is needed. The .moc file is included below
// because the Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(ResponseCodesTest)
#include "tst_responsecodes.moc"
