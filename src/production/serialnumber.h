#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace bl4410 {

// A serial number. An ASCII number of 32 decimal digits does not fit in 64 bits; 128 do.
using SerialNumber = unsigned __int128;

// How a number lands in the board's flash.
enum class SerialFormat {
    LittleEndian, // `le`: binary, least significant byte first, 1-8 bytes
    BigEndian,    // `be`: binary, most significant byte first, 1-8 bytes
    Ascii,        // `ascii`: decimal digits zero-padded to the size, 1-32 bytes
    Bcd,          // `bcd`: packed, two digits a byte, most significant first, 1-16 bytes
};

struct SerialFormatRow {
    SerialFormat format;
    const char* name; // as the job file spells it
    int maxSize;      // bytes
};

[[nodiscard]] const SerialFormatRow& serialFormatRow(SerialFormat format);
[[nodiscard]] std::optional<SerialFormat> serialFormatNamed(const QByteArray& name);

// The largest number `size` bytes of the format hold.
[[nodiscard]] SerialNumber largestSerial(SerialFormat format, int size);
// The bytes of the number, or nullopt when it does not fit in `size` bytes.
[[nodiscard]] std::optional<QByteArray> encodeSerial(SerialFormat format, int size, SerialNumber number);

// Decimal text, and back (digits only, or "0x" and hexadecimal digits); nullopt for anything else
// or a number above 2^128 - 1.
[[nodiscard]] QString serialText(SerialNumber number);
[[nodiscard]] std::optional<SerialNumber> parseSerial(const QByteArray& text);

// An address as jobs and records show it: "0x" and 8 upper-case hexadecimal digits.
[[nodiscard]] QString addressText(quint32 address);

} // namespace bl4410
