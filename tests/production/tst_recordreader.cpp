// The one record reader: what each kind of production-log line is taken for and which fields it
// gives, lines cut across the reader's blocks, a torn last line, an overlong line, a log that grows,
// and the records' times against Qt's own reading of them.

#include "production/recordfields.h"
#include "production/recordreader.h"

#include <QBuffer>
#include <QDateTime>
#include <QTest>

using namespace bl4410;

namespace {

// The length goes along because a string_view need not end in a zero byte. The QString holds its
// own text, so what a test keeps does not depend on how long the view's bytes stay valid.
QString text(std::string_view bytes)
{
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

// Parallel lists filled by one callback: index i is the same line in all four, in the order the
// reader gave them. A new list must be filled in readAll as well, or the indexes no longer match.
struct Taken {
    QList<RecordKind> kinds;
    QList<qint64> numbers;
    QStringList why;
    QStringList ids;
};

// Reads what the device has now and gathers the lines the reader gives. With toEnd false an
// unended last line stays with the reader for a later read or finish; with toEnd true finish gives
// it out through the same callback, so it lands at the end of the same lists.
Taken readAll(RecordReader& reader, QIODevice& device, bool toEnd)
{
    Taken taken;
    const RecordReader::Take take = [&](const RecordLine& line) {
        taken.kinds << line.kind;
        taken.numbers << line.number;
        taken.why << text(line.why);
        taken.ids << text(line.id);
    };
    reader.read(device, take);
    if (toEnd)
        reader.finish(take);
    return taken;
}

// A valid run whose id names i, so a test can check which line it got. The padding takes i % 300
// characters, which makes line lengths differ and block ends fall at different places within a
// line. For i = 1 the line is 176 bytes, for i = 2 it is 177, without a line end.
QByteArray run(int i)
{
    return QStringLiteral(R"({"id":"r%1","start":"2026-12-17T08:00:00.000Z","result":"completed","file":"/fw/a.hex",)"
                          R"("sha256":"%2","padding":"%3"})")
        .arg(i)
        .arg(QString(64, QLatin1Char('a')))
        .arg(QString(i % 300, QLatin1Char('x')))
        .toUtf8();
}

} // namespace

class RecordReaderTest : public QObject {
    Q_OBJECT
private slots:
    void kindsAndFields_data();
    void kindsAndFields();
    void aRunsEnd_data();
    void aRunsEnd();
    void whetherABoardMayHoldItsNumber_data();
    void whetherABoardMayHoldItsNumber();
    void linesAcrossBlocksAndATornLastLine();
    void overlongLineIsNamedAndTheRestRead();
    void growingLogIsReadOnceFromWhereItStopped();
    void recordTimes_data();
    void recordTimes();
};

// The fields column is the nine values joined in the order of its comment. Rows of kind NotRecord
// or Blank leave it empty, because kindsAndFields returns before comparing fields for them.
void RecordReaderTest::kindsAndFields_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<RecordKind>("kind");
    QTest::addColumn<QString>("why");
    // "station|port|job|serial|label|programtime|errors|file?|sha256 null?", what each kind gives
    QTest::addColumn<QString>("fields");

