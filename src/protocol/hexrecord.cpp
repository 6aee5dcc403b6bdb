/*
 * Turns the digits of an Intel HEX record into its fields and back. decodeRecord first makes sure
 * that the digits spell whole bytes, then that their number fits the count byte, then that the
 * checksum holds, and fills the record last; each step relies on the ones before it. encodeRecord
 * lays the bytes out the same way, so its line without the colon decodes to the same fields.
 */
#include "hexrecord.h"

#include <array>

namespace bl4410 {

namespace {

// decodeRecord does not consult this table: a type without a row still decodes without fault, and
// a count that does not suit the type is the caller's to find through recordTypeRow.
constexpr std::array<RecordTypeRow, 6> RecordTypes{{
    {RecordType::Data, -1, "data record"},
    {RecordType::EndOfFile, 0, "end-of-file record"},
    {RecordType::ExtendedSegmentAddress, 2, "extended segment address record"},
    {RecordType::StartSegmentAddress, 4, "start segment address record"},
    {RecordType::ExtendedLinearAddress, 2, "extended linear address record"},
    {RecordType::StartLinearAddress, 4, "start linear address record"},
}};

constexpr int HeaderBytes = 4; // nn aaaa tt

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
    // Where char is signed, a byte such as 0xE9 would be a negative index without the cast.
    return HexValues[static_cast<unsigned char>(digit)];
}

// Both digits must have passed hexValue before, as a -1 would go into the sum unnoticed. Index 1
// of "0A3F" reads digits 2 and 3: 3 * 16 + 15 = 63.
std::uint8_t byteAt(QByteArrayView digits, qsizetype index)
{
    return static_cast<std::uint8_t>(hexValue(digits[2 * index]) * 16 + hexValue(digits[2 * index + 1]));
}

} // namespace

const RecordTypeRow* recordTypeRow(std::uint8_t type)
{
    for (const RecordTypeRow& row : RecordTypes) {
        if (static_cast<std::uint8_t>(row.type) == type)
            return &row;
    }
    return nullptr;
}

DecodedRecord decodeRecord(QByteArrayView digits)
{
    DecodedRecord decoded;
    const auto fault = [&decoded](RecordFault found) {
        decoded.fault = found;
        return decoded;
    };

    for (qsizetype index = 0; index < digits.size(); ++index) {
        if (hexValue(digits[index]) < 0) {
            decoded.position = index;
            return fault(RecordFault::NotHexDigit);
        }
    }
    decoded.bytes = digits.size() / 2;
    if (digits.size() % 2 != 0)
        return fault(RecordFault::OddDigitCount);
    if (decoded.bytes < RecordOverheadBytes)
        return fault(RecordFault::TooShort);

    decoded.byteCount = byteAt(digits, 0);
    decoded.dataBytes = static_cast<int>(decoded.bytes - RecordOverheadBytes);
    if (decoded.dataBytes < decoded.byteCount)
        return fault(RecordFault::CountAboveData);
    if (decoded.dataBytes > decoded.byteCount)
        return fault(RecordFault::CountBelowData);

    unsigned sum = 0;
    // The last byte is cc itself and stays out of the sum.
    for (qsizetype index = 0; index + 1 < decoded.bytes; ++index)
        sum += byteAt(digits, index);
    decoded.checksum = byteAt(digits, decoded.bytes - 1);
    // The two's complement brings all bytes with cc to 0 modulo 256: 00 00 00 01 sums to 1, so cc
    // is FF.
    decoded.rightChecksum = static_cast<std::uint8_t>(-sum & 0xFF);
    if (decoded.checksum != decoded.rightChecksum)
        return fault(RecordFault::Checksum);

    decoded.record.address = static_cast<std::uint16_t>(byteAt(digits, 1) << 8 | byteAt(digits, 2));
    decoded.record.type = byteAt(digits, 3);
    decoded.record.data.resize(decoded.byteCount);
    for (int index = 0; index < decoded.byteCount; ++index)
        decoded.record.data[index] = static_cast<char>(byteAt(digits, HeaderBytes + index));
    return decoded;
}

QByteArray encodeRecord(RecordType type, std::uint16_t address, QByteArrayView data)
{
    QByteArray bytes;
    bytes.reserve(RecordOverheadBytes + data.size());
    // One byte holds the count, hence the limit of 255: a size of 256 would be written as 00.
    bytes += static_cast<char>(data.size());
    bytes += static_cast<char>(address >> 8);
    bytes += static_cast<char>(address & 0xFF);
    bytes += static_cast<char>(type);
    bytes += data;
    unsigned sum = 0;
    for (const char byte : bytes)
        sum += static_cast<std::uint8_t>(byte);
    bytes += static_cast<char>(-sum & 0xFF);
    return ':' + bytes.toHex().toUpper();
}

} // namespace bl4410
