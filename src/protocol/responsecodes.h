#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <span>

namespace bl4410 {

struct Rgb {
    int red;
    int green;
    int blue;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

inline constexpr Rgb StatusBlue{0, 0, 255};    // bootloader status, records read without fault
inline constexpr Rgb AcceptedGreen{0, 255, 0}; // an accepted data line
inline constexpr Rgb RejectRed{255, 0, 0};     // every rejection
inline constexpr Rgb AppYellow{255, 255, 0};   // application replies
inline constexpr Rgb ClearedWhite{255, 255, 255};

// Bootloader response codes ("B" + one lower-case letter).
enum class BootCode { Bb, Bw, Bi, Be, Bc, Br, Ba, Bx, Bh, Bz, Bu, Bo, Bs, Bl, Bf };

struct ResponseCodeRow {
    BootCode code;
    const char* payload; // the two characters on the wire
    Rgb colour;
    const char* explanation;
};

[[nodiscard]] std::span<const ResponseCodeRow> responseCodeTable();
[[nodiscard]] const ResponseCodeRow& responseCodeRow(BootCode code);
// The two characters for a code, e.g. "Ba".
[[nodiscard]] QByteArray codePayload(BootCode code);

inline constexpr char AppIdPrefix[] = "0000";
inline constexpr char AppResetCausePrefix[] = "0006";
inline constexpr char AppIdExplanation[] = "App: Firmware ID querry";
inline constexpr char AppResetCauseExplanation[] = "App: Reset cause=";

// What the response boxes show for one response payload.
struct DecodedResponse {
    QString code;
    Rgb colour;
    QString explanation;
};

// Decodes one payload ("!" and CR removed); nullopt when it matches no row and changes nothing.
[[nodiscard]] std::optional<DecodedResponse> decodeResponse(const QByteArray& payload);

// Text of a reset cause the application reports behind "0006".
[[nodiscard]] QString ResetCauseText(int cause);
// The cause in characters 5 and 6 of a "0006" reply: leading blanks, a sign, digits; none is 0.
[[nodiscard]] int resetCauseOf(const QByteArray& payload);

} // namespace bl4410