    QTest::newRow("a run as the programs write it")
        << QByteArray(
               R"({"start":"2026-12-17T08:00:00.000Z","end":"2026-12-17T08:00:05.000Z","host":"h",)"
               R"("program":"bl4410-gang","window":"Slot 3","port":"COM\u0035","file":"/fw/a.hex","sha256":"ab",)"
               R"("errorlist":["01  s  x","02  s  y"],"id":"u1","station":"line7","job":{"name":"app",)"
               R"("sha256":"cd"},"serial":{"number":"1234","bytes":"04D2","address":"0x0000F000"},)"
               R"("serial_state":"programmed","label":"PCB-1","result":"completed","programtime":4.25})")
        << RecordKind::Run << ""
        << "line7|COM5|app|1234|PCB-1|4.25|2|file|";
    // A programtime of null reads like a missing one, "none", and not as 0 seconds. The empty
    // errorlist gives 0, the same as no list at all.
    QTest::newRow("an older program's record: no id, station, job, serial, label")
        << QByteArray(R"({"start":"2026-03-01T08:00:00.000Z","port":"COM5","file":"/fw/a.hex","sha256":"ab",)"
                      R"("result":"completed","errorlist":[],"programtime":null})")
        << RecordKind::Run << ""
        << "|COM5||||none|0|file|";
    // A null file is not text, so that place stays empty, while a null sha256 is reported as null.
    // A record with no sha256 at all leaves the last place empty, as in the row "an object and
    // white space".
    QTest::newRow("a run of the entry alone") << QByteArray(R"({"start":"2026-03-01T08:00:00Z","file":null,)"
                                                            R"("sha256":null,"result":"completed"})")
                                              << RecordKind::Run << ""
                                              << "|||||none|0||null";
    QTest::newRow("a refused board")
        << QByteArray(
               R"({"id":"u2","start":"2026-12-17T08:00:00.000Z","end":"2026-12-17T08:00:00.000Z",)"
               R"("program":"bl4410-gang","station":"line7","port":"COM5","job":{"name":"app","sha256":"cd"},)"
               R"("label":"PCB-1","result":"refused","refusal":"label passed","refusalText":"PCB-1 passed before"})")
        << RecordKind::Refused << ""
        << "line7|COM5|app||PCB-1|none|0||";
    // An event has neither start nor result, and must still not end as "no valid start time" or
    // "no result".
    QTest::newRow("the line database away")
        << QByteArray(R"({"id":"u3","event":"line database away","time":"2026-12-17T08:00:00.000Z",)"
                      R"("program":"bl4410-gang","station":"line7","job":{"name":"app","sha256":"cd"}})")
        << RecordKind::Event << ""
        << "line7||app|||none|0||";
    QTest::newRow("white space") << QByteArray(" \t\r") << RecordKind::Blank << ""
                                 << "";
    QTest::newRow("words") << QByteArray("hello") << RecordKind::NotRecord << "not a JSON object"
                           << "";
    QTest::newRow("an array") << QByteArray("[1,2]") << RecordKind::NotRecord << "not a JSON object"
                              << "";
    QTest::newRow("a record cut short") << QByteArray(R"({"start":"2026-12-17T08:00:00Z","result":"compl)")
                                        << RecordKind::NotRecord << "not a JSON object"
                                        << "";
    // Here and in the next two rows the line begins with a complete, valid run. Stopping at the
    // first closed object would count it, so the reader has to look at what follows, up to the end
    // of the line.
    QTest::newRow("an object and more") << QByteArray(R"({"start":"2026-12-17T08:00:00Z","result":"completed"} x)")
                                        << RecordKind::NotRecord << "not a JSON object"
                                        << "";
    QTest::newRow("an object, then another")
        << QByteArray(R"({"start":"2026-12-17T08:00:00Z","result":"completed"} {"start":"2026-12-17T08:00:01Z"})")
        << RecordKind::NotRecord << "not a JSON object"
        << "";
    // Of the three closing brackets the first ends job, the second the record, and the third is
    // one too many.
    QTest::newRow("an object and a bracket more")
        << QByteArray(R"({"start":"2026-12-17T08:00:00Z","result":"completed","job":{"name":"a"}}})")
        << RecordKind::NotRecord << "not a JSON object"
        << "";
    // White space after the object does no harm. This is an ordinary string and not a raw one, so
    // that \t is a real tab.
    QTest::newRow("an object and white space") << QByteArray("{\"start\":\"2026-12-17T08:00:00Z\",\"result\":"
                                                             "\"completed\"} \t ")
                                               << RecordKind::Run << ""
                                               << "|||||none|0||";
    // The byte 0xff occurs nowhere in valid UTF-8. The whole line is refused, rather than the port
    // given with a replacement character in it.
    QTest::newRow("invalid UTF-8 in a field read") << QByteArray("{\"start\":\"2026-12-17T08:00:00Z\",\"result\":"
                                                                 "\"completed\",\"port\":\"COM\xff\"}")
                                                   << RecordKind::NotRecord << "not a JSON object"
                                                   << "";
    // 0xc3 opens a two-byte character, but 0x28 is "(" and no continuation byte. None of the
    // fields compared here comes from adapter, yet the line is refused: the encoding counts for
    // the whole line and not just for the fields given out.
    QTest::newRow("invalid UTF-8 in a field passed over")
        << QByteArray("{\"start\":\"2026-12-17T08:00:00Z\",\"result\":\"completed\",\"adapter\":\"\xc3\x28\"}")
        << RecordKind::NotRecord << "not a JSON object"
        << "";
    QTest::newRow("no valid start") << QByteArray(R"({"start":"yesterday","result":"completed"})")
                                    << RecordKind::NotRecord << "no valid start time"
                                    << "";
    // The form is right but 2026 is no leap year, so matching the pattern of digits is not enough;
    // the day must exist.
    QTest::newRow("no such day") << QByteArray(R"({"start":"2026-02-29T08:00:00.000Z","result":"completed"})")
                                 << RecordKind::NotRecord << "no valid start time"
                                 << "";
    QTest::newRow("no result") << QByteArray(R"({"start":"2026-12-17T08:00:00.000Z"})") << RecordKind::NotRecord
                               << "no result"
                               << "";
    // The event field settles the kind before start and result are asked for, so the missing time
    // is no reason to refuse the line.
    QTest::newRow("an event without its time is still no run")
        << QByteArray(R"({"event":"line database back","station":"s"})") << RecordKind::Event << ""
        << "s|||||none|0||";
}

