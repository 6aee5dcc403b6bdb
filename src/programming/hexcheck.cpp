/*
 * Judges the lines of a hex file one at a time and then as a whole, without sending anything.
 * checkHexLine sorts a line by its first character and passes records to checkRecord, which turns
 * the decoder's fault or the record type's row into a verdict. checkHexLines walks the list in
 * order, tallies the verdicts by kind and collects faults with their line numbers. The end-of-file
 * record splits that walk: lines before it are checked, lines behind it are not parsed.
 */
#include "hexcheck.h"

#include "programming/hexfile.h"
#include "protocol/hexrecord.h"

#include <optional>

namespace bl4410 {

namespace {

// Pads to two digits, so 10 gives "0A"; a value above 255 comes out wider rather than cut.
QString hex2(int value)
{
    return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
}

HexLineVerdict faulty(const QString& reason)
{
    return {HexLineKind::Faulty, reason};
}

HexLineKind kindOf(RecordType type)
{
    switch (type) {
    case RecordType::Data:
        return HexLineKind::Data;
    case RecordType::EndOfFile:
        return HexLineKind::EndOfFile;
    case RecordType::ExtendedSegmentAddress:
    case RecordType::ExtendedLinearAddress:
        return HexLineKind::ExtendedAddress;
    case RecordType::StartSegmentAddress:
    case RecordType::StartLinearAddress:
        return HexLineKind::StartAddress;
    }
    return HexLineKind::Faulty;
}

// The caller must have seen the ':' at the front: sliced(1) drops it unchecked and needs a line
// that is not empty.
HexLineVerdict checkRecord(const QByteArray& line)
{
    const DecodedRecord decoded = decodeRecord(QByteArrayView(line).sliced(1));
    switch (decoded.fault) {
    case RecordFault::None:
        break;
    case RecordFault::NotHexDigit:
        // The position counts from 0 behind the colon. For ":1G" it is 1, so the character is at
        // index 2 of the line and is reported as character 3.
        return faulty(QStringLiteral("character %1 ('%2') is not a hex digit")
                          .arg(decoded.position + 2)
                          .arg(QString::fromLatin1(line.sliced(decoded.position + 1, 1))));
    case RecordFault::OddDigitCount:
        return faulty(QStringLiteral("odd number of hex digits (%1)").arg(line.size() - 1));
    case RecordFault::TooShort:
        return faulty(QStringLiteral("too short for a record (%1 bytes, at least %2)")
                          .arg(decoded.bytes)
                          .arg(RecordOverheadBytes));
    // The byte count is shown in hex as it stands in the record, the data bytes in decimal: a
    // count of 16 over 15 bytes reads "byte count is 10, record holds 15 data bytes".
    case RecordFault::CountAboveData:
    case RecordFault::CountBelowData:
        return faulty(QStringLiteral("byte count is %1, record holds %2 data bytes")
                          .arg(hex2(decoded.byteCount))
                          .arg(decoded.dataBytes));
    case RecordFault::Checksum:
        return faulty(
            QStringLiteral("checksum is %1, should be %2").arg(hex2(decoded.checksum), hex2(decoded.rightChecksum)));
    }

    const RecordTypeRow* row = recordTypeRow(decoded.record.type);
    if (row == nullptr)
        return faulty(QStringLiteral("record type %1 is unknown").arg(hex2(decoded.record.type)));
    // A negative dataBytes in the row means the type has no fixed length, so nothing is compared.
    if (row->dataBytes >= 0 && row->dataBytes != decoded.dataBytes)
        return faulty(QStringLiteral("%1 with %2 data bytes, should have %3")
                          .arg(QLatin1String(row->name))
                          .arg(decoded.dataBytes)
                          .arg(row->dataBytes));
    return {kindOf(row->type), {}};
}

} // namespace

HexLineVerdict checkHexLine(const QByteArray& line)
{
    // Must come before front(), which needs at least one character. A line of spaces passes here
    // and is refused by the switch below.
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
    // Number of the first valid end-of-file record, from 1. One with a fault, such as a wrong
    // checksum, leaves it unset, so the file gets both that fault and the missing-record fault.
    std::optional<int> endOfFileLine;
    for (int i = 0; i < result.lines; ++i) {
        const int number = i + 1;
        if (endOfFileLine) {
            // Never sent, and nothing an editor's spare line end should refuse a file for.
            if (isBlankLine(lines.at(i)))
                continue;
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
    // An empty list gets this fault alone.
    if (!endOfFileLine)
        result.faults.append({0, QStringLiteral("no end-of-file record")});
    return result;
}

} // namespace bl4410
