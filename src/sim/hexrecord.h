#pragma once

#include "protocol/responsecodes.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <optional>

namespace bl4410 {

// Intel HEX record types the bootloader knows.
enum class RecordType : std::uint8_t {
    Data = 0x00,
    EndOfFile = 0x01,
    ExtendedSegmentAddress = 0x02, // segment base = value * 16
    StartSegmentAddress = 0x03,    // acknowledged only
    ExtendedLinearAddress = 0x04,  // linear base = value << 16
    StartLinearAddress = 0x05,     // acknowledged only
};

struct HexRecord {
    std::uint8_t type = 0;
    std::uint16_t address = 0;
    QByteArray data;
};

// A record that passed the format checks, or the rejection the board answers for it.
struct RecordCheck {
    std::optional<BootCode> rejection;
    HexRecord record;
};

// Checks the text of a record line after its ":" the way the bootloader does, in this order:
// hex digits only (Bf), the bare 8-digit header (Bz), an odd digit count (Bf), fewer bytes than
// the count announces plus checksum (Bu), more (Bo), checksum (Bs). A header cut short is Bf.
// The record type is not judged here.
[[nodiscard]] RecordCheck checkRecord(QByteArrayView digits);

} // namespace bl4410
