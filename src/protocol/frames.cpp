/*
 * Builds the frames sent to the board and the text that shows frames and responses on screen. The
 * entry, erase and line frames all go through frame(), which adds the start character and the CR.
 * The test catalogue is separate: its rows carry their own "$", and catalogueFrame completes a row
 * with the guard, the operator's line or a CR as the row asks.
 */
#include "frames.h"

namespace bl4410 {

QByteArray frame(const QByteArray& payload)
{
    return FrameStart + payload + LineEnd;
}

// Catalogue row 11 spells out the same "$00FF" itself, so a change to EntryCommand has to be made
// there too.
QByteArray entryFrame(const QByteArray& entryGuard)
{
    return frame(QByteArray(EntryCommand) + entryGuard);
}

QByteArray eraseFrame()
{
    return frame(EraseCommand);
}

QByteArray lineFrame(const QByteArray& line)
{
    return frame(line);
}

QString shownFrame(const QByteArray& frame)
{
    // The CR is replaced only if present, so catalogue row 3, which is sent without one, shows no
    // "[cr]".
    if (frame.endsWith(LineEnd))
        return QString::fromLatin1(frame.chopped(1)) + QStringLiteral("[cr]");
    return QString::fromLatin1(frame);
}

QString shownResponse(const QByteArray& payload)
{
    return QLatin1Char(ResponseStart) + QString::fromLatin1(payload) + QStringLiteral("[cr]");
}

const std::array<TestFrame, CatalogueSize>& testCatalogue()
{
    using enum FrameSource;
    // catalogueFrame picks a row by its position, not by its index field, so the two must stay
    // equal when rows are added or moved.
    static const std::array<TestFrame, CatalogueSize> rows{{
        {0, "(u) dd < nn", Literal, "$:09000800046ED8CF05F0E0CF33", true},
        {1, "(a) dd = Nominal", Literal, "$:08000800046ED8CF05F0E0CF33", true},
        {2, "(o) dd > nn", Literal, "$:07000800046ED8CF05F0E0CF33", true},
        // The maximum record with one surplus digit and no CR: the board must cut it off itself.
        {3, "(l) dd > limit", Literal, "$:1001B000AA0EA76EA68200000350F21200011200E00", false},
        {4, "(s) Bad checksum", Literal, "$:08000800046ED8CF05F0E0CF34", true},
        {5, "(f) Bad framing", Literal, "$Z0000", true},
        {6, "(i) Comment line", Literal, "$;this is a test", true},
        {7, "(w) Querry", Literal, "$?", true},
        {8, "(e) Erase App ROM", Literal, "$E", true},
        {9, "(c) End Of File record", Literal, "$:00000001FF", true},
        {10, "(r) Reset CPU", Literal, "$R", true},
        {11, "(b) App Entry", EntryGuard, "$00FF", true},
        {12, "Ping", Literal, "$0000", true},
        {13, "(a) dd = Maximum", Literal, "$:1001B000AA0EA76EA68200000350F21200011200E0", true},
        {14, "Line at once", LineBox, "$", true},
        {15, "(z) no dd + cc", Literal, "$:1001B000", true},
        {16, "(a) dd = Minimum", Literal, "$:01019000105E", true},
        {17, "(a) dd =CodeSpace", Literal, "$:100B9000F3CF01F0F4CF00F06902F3500026675064", true},
        {18, "Reset!", Literal, "$0007", true},
        {19, "Reset?", Literal, "$0006", true},
    }};
    return rows;
}

QByteArray catalogueFrame(int index, const QByteArray& entryGuard, const QByteArray& line)
{
    // An index outside 0 to 19 gives an empty array, not a frame.
    if (index < 0 || index >= CatalogueSize)
        return {};
    const TestFrame& row = testCatalogue()[static_cast<std::size_t>(index)];
    QByteArray text(row.text);
    switch (row.source) {
    case FrameSource::Literal:
        break;
    case FrameSource::EntryGuard:
        text += entryGuard;
        break;
    case FrameSource::LineBox:
        // An empty line leaves just "$" and the CR.
        text += line;
        break;
    }
    if (row.endsWithCr)
        text += LineEnd;
    return text;
}

} // namespace bl4410
