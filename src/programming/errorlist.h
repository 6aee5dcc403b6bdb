#pragma once

#include <QString>

namespace bl4410 {

inline constexpr char UserInterruptText[] = "  -  User interrupt";
inline constexpr char TimeoutText[] = "  -  Timeout waiting for serial response";
inline constexpr char UserAbortText[] = "User abort";
inline constexpr char EntryFailureText[] = "Bootload fail: Timeout waiting for BL entry response";
inline constexpr char EraseFailureText[] = "Bootload fail: Timeout waiting for erase response";
// Followed by the answer that came instead of "Be".
inline constexpr char EraseRefusedText[] = "Bootload fail: Wrong erase response ";
// The board answered "Bc" at line %1 of %2; %3 lines after it were not sent.
inline constexpr char EndedEarlyText[] = "Bootload fail: End of file answered at line %1 of %2; %3 line(s) not sent";
// The port (the argument, "COM8") failed under the run: an unplugged adapter, a dropped network
// link. Numbered in place of the timeout entry the lost answer would otherwise make.
inline constexpr char PortLostEntryText[] = "  -  Port lost: %1";
// In place of an exchange's failure text when its port was lost.
inline constexpr char PortLostText[] = "Bootload fail: Port lost: %1";
// Every line was sent and taken, yet none drew "Bc".
inline constexpr char NoEndOfFileText[] =
    "Bootload fail: No end-of-file record; the board was not told the image is complete";

// The error list of one operator window: newest entry first, lines joined by CR LF.
class ErrorList {
public:
    [[nodiscard]] const QString& text() const { return m_text; }
    void clear() { m_text.clear(); }
    void replace(const QString& text) { m_text = text; }
    void prepend(const QString& entry);

    // "nn" + text, nn being the error number's last two digits.
    [[nodiscard]] static QString numberedEntry(int number, const QString& text);
    // Number, code box and explanation box padded so the frames of successive entries line up
    // in one column (heads of up to 55 characters), then the frame as the transmit box showed it.
    [[nodiscard]] static QString dataErrorEntry(int number, const QString& responseCode, const QString& responseDecode,
                                                const QString& sentFrame);

private:
    QString m_text;
};

} // namespace bl4410
