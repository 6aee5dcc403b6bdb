#pragma once

// Intel HEX images for benchmarks: `bytes` of data in 16-byte records from address 0, with an
// extended linear address record at every 64 KiB boundary and the end-of-file record.

#include <QByteArray>
#include <QList>
#include <QRandomGenerator>

namespace bl4410 {

inline QByteArray hexRecord(int type, quint16 address, const QByteArray& data)
{
    QByteArray bytes;
    bytes.append(char(data.size()));
    bytes.append(char(address >> 8));
    bytes.append(char(address & 0xFF));
    bytes.append(char(type));
    bytes.append(data);
    quint8 sum = 0;
    for (const char b : bytes)
        sum = quint8(sum + quint8(b));
    bytes.append(char(quint8(-sum)));
    return ':' + bytes.toHex().toUpper();
}

inline QList<QByteArray> hexImage(int bytes, quint32 seed = 4410)
{
    QRandomGenerator random(seed);
    QList<QByteArray> lines;
    for (int offset = 0; offset < bytes; offset += 16) {
        if (offset % 0x10000 == 0) {
            QByteArray upper;
            upper.append(char((offset >> 24) & 0xFF));
            upper.append(char((offset >> 16) & 0xFF));
            lines << hexRecord(4, 0, upper);
        }
        QByteArray data(qMin(16, bytes - offset), Qt::Uninitialized);
        for (char& b : data)
            b = char(random.bounded(256));
        lines << hexRecord(0, quint16(offset & 0xFFFF), data);
    }
    lines << QByteArray(":00000001FF");
    return lines;
}

} // namespace bl4410
