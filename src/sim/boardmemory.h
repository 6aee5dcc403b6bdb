#pragma once

#include "core/failure.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>

namespace bl4410 {

// The board's programmed application memory: only the bytes that were written, by absolute address.
class BoardMemory {
public:
    void program(std::uint32_t address, const QByteArray& bytes);
    void erase() { m_bytes.clear(); }

    [[nodiscard]] bool isEmpty() const { return m_bytes.empty(); }
    [[nodiscard]] const std::map<std::uint32_t, std::uint8_t>& bytes() const { return m_bytes; }

    // Intel HEX: data records of up to 16 bytes that never cross a 64 KiB page, a type 04 record
    // before the first record of every page above the first, and the end-of-file record.
    [[nodiscard]] QByteArray toIntelHex() const;
    // Replaces the file as a whole, so a reader never sees half an image.
    [[nodiscard]] std::optional<Failure> writeTo(const QString& path) const;

private:
    std::map<std::uint32_t, std::uint8_t> m_bytes;
};

} // namespace bl4410
