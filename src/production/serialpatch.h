#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace bl4410 {

// The lines one board gets: the firmware's lines with a number's bytes at its address.
struct SerialPatch {
    QList<QByteArray> lines;
    // Index (from 0) of the first line that carries a byte of the number: a run that sent fewer
    // lines than this left the board without any of them.
    int firstCarryingLine = 0;
    QString refusal; // why the bytes cannot go in; lines are then empty
};

// Where the bytes at `address` fall in the firmware's image: bytes of a data record are replaced
// there (checksum recomputed; a number may span records), but only with `overwrite`, since they
// are the image's own; bytes no record covers go in new data records of the file's record size
// (with an extended linear address record where the page differs) just before the end-of-file
// record. Refused: bytes over the image without `overwrite`, a number past the 32-bit address
// space, a faulty record in the firmware.
[[nodiscard]] SerialPatch patchSerial(const QList<QByteArray>& firmware, std::uint32_t address, const QByteArray& bytes,
                                      bool overwrite);

} // namespace bl4410
