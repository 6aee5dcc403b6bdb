#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>

namespace bl4410 {

// The characters one frame carries after "$": the bootloader's line buffer holds the longest
// record it takes, ":" + 16 data bytes (43 characters), and it answers "Bl" to anything longer.
inline constexpr int LongestRecordLength = 43;

// nn, aaaa (two bytes), tt and cc around a record's data.
inline constexpr int RecordOverheadBytes = 5;

// Intel HEX record types the bootloader knows.
enum class RecordType : std::uint8_t {
    Data = 0x00,
    EndOfFile = 0x01,
    ExtendedSegmentAddress = 0x02, // segment base = value * 16
    StartSegmentAddress = 0x03,    // acknowledged only
    ExtendedLinearAddress = 0x04,  // linear base = value << 16
    StartLinearAddress = 0x05,     // acknowledged only
};

struct RecordTypeRow {
    RecordType type;
    int dataBytes; // what a record of the type carries; -1: any count
    const char* name;
};

// The row of a known type, or nullptr.
[[nodiscard]] const RecordTypeRow* recordTypeRow(std::uint8_t type);

struct HexRecord {
    std::uint8_t type = 0;
    std::uint16_t address = 0;
    QByteArray data;
};

// What keeps the digits after ":" from being one record, in the order they are checked: a
// character that is no hex digit, an odd digit count, fewer bytes than nn aaaa tt cc (4 bytes are
// the header alone), fewer or more bytes than the count announces, the checksum. The type is not
// judged here.
enum class RecordFault {
    None,
    NotHexDigit,
    OddDigitCount,
    TooShort,
    CountAboveData,
    CountBelowData,
    Checksum,
};

struct DecodedRecord {
    RecordFault fault = RecordFault::None;
    qsizetype position = 0;         // NotHexDigit: index of the first such character among the digits
    qsizetype bytes = 0;            // from OddDigitCount on: the bytes the digits spell (rounded down)
    int dataBytes = 0;              // from CountAboveData on: bytes between the header and the checksum
    std::uint8_t byteCount = 0;     // from CountAboveData on: nn as written
    std::uint8_t checksum = 0;      // from Checksum on: cc as written
    std::uint8_t rightChecksum = 0; // from Checksum on: what cc should be
    HexRecord record;               // when there is no fault

    [[nodiscard]] bool sound() const { return fault == RecordFault::None; }
};

// Decodes the digits of a record line after its ":".
[[nodiscard]] DecodedRecord decodeRecord(QByteArrayView digits);

// The record line for the fields, ":" and upper-case digits with count and checksum, no line end.
// The data is at most 255 bytes, what the count can say.
[[nodiscard]] QByteArray encodeRecord(RecordType type, std::uint16_t address, QByteArrayView data);

} // namespace bl4410
