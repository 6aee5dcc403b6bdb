#include "hexcheck.h"

#include "protocol/frames.h"

#include <array>
#include <cctype>
#include <optional>

namespace bl4410 {

namespace {

struct RecordType {
    int type;
    HexLineKind kind;
    int dataBytes; // -1: any count
    const char* name;
};

constexpr std::array<RecordType, 6> RecordTypes{{
    {0x00, HexLineKind::Data, -1, "data record"},
    {0x01, HexLineKind::EndOfFile, 0, "end-of-file record"},
    {0x02, HexLineKind::ExtendedAddress, 2, "extended segment address record"},
    {0x03, HexLineKind::StartAddress, 4, "start segment address record"},
    {0x04, HexLineKind::ExtendedAddress, 2, "extended linear address record"},
    {0x05, HexLineKind::StartAddress, 4, "start linear address record"},
}};

// nn, aaaa (two bytes), tt and cc
constexpr int RecordOverheadBytes = 5;

QString hex2(int value)
{
    return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
}

HexLineVerdict faulty(const QString& reason)
{
    return {HexLineKind::Faulty, reason};
}

HexLineVerdict checkRecord(const QByteArray& line)
{
    const QByteArray digits = line.mid(1);
    for (qsizetype i = 0; i < digits.size(); ++i) {
        const char c = digits.at(i);
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return faulty(QStringLiteral("character %1 ('%2') is not a hex digit")
                              .arg(i + 2)
                              .arg(QString::fromLatin1(QByteArray(1, c))));
    }
    if (digits.size() % 2 != 0)
        return faulty(QStringLiteral("odd number of hex digits (%1)").arg(digits.size()));
    const QByteArray bytes = QByteArray::fromHex(digits);
    if (bytes.size() < RecordOverheadBytes)
        return faulty(QStringLiteral("too short for a record (%1 bytes, at least %2)")
                          .arg(bytes.size())
                          .arg(RecordOverheadBytes));

    const int byteCount = static_cast<unsigned char>(bytes.at(0));
    const int dataBytes = static_cast<int>(bytes.size()) - RecordOverheadBytes;
    if (byteCount != dataBytes)
        return faulty(
            QStringLiteral("byte count is %1, record holds %2 data bytes").arg(hex2(byteCount)).arg(dataBytes));

    int sum = 0;
    for (qsizetype i = 0; i + 1 < bytes.size(); ++i)
        sum += static_cast<unsigned char>(bytes.at(i));
    const int expected = (0x100 - (sum & 0xFF)) & 0xFF;
    const int actual = static_cast<unsigned char>(bytes.back());
    if (actual != expected)
        return faulty(QStringLiteral("checksum is %1, should be %2").arg(hex2(actual), hex2(expected)));

    const int type = static_cast<unsigned char>(bytes.at(3));
    for (const RecordType& row : RecordTypes) {
        if (row.type != type)
            continue;
        if (row.dataBytes >= 0 && row.dataBytes != dataBytes)
            return faulty(QStringLiteral("%1 with %2 data bytes, should have %3")
                              .arg(QLatin1String(row.name))
                              .arg(dataBytes)
                              .arg(row.dataBytes));
        return {row.kind, {}};
    }
    return faulty(QStringLiteral("record type %1 is unknown").arg(hex2(type)));
}

} // namespace

HexLineVerdict checkHexLine(const QByteArray& line)
{
    if (line.isEmpty())
        return faulty(QStringLiteral("blank line"));
    // The board's line buffer holds one frame of the longest record; it rejects anything longer
    // with "Bl", after the erase, so such a file could never be programmed.
    if (line.size() > LongestRecordLength)
        return faulty(QStringLiteral("%1 characters, longer than the %2 one frame can carry")
                          .arg(line.size())
                          .arg(LongestRecordLength));
    switch (line.front()) {
    case ';':
        return {HexLineKind::Comment, {}};
    case ':':
        return checkRecord(line);
    default:
        return faulty(QStringLiteral("neither a record (':') nor a comment (';')"));
    }
}

HexCheckResult checkHexLines(const QList<QByteArray>& lines)
{
    HexCheckResult result;
    result.lines = static_cast<int>(lines.size());
    std::optional<int> endOfFileLine;
    for (int i = 0; i < result.lines; ++i) {
        const int number = i + 1;
        if (endOfFileLine) {
            result.faults.append(
                {number, QStringLiteral("after the end-of-file record on line %1: never sent").arg(*endOfFileLine)});
            continue;
        }
        const HexLineVerdict verdict = checkHexLine(lines.at(i));
        switch (verdict.kind) {
        case HexLineKind::Data:
            ++result.dataRecords;
            break;
        case HexLineKind::ExtendedAddress:
            ++result.extendedAddressRecords;
            break;
        case HexLineKind::StartAddress:
            ++result.startAddressRecords;
            break;
        case HexLineKind::EndOfFile:
            ++result.endOfFileRecords;
            endOfFileLine = number;
            break;
        case HexLineKind::Comment:
            ++result.commentLines;
            break;
        case HexLineKind::Faulty:
            result.faults.append({number, verdict.reason});
            break;
        }
    }
    if (!endOfFileLine)
        result.faults.append({0, QStringLiteral("no end-of-file record")});
    return result;
}

} // namespace bl4410
