/*
 * Keeps programmed bytes in a map ordered by address and turns them into Intel HEX. toIntelHex()
 * walks the map once in ascending order, so a page above the first needs its type 04 record just
 * once. writeTo() saves that text to a file.
 */
#include "boardmemory.h"

#include "protocol/hexrecord.h"

#include <QSaveFile>

namespace bl4410 {

namespace {

constexpr int RowLength = 16;

QByteArray recordLine(RecordType type, std::uint16_t address, QByteArrayView data)
{
    return encodeRecord(type, address, data) + "\r\n";
}

} // namespace

void BoardMemory::program(std::uint32_t address, const QByteArray& bytes)
{
    for (const char byte : bytes)
        m_bytes[address++] = static_cast<std::uint8_t>(byte);
}

QByteArray BoardMemory::toIntelHex() const
{
    QByteArray text;
    std::uint32_t page = 0;
    auto it = m_bytes.begin();
    while (it != m_bytes.end()) {
        const std::uint32_t start = it->first;
        if (start >> 16 != page) {
            page = start >> 16;
            const char base[] = {static_cast<char>(page >> 8), static_cast<char>(page & 0xFF)};
            text += recordLine(RecordType::ExtendedLinearAddress, 0, QByteArrayView(base, 2));
        }
        QByteArray row;
        std::uint32_t next = start;
        // A row ends at a gap, at 16 bytes or at the end of its page. Bytes at 0xFFFA to 0x10003
        // give a row of 6 at FFFA, a type 04 record for page 1 and a row of 4 at 0000.
        while (it != m_bytes.end() && it->first == next && row.size() < RowLength && next >> 16 == page) {
            row += static_cast<char>(it->second);
            ++it;
            ++next;
        }
        text += recordLine(RecordType::Data, static_cast<std::uint16_t>(start & 0xFFFF), row);
    }
    text += recordLine(RecordType::EndOfFile, 0, {});
    return text;
}

std::optional<Failure> BoardMemory::writeTo(const QString& path) const
{
    QSaveFile file(path);
    // commit() comes last: an open or write that fails before it leaves an existing file at the
    // path as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(toIntelHex()) < 0 || !file.commit())
        return Failure{static_cast<int>(file.error()), file.errorString()};
    return std::nullopt;
}

} // namespace bl4410
