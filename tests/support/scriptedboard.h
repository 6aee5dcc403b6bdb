#pragma once

// What a bootloader answers to each frame, for tests that script a board frame by frame, and a
// small image that draws every kind of answer. Header-only.

#include "programming/runstatistics.h"

#include <QByteArray>
#include <QTest>

namespace bl4410 {

inline QByteArray bootloaderAnswer(const QByteArray& frame)
{
    if (frame.startsWith("$00FF"))
        return "!Bb\r";
    if (frame == "$E\r")
        return "!Be\r";
    if (frame.startsWith("$:00000001FF"))
        return "!Bc\r";
    if (frame.startsWith("$:02000004") || frame.startsWith("$:02000002"))
        return "!Bx\r";
    if (frame.startsWith("$:10FFF000"))
        return "!Bh\r";
    if (frame.startsWith("$;"))
        return "!Bi\r";
    if (frame.startsWith("$:"))
        return frame.endsWith("FF\r") ? "!Bs\r" : "!Ba\r";
    return "!Bf\r";
}

// A pointer, a block, a comment, a high-ROM block, the end-of-file record, and a block behind it.
inline const QByteArray ScriptedImage = ":020000040000FA\r\n"
                                        ":10000000000102030405060708090A0B0C0D0E0F78\r\n"
                                        ";comment\r\n"
                                        ":10FFF000000102030405060708090A0B0C0D0E0F00\r\n"
                                        ":00000001FF\r\n"
                                        ":10001000000102030405060708090A0B0C0D0E0F68\r\n";

// The board answers "Bc" at line 5: the line behind it is never sent, and the run fails for it.
inline const QString ScriptedImageUnsent =
    QStringLiteral("Bootload fail: End of file answered at line 5 of 6; 1 line(s) not sent");

// The counters a transfer of ScriptedImage leaves: one of each answer, up to the end-of-file record.
inline const RunStatistics ScriptedImageCounts{.blockswritten = 1,
                                               .highrompointers = 1,
                                               .highromblocks = 1,
                                               .commentlines = 1,
                                               .eofrecords = 1,
                                               .dataerrors = 0,
                                               .programtime = std::nullopt};

// The six counters alone, for comparing with ScriptedImageCounts.
inline RunStatistics countersOf(RunStatistics statistics)
{
    statistics.programtime.reset();
    return statistics;
}

// How QCOMPARE shows the counters when they differ.
inline char* toString(const RunStatistics& s)
{
    QByteArray text;
    for (const RunCounter& counter : RunCounters)
        text += QByteArray(counter.name) + '=' + QByteArray::number(s.*counter.value) + ' ';
    return QTest::toString(text.trimmed());
}

// The line frames among what was sent (not the entry or the erase).
template <class Frames> QList<QByteArray> lineFramesOf(const Frames& writes)
{
    QList<QByteArray> frames;
    for (const QByteArray& w : writes)
        if (w.startsWith("$:") || w.startsWith("$;") || w == "$\r")
            frames << w;
    return frames;
}

} // namespace bl4410
