#pragma once

// Intel HEX files for the command line's tests and benchmarks: data in 16-byte records from
// address 0, an extended linear address record at every 64 KiB, and the end-of-file record.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

namespace bl4410::hexfixture {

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

inline const QByteArray EndOfFile(":00000001FF");

// `dataRecords` records of 16 bytes, the address records they need, and the end-of-file record.
inline QList<QByteArray> image(int dataRecords)
{
    QList<QByteArray> lines;
    for (int i = 0; i < dataRecords; ++i) {
        const int offset = i * 16;
        if (offset % 0x10000 == 0)
            lines << record(4, 0, QByteArray::fromHex(QByteArray::number(offset >> 16, 16).rightJustified(4, '0')));
        QByteArray data(16, Qt::Uninitialized);
        for (int b = 0; b < data.size(); ++b)
            data[b] = char((i * 7 + b * 13) & 0xFF);
        lines << record(0, offset & 0xFFFF, data);
    }
    lines << EndOfFile;
    return lines;
}

inline bool write(const QString& path, const QList<QByteArray>& lines)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    for (const QByteArray& line : lines)
        file.write(line + "\r\n");
    return file.error() == QFileDevice::NoError;
}

} // namespace bl4410::hexfixture