// Gives one line straight to parse, without a device, and checks the record inside the callback. A
// failed QCOMPARE there leaves the callback only, but QTest still marks the row as failed. The 7
// is an arbitrary line number that must come back unchanged.
void RecordReaderTest::kindsAndFields()
{
    QFETCH(QByteArray, line);
    QFETCH(RecordKind, kind);
    QFETCH(QString, why);
    QFETCH(QString, fields);
    RecordReader reader;
    int calls = 0;
    reader.parse(line, 7, [&](const RecordLine& taken) {
        ++calls;
        QCOMPARE(taken.kind, kind);
        QCOMPARE(taken.number, 7);
        QCOMPARE(text(taken.why), why);
        // The record carries the line's bytes exactly as they came, trailing white space and
        // invalid UTF-8 included. This stands before the early return so that it holds for the
        // refused and blank lines too.
        QCOMPARE(QByteArray(taken.text.data(), taken.text.size()), line);
        if (kind == RecordKind::NotRecord || kind == RecordKind::Blank)
            return;
        const QString got =
            QStringList{text(taken.station),
                        text(taken.port),
                        text(taken.job),
                        text(taken.serialNumber),
                        text(taken.label),
                        taken.programTime ? QString::number(*taken.programTime) : QStringLiteral("none"),
                        QString::number(taken.errorList.size()),
                        taken.fileIsText ? QStringLiteral("file") : QString(),
                        taken.sha256IsNull ? QStringLiteral("null") : QString()}
                .join(QLatin1Char('|'));
        QCOMPARE(got, fields);
        if (kind == RecordKind::Refused) {
            QCOMPARE(text(taken.refusal), QStringLiteral("label passed"));
            QCOMPARE(text(taken.refusalText), QStringLiteral("PCB-1 passed before"));
        }
        if (kind == RecordKind::Event)
            QCOMPARE(text(taken.event).startsWith(QLatin1String("line database ")), true);
        // A run or a refused board is accepted only with a start that could be read, so later code
        // may rely on startMs for these kinds. For an event it may be missing.
        if (kind != RecordKind::Event)
            QVERIFY(taken.startMs.has_value());
    });
    // Without this count a parse that never called back would pass, since the checks above are all
    // inside the callback.
    QCOMPARE(calls, 1);
}

// The milliseconds are counted from 1970 in UTC. 09:00:05 at +01:00 is 08:00:05 UTC, so it gives
// the same second as the row above it, 1797494405, without the 250 milliseconds.
void RecordReaderTest::aRunsEnd_data()
{
    QTest::addColumn<QString>("end");  // empty: the record has none
    QTest::addColumn<qint64>("endMs"); // -1: none read
    QTest::newRow("with milliseconds") << "2026-12-17T08:00:05.250Z" << qint64(1797494405250);
    QTest::newRow("with an offset") << "2026-12-17T09:00:05+01:00" << qint64(1797494405000);
    QTest::newRow("none written") << "" << qint64(-1);
    QTest::newRow("no time") << "soon" << qint64(-1);
}

void RecordReaderTest::aRunsEnd()
{
    // A run's end gives the cycle from one board to the next; without a valid one the run is read all the same.
    QFETCH(QString, end);
    QFETCH(qint64, endMs);
    // The field brings its own comma, so leaving it out still makes valid JSON. Otherwise the row
    // "none written" would test a broken line instead of a missing end.
    const QString endField = end.isEmpty() ? QString() : QStringLiteral(R"("end":"%1",)").arg(end);
    const QByteArray line =
        QStringLiteral(R"({"start":"2026-12-17T08:00:00.000Z",%1"result":"completed"})").arg(endField).toUtf8();
    RecordReader reader;
    int calls = 0;
    reader.parse(line, 1, [&](const RecordLine& taken) {
        ++calls;
        QCOMPARE(taken.kind, RecordKind::Run);
        QCOMPARE(taken.endMs.value_or(-1), endMs);
    });
    QCOMPARE(calls, 1);
}

