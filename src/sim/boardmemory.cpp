#include "boardmemory.h"

#include <QSaveFile>

#include <vector>

namespace bl4410 {

namespace {

constexpr int RowLength = 16;

QByteArray recordLine(std::uint16_t address, std::uint8_t type, const std::vector<std::uint8_t>& data)
{
    std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(data.size()), static_cast<std::uint8_t>(address >> 8),
                                    static_cast<std::uint8_t>(address & 0xFF), type};
    bytes.insert(bytes.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (const std::uint8_t byte : bytes)
        sum += byte;
    bytes.push_back(static_cast<std::uint8_t>(-sum & 0xFF));
    QByteArray line(":");
    const QByteArray raw(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    line += raw.toHex().toUpper();
    line += "\r\n";
    return line;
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
            const auto high = static_cast<std::uint8_t>(page >> 8);
            const auto low = static_cast<std::uint8_t>(page & 0xFF);
            text += recordLine(0, 0x04, {high, low});
        }
        std::vector<std::uint8_t> row;
        std::uint32_t next = start;
        while (it != m_bytes.end() && it->first == next && row.size() < RowLength && next >> 16 == page) {
            row.push_back(it->second);
            ++it;
            ++next;
        }
        text += recordLine(static_cast<std::uint16_t>(start & 0xFFFF), 0x00, row);
    }
    text += recordLine(0, 0x01, {});
    return text;
}

std::optional<Failure> BoardMemory::writeTo(const QString& path) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(toIntelHex()) < 0 || !file.commit())
        return Failure{static_cast<int>(file.error()), file.errorString()};
    return std::nullopt;
}

} // namespace bl4410
