/*
 * Puts a number's bytes into a copy of the firmware's hex lines. A first pass follows the address
 * records, overwrites the bytes that existing data records cover and strikes them off a map of
 * bytes still to place. A second pass turns what is left in that map into new records, inserted
 * ahead of the end-of-file record. The result receives its lines only at the very end, so each
 * refusal returns with none.
 */
#include "serialpatch.h"

#include "production/serialnumber.h"
#include "protocol/hexrecord.h"

#include <algorithm>
#include <map>

namespace bl4410 {

namespace {

constexpr int DefaultRecordSize = 16;

struct DataRecordAt {
    int line;
    std::uint32_t base; // the address the extended address records in effect give
    HexRecord record;
};

} // namespace

SerialPatch patchSerial(const QList<QByteArray>& firmware, std::uint32_t address, const QByteArray& bytes,
                        bool overwrite)
{
    SerialPatch patch;
    // In 64 bits, so that a number ending on the last address passes: 16 bytes at 0xFFFFFFF0 give
    // exactly 2^32, while a 17th byte is refused.
    const std::uint64_t end = std::uint64_t(address) + std::uint64_t(bytes.size());
    if (end > (std::uint64_t(1) << 32)) {
        patch.refusal = QStringLiteral("the number's %1 bytes at %2 run past the end of the address space")
                            .arg(bytes.size())
                            .arg(addressText(address));
        return patch;
    }

    // Where each byte of the number goes: into a record of the file, or into a new one.
    std::map<std::uint32_t, char> uncovered;
    // Keyed by address because the second pass needs the bytes in ascending order to find
    // consecutive runs.
    for (int i = 0; i < bytes.size(); ++i)
        uncovered.emplace(address + std::uint32_t(i), bytes.at(i));
    QList<QByteArray> lines = firmware;
    std::uint32_t base = 0;
    int recordSize = 0;
    int endOfFile = -1;
    int firstCarrying = -1;
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray& line = lines.at(i);
        if (!line.startsWith(':'))
            continue; // comments go to the board unchanged
        const DecodedRecord decoded = decodeRecord(QByteArrayView(line).sliced(1));
        // Comes before the end-of-file test, so an unsound record after that point refuses the
        // patch too.
        if (!decoded.sound()) {
            patch.refusal = QStringLiteral("line %1 of the firmware is not a sound record").arg(i + 1);
            return patch;
        }
        const HexRecord& record = decoded.record;
        // Only a data record leaves the switch by break; the other cases go on to the next line.
        switch (static_cast<RecordType>(record.type)) {
        case RecordType::ExtendedLinearAddress:
            base = record.data.size() == 2 ? (std::uint32_t(quint8(record.data.at(0))) << 24) |
                                                 (std::uint32_t(quint8(record.data.at(1))) << 16)
                                           : 0;
            continue;
        case RecordType::ExtendedSegmentAddress:
            // A segment counts in units of 16 bytes: data 12 34 gives base 0x12340.
            base = record.data.size() == 2
                       ? ((std::uint32_t(quint8(record.data.at(0))) << 8) | quint8(record.data.at(1))) << 4
                       : 0;
            continue;
        case RecordType::EndOfFile:
            if (endOfFile < 0)
                endOfFile = i;
            continue;
        case RecordType::Data:
            break;
        default:
            continue;
        }
        if (endOfFile >= 0)
            continue; // never reaches the board: "Bc" ends the run
        recordSize = std::max(recordSize, int(record.data.size()));
        const std::uint64_t start = std::uint64_t(base) + record.address;
        const std::uint64_t stop = start + std::uint64_t(record.data.size());
        // Both ranges exclude their end, so a record that starts right after the number's last
        // byte does not overlap.
        if (stop <= address || start >= end)
            continue;
        if (!overwrite) {
            const std::uint32_t first = std::uint32_t(std::max<std::uint64_t>(start, address));
            patch.refusal = QStringLiteral("the number's bytes at %1 to %2 overlap the image (line %3 holds %4); "
                                           "serial_overwrite = yes lets the number replace them")
                                .arg(addressText(address))
                                .arg(addressText(std::uint32_t(end - 1)))
                                .arg(i + 1)
                                .arg(addressText(first));
            return patch;
        }
        QByteArray data = record.data;
        // For 8 bytes at 0x100C and a 16-byte record at 0x1000, bytes 0 to 3 replace data 12 to
        // 15; bytes 4 to 7 stay in the map for a later record or a new one.
        for (std::uint64_t at = std::max<std::uint64_t>(start, address); at < std::min(stop, end); ++at) {
            data[qsizetype(at - start)] = bytes.at(qsizetype(at - address));
            uncovered.erase(std::uint32_t(at));
        }
        // Replaces the line in place with the same address and length, so the indexes gathered so
        // far stay valid.
        lines[i] = encodeRecord(RecordType::Data, record.address, data);
        if (firstCarrying < 0)
            firstCarrying = i;
    }

    // The rest in new records before the end-of-file record, runs of consecutive addresses cut at
    // the record size and at every 64 KiB page.
    if (recordSize == 0)
        recordSize = DefaultRecordSize;
    QList<QByteArray> added;
    std::optional<std::uint32_t> page = base >> 16;
    // New records carry the low 16 bits of the absolute address, which is only right over a base
    // whose low half is 0; 0x12340 is not such a base.
    if (base & 0xFFFF)
        page.reset(); // a segment base: say the page outright
    auto it = uncovered.begin();
    while (it != uncovered.end()) {
        const std::uint32_t start = it->first;
        QByteArray data;
        std::uint32_t next = start;
        // With page 1 set, 8 bytes from 0x1FFFC become 4 bytes at FFFC, an address record for page
        // 2 and 4 bytes at 0000.
        while (it != uncovered.end() && it->first == next && data.size() < recordSize &&
               (next >> 16) == (start >> 16)) {
            data.append(it->second);
            ++next;
            ++it;
        }
        if (!page || *page != (start >> 16)) {
            const char upper[2] = {char(start >> 24), char((start >> 16) & 0xFF)};
            added << encodeRecord(RecordType::ExtendedLinearAddress, 0, QByteArrayView(upper, 2));
            page = start >> 16;
        }
        added << encodeRecord(RecordType::Data, std::uint16_t(start & 0xFFFF), data);
    }
    const int insertAt = endOfFile >= 0 ? endOfFile : int(lines.size());
    if (!added.isEmpty()) {
        for (int k = 0; k < added.size(); ++k)
            lines.insert(insertAt + k, added.at(k));
        // A replaced line lies before the insertion point, so it stays the first one when there is
        // any.
        if (firstCarrying < 0)
            firstCarrying = insertAt;
    }
    patch.lines = std::move(lines);
    patch.firstCarryingLine = firstCarrying;
    return patch;
}

} // namespace bl4410