// A null and a missing field both come out as -1, kept apart from 0. Only a written false means
// that the number never reached the board.
void RecordReaderTest::whetherABoardMayHoldItsNumber_data()
{
    QTest::addColumn<QString>("field"); // empty: the record has none
    QTest::addColumn<int>("mayHold");   // -1: none read
    QTest::newRow("may hold") << R"("serial_may_hold":true,)" << 1;
    QTest::newRow("never reached the board") << R"("serial_may_hold":false,)" << 0;
    QTest::newRow("an older record") << "" << -1;
    QTest::newRow("a run cut off") << R"("serial_may_hold":null,)" << -1;
}

void RecordReaderTest::whetherABoardMayHoldItsNumber()
{
    // Burnt numbers are counted from it: a record that does not say must not read as "never reached".
    QFETCH(QString, field);
    QFETCH(int, mayHold);
    const QByteArray line = QStringLiteral(R"({"start":"2026-12-17T08:00:00.000Z","serial":{"number":"7"},)"
                                           R"("serial_state":"failed",%1"result":"no answer to a line"})")
                                .arg(field)
                                .toUtf8();
    RecordReader reader;
    int calls = 0;
    reader.parse(line, 1, [&](const RecordLine& taken) {
        ++calls;
        QCOMPARE(taken.kind, RecordKind::Run);
        // The optional is opened up into three values, -1, 0 and 1, so that "does not say" and
        // "no" cannot compare as equal.
        QCOMPARE(taken.serialMayHold ? int(*taken.serialMayHold) : -1, mayHold);
    });
    QCOMPARE(calls, 1);
}

void RecordReaderTest::linesAcrossBlocksAndATornLastLine()
{
    // Past two of the reader's blocks, so lines are cut at block ends; the last has no end.
    QByteArray log;
    int lines = 0;
    // 9 << 20 is 9437184 bytes. With lines of roughly 175 to 480 bytes that makes tens of
    // thousands of them, enough for the line endings to meet the block ends in many ways.
    while (log.size() < (9 << 20)) {
        // Now and then a line ends in CR LF, and a blank line follows.
        log += run(lines) + (lines % 1000 == 999 ? "\r\n\n" : "\n");
        ++lines;
    }
    log += "not a record\n" + run(lines);
    QBuffer device(&log);
    QVERIFY(device.open(QIODevice::ReadOnly));
    RecordReader reader;
    const Taken before = readAll(reader, device, false);
    QCOMPARE(before.kinds.count(RecordKind::NotRecord), 1);
    QCOMPARE(before.kinds.count(RecordKind::Run), lines);
    // The two counters part at the torn line: bytesRead covers everything fetched from the device,
    // bytesTaken stops just behind the last line end. The difference is the tail the reader still
    // holds.
    QCOMPARE(reader.bytesRead(), log.size());
    QCOMPARE(reader.bytesTaken(), log.lastIndexOf('\n') + 1);
    // Counting alone would miss a line lost at a block end and another given twice. The ids must
    // run r0, r1, r2 and so on without a gap; runs moves on at a run only, so blank lines and the
    // one bad line do not shift it.
    for (int i = 0, runs = 0; i < before.kinds.size(); ++i) {
        if (before.kinds.at(i) == RecordKind::Run)
            QCOMPARE(before.ids.at(i), QStringLiteral("r%1").arg(runs++));
    }
    // The log is read to its end: its torn last line is a line too.
    Taken last;
    // finish gets no device: the line comes from what the earlier read left in the reader. Its
    // number follows on from the last one given, so numbering does not start again.
    reader.finish([&](const RecordLine& line) {
        last.kinds << line.kind;
        last.numbers << line.number;
        last.ids << text(line.id);
    });
    QCOMPARE(last.kinds, QList<RecordKind>{RecordKind::Run});
    QCOMPARE(last.ids.value(0), QStringLiteral("r%1").arg(lines));
    QCOMPARE(last.numbers.value(0), before.numbers.last() + 1);
}

