/*
 * Decodes the digits of one Intel HEX record, or tells which check they failed. checkRecord()
 * returns at the first failed check, and the order matters: byteAt() needs characters already
 * proved to be hex digits and an even length. hexValue() reads a table filled at compile time,
 * where -1 marks a character that is no hex digit.
 */
#include "hexrecord.h"

#include <array>

namespace bl4410 {

namespace {

constexpr int HeaderDigits = 8; // nn aaaa tt

constexpr std::array<std::int8_t, 256> makeHexValues()
{
    std::array<std::int8_t, 256> values{};
    values.fill(-1);
    for (int digit = 0; digit < 10; ++digit)
        values['0' + digit] = static_cast<std::int8_t>(digit);
    for (int digit = 0; digit < 6; ++digit) {
        values['A' + digit] = static_cast<std::int8_t>(10 + digit);
        values['a' + digit] = static_cast<std::int8_t>(10 + digit);
    }
    return values;
}

constexpr std::array<std::int8_t, 256> HexValues = makeHexValues();

int hexValue(char digit)
{
    // char may be signed; without the cast a byte above 0x7F could index before the table.
    return HexValues[static_cast<unsigned char>(digit)];
}

std::uint8_t byteAt(QByteArrayView digits, qsizetype index)
{
    return static_cast<std::uint8_t>(hexValue(digits[2 * index]) * 16 + hexValue(digits[2 * index + 1]));
}

} // namespace

RecordCheck checkRecord(QByteArrayView digits)
{
    for (const char digit : digits) {
        if (hexValue(digit) < 0)
            return {BootCode::Bf, {}};
    }
    if (digits.size() == HeaderDigits)
        return {BootCode::Bz, {}};
    // An empty text ends here too, as the loop above finds nothing in it to reject.
    if (digits.size() < HeaderDigits || digits.size() % 2 != 0)
        return {BootCode::Bf, {}};

    const qsizetype byteCount = digits.size() / 2;
    const int announced = byteAt(digits, 0);
    // The header takes 4 bytes, so "00000001FF" has 5 - 4 = 1 byte behind it: the announced 0 plus
    // the checksum.
    const qsizetype behindHeader = byteCount - HeaderDigits / 2;
    if (behindHeader < announced + 1)
        return {BootCode::Bu, {}};
    if (behindHeader > announced + 1)
        return {BootCode::Bo, {}};

    unsigned sum = 0;
    for (qsizetype index = 0; index < byteCount; ++index)
        sum += byteAt(digits, index);
    // The checksum makes all bytes add up to 0 modulo 256; in the same example 01 + FF = 0x100
    // passes.
    if ((sum & 0xFF) != 0)
        return {BootCode::Bs, {}};

    HexRecord record;
    // The high byte comes first: 12 and 34 give 0x1234.
    record.address = static_cast<std::uint16_t>(byteAt(digits, 1) << 8 | byteAt(digits, 2));
    record.type = byteAt(digits, 3);
    record.data.resize(announced);
    for (int index = 0; index < announced; ++index)
        record.data[index] = static_cast<char>(byteAt(digits, 4 + index));
    return {std::nullopt, record};
}

} // namespace bl4410
