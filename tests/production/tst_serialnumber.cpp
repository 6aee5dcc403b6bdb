// Each format's bytes on the board, its largest number and the first that does not fit.

#include "production/serialnumber.h"

#include <QTest>

using namespace bl4410;

Q_DECLARE_METATYPE(bl4410::SerialFormat)

class TestSerialNumber : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Numbers are given as decimal text because the largest rows are beyond 64 bits. An empty
    // bytes column means refused, so a row that fits must name its bytes, even for zero: 000000.
    void bytesOnTheBoard_data()
    {
        QTest::addColumn<SerialFormat>("format");
        QTest::addColumn<int>("size");
        QTest::addColumn<QByteArray>("number");
        QTest::addColumn<QByteArray>("bytes"); // hex; empty: does not fit
        using F = SerialFormat;
        // 305419896 is 0x12345678, so each byte is different and a wrong byte order shows at once.
        QTest::newRow("le 4") << F::LittleEndian << 4 << QByteArray("305419896") << QByteArray("78563412");
        QTest::newRow("be 4") << F::BigEndian << 4 << QByteArray("305419896") << QByteArray("12345678");
        QTest::newRow("be 3 zero") << F::BigEndian << 3 << QByteArray("0") << QByteArray("000000");
        QTest::newRow("le 1 largest") << F::LittleEndian << 1 << QByteArray("255") << QByteArray("ff");
        QTest::newRow("le 1 too large") << F::LittleEndian << 1 << QByteArray("256") << QByteArray();
        QTest::newRow("be 8 largest") << F::BigEndian << 8 << QByteArray("18446744073709551615")
                                      << QByteArray("ffffffffffffffff");
        QTest::newRow("be 8 too large") << F::BigEndian << 8 << QByteArray("18446744073709551616") << QByteArray();
        // The binary formats end at 8 bytes. A size of 9 is refused even for the number 1, so it
        // is the size that fails here and not the value.
        QTest::newRow("be 9 bytes") << F::BigEndian << 9 << QByteArray("1") << QByteArray();
        // Ascii pads on the left with the character 0, byte 30, not with a zero byte: 1042 becomes
        // 001042.
        QTest::newRow("ascii 6 padded") << F::Ascii << 6 << QByteArray("1042") << QByteArray("303031303432");
        QTest::newRow("ascii 3 largest") << F::Ascii << 3 << QByteArray("999") << QByteArray("393939");
        QTest::newRow("ascii 3 too large") << F::Ascii << 3 << QByteArray("1000") << QByteArray();
        QTest::newRow("ascii 32 largest") << F::Ascii << 32 << QByteArray(32, '9') << QByteArray(32, '9').toHex();
        // Bcd packs two digits into a byte, so 3 bytes hold six digits and 12345 gets one leading
        // zero. In hex the bytes read like the number itself, which is why 16 bytes appear below
        // as 32 nines.
        QTest::newRow("bcd 3") << F::Bcd << 3 << QByteArray("12345") << QByteArray("012345");
        QTest::newRow("bcd 2 largest") << F::Bcd << 2 << QByteArray("9999") << QByteArray("9999");
        QTest::newRow("bcd 2 too large") << F::Bcd << 2 << QByteArray("10000") << QByteArray();
        QTest::newRow("bcd 16 largest") << F::Bcd << 16 << QByteArray(32, '9') << QByteArray(32, '9');
    }
    void bytesOnTheBoard()
    {
        QFETCH(SerialFormat, format);
        QFETCH(int, size);
        QFETCH(QByteArray, number);
        QFETCH(QByteArray, bytes);
        const std::optional<SerialNumber> parsed = parseSerial(number);
        QVERIFY(parsed);
        // The number must come back as it was written, so the rows use plain decimal without
        // leading zeros.
        QCOMPARE(serialText(*parsed).toLatin1(), number);
        const std::optional<QByteArray> encoded = encodeSerial(format, size, *parsed);
        if (bytes.isEmpty()) {
            QVERIFY(!encoded);
            return;
        }
        QVERIFY(encoded);
        QCOMPARE(encoded->toHex(), bytes);
        // Reached only by numbers that were encoded: largestSerial must not lie below a number
        // that encodeSerial accepts. The rows named largest sit right on that limit.
        QCOMPARE(largestSerial(format, size) >= *parsed, true);
    }

    // The upper limit is 128 bits. 2^128 must be refused; cut to 128 bits it would turn into 0, a
    // valid number. Hex is read after 0x, so 0x1F gives 16 + 15 = 31.
    void numbersAsWritten_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("decimal"); // empty: refused
        QTest::newRow("hex") << QByteArray("0x1F") << QStringLiteral("31");
        QTest::newRow("2^128 - 1") << QByteArray("340282366920938463463374607431768211455")
                                   << QStringLiteral("340282366920938463463374607431768211455");
        QTest::newRow("2^128") << QByteArray("340282366920938463463374607431768211456") << QString();
        QTest::newRow("negative") << QByteArray("-1") << QString();
        QTest::newRow("hex without digits") << QByteArray("0x") << QString();
        QTest::newRow("letters") << QByteArray("12a") << QString();
    }
    void numbersAsWritten()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, decimal);
        const std::optional<SerialNumber> parsed = parseSerial(text);
        // Checked before the value, so a refused text has nothing to open and an accepted one is
        // compared in full.
        QCOMPARE(parsed.has_value(), !decimal.isEmpty());
        if (parsed)
            QCOMPARE(serialText(*parsed), decimal);
    }
};

QTEST_APPLESS_MAIN(TestSerialNumber)
#include "tst_serialnumber.moc"