void RecordReaderTest::overlongLineIsNamedAndTheRestRead()
{
    // The runs are 176 and 177 bytes, well under the limit of 1000 set below. One overlong line
    // has an end and the other is the torn tail, so both read and finish meet the limit.
    QByteArray log = run(1) + '\n' + QByteArray(5000, 'x') + '\n' + run(2) + '\n' + QByteArray(3000, 'y');
    QBuffer device(&log);
    QVERIFY(device.open(QIODevice::ReadOnly));
    RecordReader reader(1000);
    const Taken taken = readAll(reader, device, true);
    QCOMPARE(taken.kinds,
             (QList<RecordKind>{RecordKind::Run, RecordKind::NotRecord, RecordKind::Run, RecordKind::NotRecord}));
    // The x's are no JSON either, so the reason shows that the length decided. An overlong line is
    // reported once and takes one line number, which keeps the run after it at 3.
    QCOMPARE(taken.why.at(1), QStringLiteral("longer than any record"));
    QCOMPARE(taken.why.at(3), QStringLiteral("longer than any record"));
    QCOMPARE(taken.numbers, (QList<qint64>{1, 2, 3, 4}));
}

void RecordReaderTest::growingLogIsReadOnceFromWhereItStopped()
{
    // Thirty bytes of run(2) end just behind the date in its start field, so the second line is
    // cut in the middle of a value.
    QByteArray log = run(1) + '\n' + run(2).left(30);
    QBuffer device(&log);
    QVERIFY(device.open(QIODevice::ReadOnly));
    RecordReader reader;
    // The read must not be finished here: finish would give out the half line as a line of its
    // own, and its rest would then be read as another.
    QCOMPARE(readAll(reader, device, false).ids, QStringList{QStringLiteral("r1")});
    // Its writer ends the line: it is read once, whole.
    const qint64 at = device.pos();
    log += run(2).mid(30) + '\n';
    // The reader goes on where the device stood and is not given the first 30 bytes again; they
    // must have been kept from the first read. The line gets number 2, as its torn half was not
    // counted, and all 355 bytes are then taken.
    device.seek(at);
    const Taken next = readAll(reader, device, false);
    QCOMPARE(next.ids, QStringList{QStringLiteral("r2")});
    QCOMPARE(next.kinds, QList<RecordKind>{RecordKind::Run});
    QCOMPARE(next.numbers, QList<qint64>{2});
    QCOMPARE(reader.bytesTaken(), log.size());
}

// No row says what it expects: recordTimes asks Qt whether the text is a time and which one. 2028
// is a leap year and 2027 is not. The time before 1970 is -500 milliseconds, so a negative value
// is a valid answer.
void RecordReaderTest::recordTimes_data()
{
    QTest::addColumn<QString>("time");
    QTest::newRow("the programs' form") << "2026-12-17T08:00:02.592Z";
    QTest::newRow("without milliseconds") << "2026-12-17T08:00:02Z";
    QTest::newRow("a leap day") << "2028-02-29T23:59:59.999Z";
    QTest::newRow("no leap day") << "2027-02-29T00:00:00.000Z";
    QTest::newRow("a year's first instant") << "2027-01-01T00:00:00.000Z";
    QTest::newRow("before 1970") << "1969-12-31T23:59:59.500Z";
    QTest::newRow("an offset") << "2026-12-17T08:00:02.592+05:30";
    // Without a zone the result depends on the machine's time zone. The row still holds anywhere,
    // because Qt reads the same text in the same zone.
    QTest::newRow("no zone: local time") << "2026-12-17T08:00:02";
    QTest::newRow("hour 24") << "2026-12-17T24:00:00.000Z";
    QTest::newRow("month 13") << "2026-13-01T00:00:00.000Z";
    QTest::newRow("words") << "yesterday";
    QTest::newRow("empty") << "";
}

void RecordReaderTest::recordTimes()
{
    QFETCH(QString, time);
    const QDateTime qt = QDateTime::fromString(time, Qt::ISODateWithMs);
    const std::optional<qint64> ms = recordTimeMs(time.toStdString());
    // Both must agree on what is no time at all before the values are compared. Accepting more
    // than Qt does fails here just like accepting less.
    QCOMPARE(ms.has_value(), qt.isValid());
    if (ms)
        QCOMPARE(*ms, qt.toMSecsSinceEpoch());
}

QTEST_GUILESS_MAIN(RecordReaderTest)
#include "tst_recordreader.moc"
