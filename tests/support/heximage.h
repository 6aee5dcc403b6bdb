#pragma once

// Intel HEX files for tests and benchmarks: records with their checksums, generated images, and
// the memory a file describes, so that what a board holds can be compared byte for byte with
// what was sent. Header-only, Qt Core only.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>

namespace bl4410::hex {

using Memory = std::map<quint32, quint8>;

inline const QByteArray EndOfFile(":00000001FF");

inline QByteArray record(int type, int address, const QByteArray& data)
{
    QByteArray bytes;
    bytes.append(char(data.size()));
    bytes.append(char((address >> 8) & 0xFF));
    bytes.append(char(address & 0xFF));
    bytes.append(char(type));
    bytes.append(data);
    unsigned sum = 0;
    for (const char b : bytes)
        sum += static_cast<unsigned char>(b);
    bytes.append(char((0x100 - (sum & 0xFF)) & 0xFF));
    return ':' + bytes.toHex().toUpper();
}

// An extended linear address record setting the upper 16 bits of the address.
inline QByteArray linearAddress(quint32 address)
{
    QByteArray upper;
    upper.append(char((address >> 24) & 0xFF));
    upper.append(char((address >> 16) & 0xFF));
    return record(4, 0, upper);
}

// `dataRecords` records of 16 bytes from `base`, the address records they need, and the
// end-of-file record. The data differ from record to record.
inline QList<QByteArray> image(int dataRecords, quint32 base = 0)
{
    QList<QByteArray> lines;
    for (int i = 0; i < dataRecords; ++i) {
        const quint32 address = base + quint32(i) * 16;
        if (i == 0 || address % 0x10000 == 0)
            lines << linearAddress(address);
        QByteArray data(16, Qt::Uninitialized);
        for (int b = 0; b < data.size(); ++b)
            data[b] = char((i * 7 + b * 13 + (i >> 8)) & 0xFF);
        lines << record(0, int(address & 0xFFFF), data);
    }
    lines << EndOfFile;
    return lines;
}

// The data records (type 00) of `lines`, in order.
inline QList<QByteArray> dataRecords(const QList<QByteArray>& lines)
{
    QList<QByteArray> data;
    for (const QByteArray& line : lines) {
        if (line.size() >= 9 && line.startsWith(':') && line.mid(7, 2) == "00")
            data << line;
    }
    return data;
}

inline bool writeLines(const QString& path, const QList<QByteArray>& lines, const QByteArray& lineEnd = "\r\n")
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    for (const QByteArray& line : lines)
        file.write(line + lineEnd);
    return file.error() == QFileDevice::NoError;
}

// The memory that the data records of `lines` describe (records of types 02 and 04 move the
// base; comment lines and other records are passed over; reading stops at the end-of-file
// record). Data at or above `highRom` is left out, as the board ignores it. Nothing for a
// malformed record.
inline std::optional<Memory> memoryOf(const QList<QByteArray>& lines, quint32 highRom = 0x200000)
{
    Memory memory;
    quint32 base = 0;
    for (const QByteArray& rawLine : lines) {
        const QByteArray line = rawLine.trimmed();
        if (!line.startsWith(':'))
            continue;
        const QByteArray bytes = QByteArray::fromHex(line.mid(1));
        if (bytes.size() < 5 || bytes.size() != 5 + quint8(bytes[0]))
            return std::nullopt;
        const int count = quint8(bytes[0]);
        const quint32 offset = (quint32(quint8(bytes[1])) << 8) | quint8(bytes[2]);
        const int type = quint8(bytes[3]);
        const QByteArray data = bytes.mid(4, count);
        if (type == 1)
            break;
        if (type == 2 && count == 2)
            base = ((quint32(quint8(data[0])) << 8) | quint8(data[1])) << 4;
        else if (type == 4 && count == 2)
            base = ((quint32(quint8(data[0])) << 8) | quint8(data[1])) << 16;
        else if (type == 0) {
            for (int i = 0; i < count; ++i) {
                const quint32 address = base + offset + quint32(i);
                if (address < highRom)
                    memory[address] = quint8(data[i]);
            }
        }
    }
    return memory;
}

inline std::optional<Memory> readImage(const QString& path, quint32 highRom = 0x200000)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return memoryOf(file.readAll().split('\n'), highRom);
}

} // namespace bl4410::hex
