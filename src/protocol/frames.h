#pragma once

#include "protocol/hexrecord.h" // LongestRecordLength: the most one frame carries after "$"

#include <QByteArray>
#include <QString>

#include <array>

namespace bl4410 {

inline constexpr char FrameStart = '$';    // host to board
inline constexpr char ResponseStart = '!'; // board to host
inline constexpr char LineEnd = '\r';      // ends frames and responses both ways

// Payloads the host sends.
inline constexpr char EraseCommand[] = "E";         // erase the application ROM -> "Be"
inline constexpr char ResetCommand[] = "R";         // forced CPU reset -> "Br"
inline constexpr char QueryCommand[] = "?";         // bootloader status -> "Bw"
inline constexpr char PingCommand[] = "0000";       // application identification -> "0000..."
inline constexpr char ResetCauseCommand[] = "0006"; // application reset cause -> "0006nn"
inline constexpr char AppResetCommand[] = "0007";   // application reset, no answer
inline constexpr char EntryCommand[] = "00FF";      // + entry guard: restart into the bootloader -> "Bb"
inline constexpr char RecordStart = ':';            // an Intel HEX record line
inline constexpr char CommentStart = ';';           // a comment line -> "Bi"

// "$" + payload + CR.
[[nodiscard]] QByteArray frame(const QByteArray& payload);
[[nodiscard]] QByteArray entryFrame(const QByteArray& entryGuard);
[[nodiscard]] QByteArray eraseFrame();
// One hex file line, sent exactly as it stands in the file.
[[nodiscard]] QByteArray lineFrame(const QByteArray& line);

// A frame as the transmit box shows it: a closing CR as "[cr]".
[[nodiscard]] QString shownFrame(const QByteArray& frame);
// A response as the receive box shows it: "!" + payload + "[cr]".
[[nodiscard]] QString shownResponse(const QByteArray& payload);

// Where a catalogue frame's text comes from.
enum class FrameSource {
    Literal,    // the row's text
    EntryGuard, // "$00FF" + the configured entry guard + CR
    LineBox,    // "$" + the operator's line + CR
};

struct TestFrame {
    int index;
    const char* caption;
    FrameSource source;
    const char* text; // whole frame for Literal rows, CR excluded
    bool endsWithCr;
};

inline constexpr int CatalogueSize = 20;

// The tester's twenty test frames, by button index.
[[nodiscard]] const std::array<TestFrame, CatalogueSize>& testCatalogue();

// The frame a catalogue button sends.
[[nodiscard]] QByteArray catalogueFrame(int index, const QByteArray& entryGuard, const QByteArray& line = {});

} // namespace bl4410
