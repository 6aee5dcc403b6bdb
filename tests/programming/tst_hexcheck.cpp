/*
 * Checks the verdicts that checkHexLine gives on one line and checkHexLines on a list of lines,
 * both driven by tables. Qt Test calls a slot's _data partner first and then runs the slot once
 * per row, where QFETCH reads the columns by name, so a column and its fetched variable must keep
 * the same name. Fault texts are compared in full: rewording a reason in the checker means
 * changing the rows here too. The file rows add what depends on position: line numbers, counts and
 * the end-of-file record.
 */
#include "programming/hexcheck.h"

#include <QTest>

using namespace bl4410;

// Lets QVariant carry the enum, which Qt Test needs for a column of this type and for QFETCH to
// read it back.
Q_DECLARE_METATYPE(bl4410::HexLineKind)

class HexCheckTest : public QObject {
    Q_OBJECT

private slots:
    void line_data();
    void line();
    void file_data();
    void file();
};

void HexCheckTest::line_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<HexLineKind>("kind");
    QTest::addColumn<QString>("reason");

    // A good line must come back with an empty reason, so the helper fills that column itself.
    const auto ok = [](const char* name, const char* line, HexLineKind kind) {
        QTest::newRow(name) << QByteArray(line) << kind << QString();
    };
    const auto bad = [](const char* name, const char* line, const char* reason) {
        QTest::newRow(name) << QByteArray(line) << HexLineKind::Faulty << QString::fromLatin1(reason);
    };

    // The checksum brings the sum of the record's bytes to 0 modulo 256: here the bytes before it
    // add up to 4CD hex, and the low byte CD needs 33.
    ok("nominal data record", ":08000800046ED8CF05F0E0CF33", HexLineKind::Data);
    ok("one data byte", ":01019000105E", HexLineKind::Data);
    // The longest record that fits: a colon and 21 bytes of two digits each (count, two for the
    // address, type, 16 data, checksum) make 43 characters.
    ok("sixteen data bytes", ":1001B000AA0EA76EA68200000350F21200011200E0", HexLineKind::Data);
    ok("lower-case digits", ":1001b000aa0ea76ea68200000350f21200011200e0", HexLineKind::Data);
    ok("data record without data", ":0000000000", HexLineKind::Data);
    ok("end of file", ":00000001FF", HexLineKind::EndOfFile);
    ok("extended segment address", ":020000021200EA", HexLineKind::ExtendedAddress);
    ok("extended linear address", ":020000040030CA", HexLineKind::ExtendedAddress);
    ok("start segment address", ":0400000300003800C1", HexLineKind::StartAddress);
    ok("start linear address", ":04000005000000CD2A", HexLineKind::StartAddress);
    ok("comment", ";this is a test", HexLineKind::Comment);
    ok("bare semicolon", ";", HexLineKind::Comment);
    ok("comment of one whole frame", ";comment of forty-three characters, no more", HexLineKind::Comment);

    bad("blank line", "", "blank line");
    bad("bad checksum", ":08000800046ED8CF05F0E0CF34", "checksum is 34, should be 33");
    // In this row and the next the checksum no longer fits the changed count either, so they fix
    // the order of judgement: the count is named, not the checksum.
    bad("count above data (dd < nn)", ":09000800046ED8CF05F0E0CF33", "byte count is 09, record holds 8 data bytes");
    bad("count below data (dd > nn)", ":07000800046ED8CF05F0E0CF33", "byte count is 07, record holds 8 data bytes");
    bad("header without dd and cc", ":1001B000", "too short for a record (4 bytes, at least 5)");
    // One frame carries 43 characters after "$"; the board answers "Bl" to a longer line.
    bad("surplus digit", ":1001B000AA0EA76EA68200000350F21200011200E00",
        "44 characters, longer than the 43 one frame can carry");
    // Count and checksum are right here; the length alone makes the line faulty.
    bad("sound record of 32 data bytes", ":20004000000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1FB0",
        "75 characters, longer than the 43 one frame can carry");
    bad("comment longer than a frame", ";comment of forty-four characters, one extra",
        "44 characters, longer than the 43 one frame can carry");
    bad("colon alone", ":", "too short for a record (0 bytes, at least 5)");
    // Positions count from 1 with the colon as character 1, so a G after ten digits is character
    // 12.
    bad("not a hex digit", ":0800080004GED8CF05F0E0CF33", "character 12 ('G') is not a hex digit");
    bad("trailing blank", ":00000001FF ", "character 12 (' ') is not a hex digit");
    bad("no record mark", "Z0000", "neither a record (':') nor a comment (';')");
    bad("leading blank", " :00000001FF", "neither a record (':') nor a comment (';')");
    // This row and the three after it carry correct checksums (06 + FA = 100 hex), so the type or
    // its data length is the sole fault.
    bad("unknown record type", ":00000006FA", "record type 06 is unknown");
    bad("end of file carrying data", ":01000001FFFF", "end-of-file record with 1 data bytes, should have 0");
    bad("extended address too short", ":0100000412E9",
        "extended linear address record with 1 data bytes, should have 2");
    bad("start address too short", ":020000050000F9", "start linear address record with 2 data bytes, should have 4");
}

