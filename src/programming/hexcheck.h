#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace bl4410 {

// What a line of a hex file is, as the production check sees it.
enum class HexLineKind {
    Data,            // record type 00
    ExtendedAddress, // 02 and 04
    StartAddress,    // 03 and 05
    EndOfFile,       // 01
    Comment,         // ";" and any text; the board answers "Bi" and ignores it
    Faulty,
};

struct HexLineFault {
    int line = 0; // 1-based; 0 stands for the file as a whole (a missing end-of-file record)
    QString reason;
};

struct HexCheckResult {
    int lines = 0;
    int dataRecords = 0;
    int extendedAddressRecords = 0;
    int startAddressRecords = 0;
    int endOfFileRecords = 0;
    int commentLines = 0;
    QList<HexLineFault> faults; // in line order; the whole-file fault last

    [[nodiscard]] bool clean() const { return faults.isEmpty(); }
};

// The kind of one line on its own, with the reason when it is faulty.
struct HexLineVerdict {
    HexLineKind kind = HexLineKind::Faulty;
    QString reason;
};
[[nodiscard]] HexLineVerdict checkHexLine(const QByteArray& line);

// Checks the lines of a file as the transfer would send them, before a board is touched. The host
// sends lines unparsed, so a faulty record would only show up as a rejection half way through a
// run; lines after the end-of-file record never reach the board at all, since "Bc" ends the run.
[[nodiscard]] HexCheckResult checkHexLines(const QList<QByteArray>& lines);

} // namespace bl4410
