/*
 * Maps the payloads of the device's answers to the code, colour and explanation shown for them.
 * decodeResponse splits them in two: those starting with "00" come from the application and are
 * matched by prefix, the others are looked up by their first two characters in the bootloader's
 * table. The same table serves the lookups by BootCode.
 */
#include "responsecodes.h"

#include "core/textutil.h"

#include <array>
#include <cmath>

namespace bl4410 {

namespace {

// The rows must stand in the order of BootCode, since responseCodeRow uses the enum's value as the
// index. A code added to one needs its place in the other and a larger array size.
const std::array<ResponseCodeRow, 15> CodeTable{{
    {BootCode::Bb, "Bb", StatusBlue, "Bootloader entry from reset"},
    {BootCode::Bw, "Bw", StatusBlue, "Bootloader waiting for data"},
    {BootCode::Bi, "Bi", StatusBlue, "';xxxx' Comment line ignored"},
    {BootCode::Be, "Be", StatusBlue, "Application ROM erased"},
    {BootCode::Bc, "Bc", StatusBlue, "End Of File record, programming complete"},
    {BootCode::Br, "Br", StatusBlue, "Forced CPU reset"},
    {BootCode::Ba, "Ba", AcceptedGreen, "':nn' Data bytes received=nn, frame accepted"},
    {BootCode::Bx, "Bx", StatusBlue, "':nn' Extended record read without errors"},
    {BootCode::Bh, "Bh", StatusBlue, "':nn' High ROM write ignored (Usually fuses)"},
    {BootCode::Bz, "Bz", RejectRed, "':nn' No dd/cc bytes received, frame rejected"},
    {BootCode::Bu, "Bu", RejectRed, "':nn' Data bytes received<nn, frame rejected"},
    {BootCode::Bo, "Bo", RejectRed, "':nn' Data bytes received>nn, frame rejected"},
    {BootCode::Bs, "Bs", RejectRed, "':nn' Checksum mismatch, frame rejected"},
    {BootCode::Bl, "Bl", RejectRed, "':nn' Data line limit reached, frame rejected"},
    {BootCode::Bf, "Bf", RejectRed, "'X---' Not command or hex data, frame rejected"},
}};

// Cause n is at index n - 1, as the causes count from 1.
const std::array<const char*, 7> ResetCauses{
    "01: Power up",          "02: MCLR pin",        "03: WatchDog Timer", "04: Vdd Brownout",
    "05: Reset instruction", "06: Stack underflow", "07: Stack overflow",
};

} // namespace

std::span<const ResponseCodeRow> responseCodeTable()
{
    return CodeTable;
}

const ResponseCodeRow& responseCodeRow(BootCode code)
{
    return CodeTable[static_cast<std::size_t>(code)];
}

QByteArray codePayload(BootCode code)
{
    return QByteArray(responseCodeRow(code).payload);
}

std::optional<DecodedResponse> decodeResponse(const QByteArray& payload)
{
    if (payload.startsWith("00")) {
        // Characters 3 and 4 are the application's code: "06" for a payload of "000603".
        const QString appCode = QString::fromLatin1(payload.mid(2, 2));
        if (payload.startsWith(AppIdPrefix))
            return DecodedResponse{appCode, AppYellow, QString::fromLatin1(AppIdExplanation)};
        if (payload.startsWith(AppResetCausePrefix))
            return DecodedResponse{appCode, AppYellow,
                                   QString::fromLatin1(AppResetCauseExplanation) +
                                       ResetCauseText(resetCauseOf(payload))};
        return std::nullopt;
    }
    // What follows the two characters is ignored, so "Ba10" finds the row of "Ba". The code shown
    // is the second letter alone, here "a". A payload shorter than two characters matches no row.
    const QByteArray code = payload.left(2);
    for (const ResponseCodeRow& row : CodeTable) {
        if (code == row.payload)
            return DecodedResponse{QString(QLatin1Char(row.payload[1])), row.colour,
                                   QString::fromLatin1(row.explanation)};
    }
    return std::nullopt;
}

QString ResetCauseText(int cause)
{
    // Checked before the index is formed: 0, which stands for a missing field, and negative causes
    // go to the text for unknown sources.
    if (cause >= 1 && cause <= static_cast<int>(ResetCauses.size()))
        return QString::fromLatin1(ResetCauses[static_cast<std::size_t>(cause - 1)]);
    return PadNumber(cause, 2) + QStringLiteral(": Unknown reset source");
}

// Reads by hand and stops at the first character that does not fit: "0006 3" gives 3, "0006-1"
// gives -1 and "00067x" gives 7. The field is two characters at most, so the value cannot
// overflow.
int resetCauseOf(const QByteArray& payload)
{
    const QByteArray field = payload.mid(4, 2);
    qsizetype pos = 0;
    while (pos < field.size() && field.at(pos) == ' ')
        ++pos;
    bool negative = false;
    if (pos < field.size() && (field.at(pos) == '-' || field.at(pos) == '+')) {
        negative = field.at(pos) == '-';
        ++pos;
    }
    int value = 0;
    while (pos < field.size() && field.at(pos) >= '0' && field.at(pos) <= '9')
        value = value * 10 + (field.at(pos++) - '0');
    return negative ? -value : value;
}

} // namespace bl4410
