/*
 * Tests both directions of the Intel HEX code: decodeRecord reads the digits behind the colon, and
 * encodeRecord builds a whole line, colon included. Decode results are turned into a sentence by
 * summary(), so one text column can state either the fields of a sound record or the details of
 * its fault. Several rows contain two faults at once and thereby fix the order of the checks: hex
 * digits, odd count, minimum length, byte count, checksum. The encode test feeds each line back
 * through the decoder.
 */
#include "protocol/hexrecord.h"

#include <QTest>

using namespace bl4410;

namespace {

// What a decode found, in words: the fields that matter for its outcome.
QString summary(const DecodedRecord& decoded)
{
    // Pads with zeros to the given width, so address 8 reads 0008, and makes the digits upper case
    // whatever the input used.
    const auto hex = [](int value, int width) {
        return QStringLiteral("%1").arg(value, width, 16, QLatin1Char('0')).toUpper();
    };
    // Each fault reads the fields that belong to it. There is no default label, so a compiler can
    // warn when a new RecordFault lacks a case; the return behind the switch covers a value
    // outside the enum.
    switch (decoded.fault) {
    case RecordFault::None:
        return QStringLiteral("type %1 at %2: %3")
            .arg(hex(decoded.record.type, 2), hex(decoded.record.address, 4),
                 QString::fromLatin1(decoded.record.data.toHex().toUpper()));
    // Positions count from 0 at the first digit behind the colon: in "0800080004G" the G is at 10.
    case RecordFault::NotHexDigit:
        return QStringLiteral("no hex digit at %1").arg(decoded.position);
    case RecordFault::OddDigitCount:
        return QStringLiteral("odd, %1 whole bytes").arg(decoded.bytes);
    case RecordFault::TooShort:
        return QStringLiteral("too short, %1 bytes").arg(decoded.bytes);
    case RecordFault::CountAboveData:
        return QStringLiteral("count %1 above %2 data bytes").arg(hex(decoded.byteCount, 2)).arg(decoded.dataBytes);
    case RecordFault::CountBelowData:
        return QStringLiteral("count %1 below %2 data bytes").arg(hex(decoded.byteCount, 2)).arg(decoded.dataBytes);
    case RecordFault::Checksum:
        return QStringLiteral("checksum %1, should be %2").arg(hex(decoded.checksum, 2), hex(decoded.rightChecksum, 2));
    }
    return {};
}

} // namespace

class HexRecordTest : public QObject {
    Q_OBJECT

private slots:
    void decode_data();
    void decode();
    void encode_data();
    void encode();
    void recordTypes();
};

void HexRecordTest::decode_data()
{
    QTest::addColumn<QByteArray>("digits"); // after ":"
    QTest::addColumn<QString>("found");

    const auto row = [](const char* name, const char* digits, const char* found) {
        QTest::newRow(name) << QByteArray(digits) << QString::fromLatin1(found);
    };
    // Traced: count 08, address 0008, type 00, eight data bytes, checksum 33. The bytes before the
    // checksum add up to 4CD hex, and CD + 33 = 100 hex.
    row("data record", "08000800046ED8CF05F0E0CF33", "type 00 at 0008: 046ED8CF05F0E0CF");
    row("lower-case digits", "1001b000aa0ea76ea68200000350f21200011200e0",
        "type 00 at 01B0: AA0EA76EA68200000350F21200011200");
    row("data record without data", "0000000000", "type 00 at 0000: ");
    row("end of file", "00000001FF", "type 01 at 0000: ");
    row("extended linear address", "020000040030CA", "type 04 at 0000: 0030");
    // Type 06 has no row in the type table, but decoding judges the form of a record and not its
    // type.
    row("type unknown to the board still decodes", "00000006FA", "type 06 at 0000: ");
    // 01 + FF is already 100 hex, so the checksum has to come out as 00 after reduction to one
    // byte.
    row("checksum 00", "01000000FF00", "type 00 at 0000: FF");

    row("not a hex digit", "0800080004GED8CF05F0E0CF33", "no hex digit at 10");
    row("blank at the end", "00000001FF ", "no hex digit at 10");
    row("a byte above 7F", "00000001F\xC6", "no hex digit at 9");
    row("no hex digit comes before every length check", "1G", "no hex digit at 1");
    row("odd digit count", "08000800046ED8CF05F0E0CF3", "odd, 12 whole bytes");
    // Five digits are two whole bytes and a half, which is also below the minimum; the odd count
    // is reported.
    row("odd comes before too short", "1001B", "odd, 2 whole bytes");
    row("nothing after the colon", "", "too short, 0 bytes");
    row("header cut short", "1001B0", "too short, 3 bytes");
    // Five bytes are the minimum: count, two of address, type and checksum. The header alone has
    // four.
    row("header alone", "1001B000", "too short, 4 bytes");
    // Thirteen bytes less those five leave 8 data bytes against a count of 9.
    row("fewer bytes than the count", "09000800046ED8CF05F0E0CF33", "count 09 above 8 data bytes");
    row("more bytes than the count", "07000800046ED8CF05F0E0CF33", "count 07 below 8 data bytes");
    // The checksum is wrong too (09 + 08 calls for EF, not 04), but a wrong count is reported
    // first.
    row("count comes before the checksum", "0900080004", "count 09 above 0 data bytes");
    row("checksum one off", "08000800046ED8CF05F0E0CF34", "checksum 34, should be 33");
    row("checksum of a record without data", "00000001FE", "checksum FE, should be FF");
}

