/*
 * Converts serial numbers between 128-bit values, text and the bytes a format lays down. One table
 * serves both the lookup of a format by name and its size limit, and encodeSerial tests size and
 * range before it fills a byte. Digits and bytes are produced from the least significant end, so
 * text is prepended and byte arrays are filled backwards. Nothing is kept between calls.
 */
#include "serialnumber.h"

#include <algorithm>
#include <iterator>
#include <limits>

namespace bl4410 {

namespace {

// Needs a row for every SerialFormat, because serialFormatRow dereferences its search result
// without testing for the end. The size limits also keep powerOf within 128 bits: the largest
// power is 10^32.
constexpr SerialFormatRow SerialFormats[] = {
    {SerialFormat::LittleEndian, "le", 8},
    {SerialFormat::BigEndian, "be", 8},
    {SerialFormat::Ascii, "ascii", 32},
    {SerialFormat::Bcd, "bcd", 16},
};

SerialNumber powerOf(unsigned base, int exponent)
{
    SerialNumber value = 1;
    for (int i = 0; i < exponent; ++i)
        value *= base;
    return value;
}

} // namespace

const SerialFormatRow& serialFormatRow(SerialFormat format)
{
    return *std::find_if(std::begin(SerialFormats), std::end(SerialFormats),
                         [format](const SerialFormatRow& row) { return row.format == format; });
}

std::optional<SerialFormat> serialFormatNamed(const QByteArray& name)
{
    for (const SerialFormatRow& row : SerialFormats) {
        if (name == row.name)
            return row.format;
    }
    return std::nullopt;
}

SerialNumber largestSerial(SerialFormat format, int size)
{
    switch (format) {
    case SerialFormat::LittleEndian:
    case SerialFormat::BigEndian:
        return powerOf(256, size) - 1;
    case SerialFormat::Ascii:
        return powerOf(10, size) - 1;
    case SerialFormat::Bcd:
        // Two digits a byte: 2 bytes hold up to 10^4 - 1 = 9999.
        return powerOf(10, 2 * size) - 1;
    }
    return 0;
}

std::optional<QByteArray> encodeSerial(SerialFormat format, int size, SerialNumber number)
{
    // The size is tested first, so largestSerial is only asked about sizes whose power fits.
    if (size < 1 || size > serialFormatRow(format).maxSize || number > largestSerial(format, size))
        return std::nullopt;
    QByteArray bytes(size, '\0');
    SerialNumber rest = number;
    // Filled from the least significant end; only little-endian puts that end first.
    for (int i = size - 1; i >= 0; --i) {
        char byte = 0;
        switch (format) {
        case SerialFormat::LittleEndian:
        case SerialFormat::BigEndian:
            byte = char(rest & 0xFF);
            rest >>= 8;
            break;
        case SerialFormat::Ascii:
            byte = char('0' + int(rest % 10));
            rest /= 10;
            break;
        case SerialFormat::Bcd: {
            // 1234 in 2 bytes: the last byte gets low 4 and high 3, 0x34, then the first becomes
            // 0x12.
            const int low = int(rest % 10);
            rest /= 10;
            const int high = int(rest % 10);
            rest /= 10;
            byte = char((high << 4) | low);
            break;
        }
        }
        bytes[i] = byte;
    }
    if (format == SerialFormat::LittleEndian)
        std::reverse(bytes.begin(), bytes.end());
    return bytes;
}

QString serialText(SerialNumber number)
{
    QString digits;
    // The body runs before the test so that 0 gives "0" instead of empty text.
    do {
        digits.prepend(QLatin1Char(char('0' + int(number % 10))));
        number /= 10;
    } while (number != 0);
    return digits;
}

QString addressText(quint32 address)
{
    return QStringLiteral("0x") + QString::number(address, 16).toUpper().rightJustified(8, QLatin1Char('0'));
}

std::optional<SerialNumber> parseSerial(const QByteArray& text)
{
    const bool hex = text.startsWith("0x") || text.startsWith("0X");
    const QByteArray digits = hex ? text.mid(2) : text;
    if (digits.isEmpty())
        return std::nullopt;
    const unsigned base = hex ? 16 : 10;
    constexpr SerialNumber Largest = std::numeric_limits<SerialNumber>::max();
    SerialNumber value = 0;
    for (const char c : digits) {
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0)
            return std::nullopt;
        // Tested before multiplying, since unsigned arithmetic would wrap silently. Leading zeros
        // cost nothing: the limit is on the value, not on the digit count.
        if (value > (Largest - SerialNumber(digit)) / base)
            return std::nullopt;
        value = value * base + SerialNumber(digit);
    }
    return value;
}

} // namespace bl4410