void HexCheckTest::line()
{
    QFETCH(QByteArray, line);
    QFETCH(HexLineKind, kind);
    QFETCH(QString, reason);

    const HexLineVerdict verdict = checkHexLine(line);
    QCOMPARE(verdict.kind, kind);
    QCOMPARE(verdict.reason, reason);
}

// Expected tallies of one file row, filled by position, so the order of the fields matters to the
// rows below.
struct Counts {
    int data, extended, start, eof, comments;
};
Q_DECLARE_METATYPE(Counts)

void HexCheckTest::file_data()
{
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::addColumn<Counts>("counts");
    QTest::addColumn<QStringList>("faults"); // "line: reason"

    const QByteArray data = ":08000800046ED8CF05F0E0CF33";
    const QByteArray ext = ":020000040030CA";
    const QByteArray start = ":04000005000000CD2A";
    const QByteArray eof = ":00000001FF";

    QTest::newRow("clean file counts every kind") << QList<QByteArray>{";made for board 7", ext, data, data, start, eof}
                                                  << Counts{2, 1, 1, 1, 1} << QStringList{};
    QTest::newRow("end-of-file record alone") << QList<QByteArray>{eof} << Counts{0, 0, 0, 1, 0} << QStringList{};
    QTest::newRow("missing end-of-file record")
        << QList<QByteArray>{data, data} << Counts{2, 0, 0, 0, 0} << QStringList{"0: no end-of-file record"};
    // The late comment and the second end-of-file record become faults and stay out of the counts,
    // hence one end-of-file record and no comment.
    QTest::newRow("lines after the end-of-file record are never sent")
        << QList<QByteArray>{data, eof, data, ";late", eof} << Counts{1, 0, 0, 1, 0}
        << QStringList{"3: after the end-of-file record on line 2: never sent",
                       "4: after the end-of-file record on line 2: never sent",
                       "5: after the end-of-file record on line 2: never sent"};
    QTest::newRow("blank lines after the end-of-file record are no faults")
        << QList<QByteArray>{data, eof, "", " \t", data} << Counts{1, 0, 0, 1, 0}
        << QStringList{"5: after the end-of-file record on line 2: never sent"};
    QTest::newRow("faults keep their line numbers and the good lines still count")
        << QList<QByteArray>{data, "", ":08000800046ED8CF05F0E0CF34", data, eof} << Counts{2, 0, 0, 1, 0}
        << QStringList{"2: blank line", "3: checksum is 34, should be 33"};
    QTest::newRow("empty list lacks the end-of-file record")
        << QList<QByteArray>{} << Counts{0, 0, 0, 0, 0} << QStringList{"0: no end-of-file record"};
}

void HexCheckTest::file()
{
    QFETCH(QList<QByteArray>, lines);
    QFETCH(Counts, counts);
    QFETCH(QStringList, faults);

    const HexCheckResult result = checkHexLines(lines);
    // Counts faulty and unsent lines as well, unlike the tallies below.
    QCOMPARE(result.lines, lines.size());
    QCOMPARE(result.dataRecords, counts.data);
    QCOMPARE(result.extendedAddressRecords, counts.extended);
    QCOMPARE(result.startAddressRecords, counts.start);
    QCOMPARE(result.endOfFileRecords, counts.eof);
    QCOMPARE(result.commentLines, counts.comments);
    QStringList actual;
    // One string per fault lets a single comparison check line number, reason, order and the
    // absence of extra faults.
    for (const HexLineFault& fault : result.faults)
        actual << QStringLiteral("%1: %2").arg(fault.line).arg(fault.reason);
    QCOMPARE(actual, faults);
    QCOMPARE(result.clean(), faults.isEmpty());
}

QTEST_GUILESS_MAIN(HexCheckTest)
#include "tst_hexcheck.moc"