void HexRecordTest::decode()
{
    QFETCH(QByteArray, digits);
    QFETCH(QString, found);

    const DecodedRecord decoded = decodeRecord(digits);
    QCOMPARE(summary(decoded), found);
    // sound() must agree with the fault field, for sound and faulty rows alike.
    QCOMPARE(decoded.sound(), decoded.fault == RecordFault::None);
}

void HexRecordTest::encode_data()
{
    QTest::addColumn<RecordType>("type");
    QTest::addColumn<int>("address");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("line");

    QTest::newRow("data") << RecordType::Data << 0x0008 << QByteArray::fromHex("046ED8CF05F0E0CF")
                          << QByteArray(":08000800046ED8CF05F0E0CF33");
    // Sixteen data bytes make 43 characters, the length that the limit check in encode() allows; a
    // longer row would fail there.
    QTest::newRow("sixteen bytes, the longest line a frame carries")
        << RecordType::Data << 0x01B0 << QByteArray::fromHex("AA0EA76EA68200000350F21200011200")
        << QByteArray(":1001B000AA0EA76EA68200000350F21200011200E0");
    QTest::newRow("end of file") << RecordType::EndOfFile << 0 << QByteArray() << QByteArray(":00000001FF");
    QTest::newRow("extended linear address")
        << RecordType::ExtendedLinearAddress << 0 << QByteArray::fromHex("0030") << QByteArray(":020000040030CA");
    // 02 and four times FF add up to 3FE hex; the low byte FE needs 02 to reach 100 hex.
    QTest::newRow("top address, checksum wraps")
        << RecordType::Data << 0xFFFF << QByteArray::fromHex("FFFF") << QByteArray(":02FFFF00FFFF02");
}

void HexRecordTest::encode()
{
    QFETCH(RecordType, type);
    QFETCH(int, address);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, line);

    // The column holds an int, so a row's address must stay within FFFF or the cast would cut it.
    const QByteArray encoded = encodeRecord(type, static_cast<std::uint16_t>(address), data);
    QCOMPARE(encoded, line);
    QVERIFY(encoded.size() <= LongestRecordLength);

    // The colon is cut off because decodeRecord expects the digits alone. The view points into
    // encoded, which outlives the call.
    const DecodedRecord decoded = decodeRecord(QByteArrayView(encoded).sliced(1));
    QVERIFY(decoded.sound());
    QCOMPARE(decoded.record.type, static_cast<std::uint8_t>(type));
    QCOMPARE(int(decoded.record.address), address);
    QCOMPARE(decoded.record.data, data);
}

void HexRecordTest::recordTypes()
{
    // The counter is an int because an 8-bit one would wrap to 0 before reaching 256 and the loop
    // would not end.
    for (int type = 0; type < 256; ++type) {
        const RecordTypeRow* row = recordTypeRow(static_cast<std::uint8_t>(type));
        // Types 00 to 05 have a row; from 06 on the lookup returns null, hence the test before row
        // is used.
        QCOMPARE(row != nullptr, type <= 0x05);
        if (row)
            QCOMPARE(static_cast<int>(row->type), type);
    }
    // A failed QCOMPARE in the loop leaves the function, so these rows are known to exist here.
    QCOMPARE(recordTypeRow(0x04)->dataBytes, 2);
    QCOMPARE(recordTypeRow(0x05)->dataBytes, 4);
    // Data records have no fixed length, as the 0, 1, 8 and 16 byte rows of decode_data show;
    // their entry is -1, not a size.
    QCOMPARE(recordTypeRow(0x00)->dataBytes, -1);
}

QTEST_GUILESS_MAIN(HexRecordTest)
#include "tst_hexrecord.moc"
