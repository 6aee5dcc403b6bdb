// The simulated board seen from the host's side: a real QSerialPort on the board's pseudo-terminal.

#include "protocol/frames.h"
#include "protocol/responsecodes.h"
#include "support/simulator.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTest>

#include <map>
#include <memory>
#include <optional>

using namespace bl4410;

namespace {

// An upper bound, not a pause: waits that use it end as soon as the awaited thing happens, so only
// a failing exchange costs the full five seconds.
constexpr int AnswerTimeoutMs = 5000;
// Expected from a board started without --id, so it has to match what the simulator answers to a
// ping by default.
const QByteArray DefaultId = "BL4410-SIM";
// The guard a board takes when started without --guard. A frame built with any other value draws
// no answer from the application.
const QByteArray DefaultGuard = "A5C3";
// Stands in for a missing payload in comparisons. It matches no expected answer, so a timeout
// fails the check and reads clearly in the failure message.
const QByteArray NoAnswer = "<no answer>";

// The host's end of the line: sends frames and cuts "!...CR" answers out of what comes back.
class HostLine {
public:
    // False when either the open or the rate setting fails. The rate is fixed on the host's side;
    // slow lines are made by the simulator's --baud instead.
    bool open(const QString& device)
    {
        m_port.setPortName(device);
        return m_port.open(QIODevice::ReadWrite) && m_port.setBaudRate(115200);
    }

    // The port buffers writes, and no event loop runs between the test's steps, so the wait is
    // what actually pushes the bytes out before the test goes on to listen.
    void send(const QByteArray& bytes)
    {
        m_port.write(bytes);
        m_port.waitForBytesWritten(AnswerTimeoutMs);
    }

    // The payload of the next answer, or nothing within the time.
    std::optional<QByteArray> nextAnswer(int timeoutMs = AnswerTimeoutMs)
    {
        // One clock covers the whole call, so an answer that trickles in over several reads still
        // has to be complete within timeoutMs.
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            // The search begins after the last answer taken, and the buffer is looked at before
            // the time is checked. A complete answer that came along with an earlier one is
            // therefore returned without another read.
            const qsizetype start = m_received.indexOf(ResponseStart, m_consumed);
            // The CR is looked for only behind the "!", so a CR in front of it cannot end the
            // answer. Until both are there, end stays -1 and more is read.
            const qsizetype end = start < 0 ? -1 : m_received.indexOf(LineEnd, start);
            if (end >= 0) {
                // With "!Bw" and CR received and nothing consumed, start is 0 and end is 3: the
                // noise is empty, m_consumed becomes 4 and the payload is the two bytes "Bw".
                m_noiseBefore = m_received.mid(m_consumed, start - m_consumed);
                m_consumed = end + 1;
                return m_received.mid(start + 1, end - start - 1);
            }
            // Recomputed on every round, so that each wait gets just the time that remains and not
            // a fresh full timeout.
            const qint64 left = timeoutMs - clock.elapsed();
            if (left <= 0)
                return std::nullopt;
            if (m_port.waitForReadyRead(static_cast<int>(left)))
                readChunk();
        }
    }

    // For comparisons whose failure shows what came.
    QByteArray answer(int timeoutMs = AnswerTimeoutMs) { return nextAnswer(timeoutMs).value_or(NoAnswer); }

    // Once the board has ended, whatever it wrote is on the line: nothing of it beyond the answers
    // already taken. Reads until the line reports the board gone.
    bool nothingMoreCame()
    {
        // The wait returns false on an error, such as the device going away, and also after a
        // silent AnswerTimeoutMs. Calling this while the board still runs would cost that whole
        // silence.
        while (m_port.waitForReadyRead(AnswerTimeoutMs))
            readChunk();
        // Anything behind the last CR taken counts as more: noise and half an answer as well as a
        // complete one.
        return m_received.size() == m_consumed;
    }

    // Bytes that came ahead of the "!" of the last answer.
    QByteArray noiseBefore() const { return m_noiseBefore; }
    // Each read as the port delivered it.
    const QList<QByteArray>& chunks() const { return m_chunks; }
    // Lets a test close the port ahead of stopping the board, or watch its error signal.
    QSerialPort& port() { return m_port; }

private:
    // An empty read leaves no entry, so the length of m_chunks is the number of reads that brought
    // bytes. The test of split answers counts on this.
    void readChunk()
    {
        const QByteArray chunk = m_port.readAll();
        if (chunk.isEmpty())
            return;
        m_chunks << chunk;
        m_received += chunk;
    }

    QSerialPort m_port;
    // Everything received since the start. It is not trimmed, so m_consumed stays a valid index
    // into it and nothingMoreCame() can compare it with the total size.
    QByteArray m_received;
    // Index just behind the CR of the last answer taken. It only moves forward, and not past the
    // end of m_received.
    qsizetype m_consumed = 0;
    QByteArray m_noiseBefore;
    QList<QByteArray> m_chunks;
};

// A running board with the host's port open on it.
struct Bench {
    // Declared ahead of the line because members are destroyed in reverse order: the host's port
    // closes first, then the simulator object goes.
    std::unique_ptr<SimulatorProcess> sim;
    HostLine line;
};

// Null when the simulator does not start or its device cannot be opened, so callers check the
// result before using it. The bench lives on the heap because a QSerialPort can be neither copied
// nor moved.
std::unique_ptr<Bench> startBench(const QStringList& args)
{
    auto bench = std::make_unique<Bench>();
    bench->sim = std::make_unique<SimulatorProcess>(args);
    // Frames are logged unless the test brings its own --log, which keeps the option from being
    // given twice. This has to happen before start().
    if (!args.contains(QStringLiteral("--log")))
        bench->sim->logFrames();
    if (!bench->sim->start() || !bench->line.open(bench->sim->devicePath()))
        return nullptr;
    return bench;
}

// Builds one Intel HEX record: count, address, type, data and checksum. For type 0, address 0x0190
// and the single byte 0x10 the result is ":01019000105E". The count is one byte, so data may hold
// at most 255.
QByteArray hexRecord(quint8 type, quint16 address, const QByteArray& data)
{
    QByteArray bytes;
    bytes += char(data.size());
    bytes += char(address >> 8);
    bytes += char(address & 0xFF);
    bytes += char(type);
    bytes += data;
    quint8 sum = 0;
    for (const char byte : bytes)
        sum = quint8(sum + quint8(byte));
    // The two's complement of the sum, which makes all bytes of the record add up to 0 modulo 256.
    // For 01 01 90 00 10 the sum is 0xA2 and the checksum 0x5E.
    bytes += char(quint8(-sum));
    return ':' + bytes.toHex().toUpper();
}

QByteArray bigEndian(quint16 value)
{
    QByteArray bytes;
    bytes += char(value >> 8);
    bytes += char(value & 0xFF);
    return bytes;
}

// The page is the upper half of a 32-bit address, so page 0x0001 puts the records that follow it
// at 0x10000 and up. The record for it is ":020000040001F9".
QByteArray linearBase(quint16 page)
{
    return hexRecord(0x04, 0, bigEndian(page));
}

using Memory = std::map<quint32, quint8>;

// Empty when equal, else the first difference.
QString memoryDifference(const std::optional<Memory>& image, const Memory& expected)
{
    // A file that could not be read gets its own message, so it is not mistaken for an image that
    // is merely empty.
    if (!image)
        return QStringLiteral("the image is missing or not sound Intel HEX");
    const auto describe = [](const Memory& memory, Memory::const_iterator it) {
        return it == memory.end() ? QStringLiteral("end")
                                  : QStringLiteral("%1=%2").arg(it->first, 0, 16).arg(it->second, 2, 16);
    };
    // Both maps are sorted by address, so walking them in step finds the lowest address at which
    // they differ, be it a missing, an extra or a changed byte.
    auto got = image->begin();
    auto want = expected.begin();
    for (; got != image->end() || want != expected.end(); ++got, ++want) {
        // The end checks come first because neither iterator may be dereferenced there. They also
        // keep the increments valid: the loop goes on only when both iterators stood on an
        // element.
        if (got == image->end() || want == expected.end() || *got != *want)
            return QStringLiteral("image has %1, expected %2").arg(describe(*image, got), describe(expected, want));
    }
    return {};
}

// A macro and not a function, so that QVERIFY2 returns from the test itself and reports the test's
// own line. An expected map written out in braces needs parentheses around it, since the
// preprocessor would split it at its commas.
#define COMPARE_IMAGE(path, expected)                                                                                  \
    do {                                                                                                               \
        const QString difference = memoryDifference(readImage(path), expected);                                        \
        QVERIFY2(difference.isEmpty(), qPrintable(difference));                                                        \
    } while (false)

// The image file as address -> byte; nullopt when a line is not a sound record.
std::optional<Memory> readImage(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    Memory memory;
    // Upper address part set by the latest type 04 record. It holds for the data records after it
    // until another one replaces it.
    quint32 base = 0;
    // Splitting at the line feed and trimming accepts both LF and CR LF endings. The empty piece
    // after the last line feed is skipped.
    for (QByteArray line : file.readAll().split('\n')) {
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        const QByteArray bytes = QByteArray::fromHex(line.mid(1));
        // Five bytes are fixed: count, two of address, type and checksum. The test for fewer than
        // five stands before the read of bytes[0], which an empty record would not have.
        if (!line.startsWith(':') || bytes.size() < 5 || bytes.size() != 5 + quint8(bytes[0]))
            return std::nullopt;
        quint8 sum = 0;
        for (const char byte : bytes)
            sum = quint8(sum + quint8(byte));
        if (sum != 0)
            return std::nullopt;
        // The casts to quint8 matter where char is signed: without them an address byte of 0x80 or
        // more would be sign-extended and spoil the upper bits.
        const quint32 address = quint32(quint8(bytes[1])) << 8 | quint8(bytes[2]);
        const QByteArray data = bytes.mid(4, quint8(bytes[0]));
        switch (bytes[3]) {
        case 0x00:
            for (int i = 0; i < data.size(); ++i)
                memory[base + address + quint32(i)] = quint8(data[i]);
            break;
        case 0x01:
            // Only an end-of-file record makes the image valid, and lines behind it are not looked
            // at. A file cut off before it falls out of the loop and yields nullopt.
            return memory;
        case 0x04:
            // Page 0x0004 gives base 0x40000, so a data record at 0x1234 lands on 0x41234.
            base = (quint32(quint8(data[0])) << 8 | quint8(data[1])) << 16;
            break;
        default:
            // Types 02, 03 and 05 are refused here although the board takes them as input: the
            // image is expected to use linear base records alone.
            return std::nullopt;
        }
    }
    return std::nullopt; // no end-of-file record
}

} // namespace

// Qt Test runs the private slots one by one, and a slot with a matching _data slot once per row.
// Each run starts its own simulator process, so no board state carries over from one to the next.
class TestSimulator : public QObject {
    Q_OBJECT

private slots:
    void catalogueFrameDrawsItsAnswer_data();
    void catalogueFrameDrawsItsAnswer();
    void exchanges_data();
    void exchanges();
    void recordChecks_data();
    void recordChecks();
    void programmedImageReadsBackByteForByte();
    void imageIsWrittenOnExit();
    void answerDoesNotWaitForTheImage();
    void recordRunningPastTheTopIsRefused();

    // From here to garbageEveryPutsNoiseBeforeAnswers() a board is started with a single option
    // that disturbs the line or its answers, and the test checks what the host then sees.
    void latencyDelaysEachAnswer();
    void baudPacesTheLine();
    void silentAfterStopsAnswering();
    void disconnectAfterUnplugsTheDevice();
    void badEveryRejectsEveryNthDataRecord();
    void splitSendsAnswersInTwoPieces();
    void garbageEveryPutsNoiseBeforeAnswers();
    void logRecordsEveryFrame();

    // These two slots and the help test look at the command line alone: the program is run to its
    // end and judged by exit status and output.
    void refusesBadOptions_data();
    void refusesBadOptions();
    void helpDescribesEveryOption();
    void replacesStaleLinkAndRemovesItOnExit();
};

// Each button's frame on the board it is meant for, and the answer it must draw. A query after
// each frame shows that the frame drew its answer and nothing else.
void TestSimulator::catalogueFrameDrawsItsAnswer_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("app");            // the board starts in its application
    QTest::addColumn<QByteArray>("expected"); // empty: no answer

    // The index in the row name keeps names unique even where two captions are alike, and points
    // at the catalogue entry when a row fails.
    const auto row = [](int index, bool app, const QByteArray& expected) {
        QTest::addRow("%d %s", index, testCatalogue()[std::size_t(index)].caption) << index << app << expected;
    };
    row(0, false, "Bu");
    row(1, false, "Ba");
    row(2, false, "Bo");
    row(3, false, "Bl");
    row(4, false, "Bs");
    row(5, false, "Bf");
    row(6, false, "Bi");
    row(7, false, "Bw");
    row(8, false, "Be");
    row(9, false, "Bc");
    row(10, false, "Br");
    row(11, true, "Bb");
    row(12, true, "0000" + DefaultId);
    row(13, false, "Ba");
    row(14, false, "Bf"); // the line box is empty: "$" and CR alone
    row(15, false, "Bz");
    row(16, false, "Ba");
    row(17, false, "Ba");
    row(18, true, "");
    // The application's answers repeat the four digits of the command; here "0006" is followed by
    // 01, the reset cause a board reports without --cause.
    row(19, true, "000601");
}

void TestSimulator::catalogueFrameDrawsItsAnswer()
{
    QFETCH(int, index);
    QFETCH(bool, app);
    QFETCH(QByteArray, expected);
    // No --guard is given, so the board expects DefaultGuard, the same value the frame below is
    // built with.
    auto bench = startBench({"--start", app ? "app" : "boot"});
    QVERIFY(bench);

    bench->line.send(catalogueFrame(index, DefaultGuard));
    if (!expected.isEmpty())
        QCOMPARE(bench->line.answer(), expected);

    // Entry leaves the application; every other row stays in the mode it started in.
    const bool stillApp = app && expected != "Bb";
    // The follow-up has to suit the mode: the application does not answer "$?", and the bootloader
    // answers a ping with "Bf". A surplus answer to the first frame would be read here in place of
    // the expected one.
    bench->line.send(stillApp ? frame(PingCommand) : frame(QueryCommand));
    QCOMPARE(bench->line.answer(), stillApp ? PingCommand + DefaultId : QByteArray("Bw"));
}

// Frames go out exactly as written (CRs included); an empty expected answer means none, which the
// next frame's answer then proves.
void TestSimulator::exchanges_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QList<QByteArray>>("sent");
    QTest::addColumn<QList<QByteArray>>("answers");
    const QStringList app{"--start", "app"};

    QTest::newRow("ping answers the configured identification")
        << (app + QStringList{"--id", "BOARD 7 rev.B"}) << QList<QByteArray>{"$0000\r"}
        << QList<QByteArray>{"0000BOARD 7 rev.B"};
    QTest::newRow("reset cause is the configured one")
        << (app + QStringList{"--cause", "04"}) << QList<QByteArray>{"$0006\r"} << QList<QByteArray>{"000604"};
    // Covers a guard wrong in its last digit and one left out altogether. The ping at the end
    // shows that the application is still running and that neither frame was answered.
    QTest::newRow("wrong guard gets no answer and the application runs on")
        << app << QList<QByteArray>{"$00FFA5C4\r", "$00FF\r", "$0000\r"}
        << QList<QByteArray>{"", "", "0000" + DefaultId};
    QTest::newRow("configured guard enters the bootloader")
        << (app + QStringList{"--guard", "1B2D"}) << QList<QByteArray>{"$00FFA5C3\r", "$00FF1B2D\r", "$?\r"}
        << QList<QByteArray>{"", "Bb", "Bw"};
    QTest::newRow("application reset restarts the application")
        << app << QList<QByteArray>{"$0007\r", "$0006\r"} << QList<QByteArray>{"", "000601"};
    // Were any of the first three frames answered, that answer would arrive ahead of the ping's
    // and fail the last comparison.
    QTest::newRow("bootloader commands get no answer from the application")
        << app << QList<QByteArray>{"$E\r", "$?\r", "$:00000001FF\r", "$0000\r"}
        << QList<QByteArray>{"", "", "", "0000" + DefaultId};
    QTest::newRow("bootloader refuses application frames")
        << QStringList{} << QList<QByteArray>{"$0000\r", "$00FFA5C3\r"} << QList<QByteArray>{"Bf", "Bf"};
    QTest::newRow("forced reset stays in the bootloader")
        << QStringList{} << QList<QByteArray>{"$R\r", "$?\r"} << QList<QByteArray>{"Br", "Bw"};
    // Without a "$" in front, neither "E" nor "?" is a command, and a lone CR is not an empty
    // frame. Only the last query is answered.
    QTest::newRow("bytes outside a frame are ignored")
        << QStringList{} << QList<QByteArray>{"E\r?\r", "\r$?\r"} << QList<QByteArray>{"", "Bw"};
    // The second "$" discards ":0800", and the "$" of the next send discards the "E" that had no
    // CR yet. Just "?" is completed, so one "Bw" comes and no "Be".
    QTest::newRow("dollar starts a new frame in the middle of one")
        << QStringList{} << QList<QByteArray>{"$:0800$E", "$?\r"} << QList<QByteArray>{"", "Bw"};
    // The 44 characters after the "$" are one too many, and "Bl" comes before any CR was sent. The
    // "?" in the rest is swallowed with it; the next "$" frame is answered normally.
    QTest::newRow("over-long line answered once, its rest dropped up to the CR")
        << QStringList{} << QList<QByteArray>{"$;" + QByteArray(43, 'x'), "yyyy?\r", "$?\r"}
        << QList<QByteArray>{"Bl", "", "Bw"};
    // 43 characters between "$" and CR, 45 bytes in all, is the longest line still accepted. One
    // more "x" would give the over-long case above.
    QTest::newRow("line at the limit is still taken")
        << QStringList{} << QList<QByteArray>{"$;" + QByteArray(42, 'x') + "\r"} << QList<QByteArray>{"Bi"};
    QTest::newRow("erase from the application after entry")
        << app << QList<QByteArray>{entryFrame(DefaultGuard), eraseFrame()} << QList<QByteArray>{"Bb", "Be"};
}

void TestSimulator::exchanges()
{
    QFETCH(QStringList, args);
    QFETCH(QList<QByteArray>, sent);
    QFETCH(QList<QByteArray>, answers);
    // Silence is proved by the answer of a later frame, so a row that ended in an empty
    // expectation would prove nothing about its last frame.
    QVERIFY(!answers.last().isEmpty());
    auto bench = startBench(args);
    QVERIFY(bench);
    for (qsizetype i = 0; i < sent.size(); ++i) {
        bench->line.send(sent[i]);
        if (!answers[i].isEmpty())
            QCOMPARE(bench->line.answer(), QByteArray(answers[i]));
    }
}

void TestSimulator::recordChecks_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("expected");
    const auto row = [](const char* name, const char* line, const char* expected, QStringList args = {}) {
        QTest::newRow(name) << args << QByteArray(line) << QByteArray(expected);
    };
    // The same record as in the lower-case row below, with one digit replaced by G, so the digit
    // alone is to blame for the refusal.
    row("not a hex digit", ":0800080004GED8CF05F0E0CF33", "Bf");
    row("header cut short", ":1001B0", "Bf");
    row("colon alone", ":", "Bf");
    row("odd digit count", ":08000800046ED8CF05F0E0CF3", "Bf");
    row("lower-case digits", ":08000800046ed8cf05f0e0cf33", "Ba");
    // The records of types 02 to 05 here are sound and get "Bx", an answer distinct from the "Ba"
    // of programmed data.
    row("extended linear address", ":020000040001F9", "Bx");
    row("extended segment address", ":020000021000EC", "Bx");
    row("start segment address", ":0400000300003800C1", "Bx");
    row("start linear address", ":04000005000000CD2A", "Bx");
    // The checksum is right (06 + FA = 0x100), so the refusal comes from the type and not from the
    // sum.
    row("unknown record type", ":00000006FA", "Bf");
    // The boundary address itself counts as high ROM. The record programs 0x190: with the boundary
    // at 0x190 it is refused, with 0x191 in the next row it is accepted.
    row("data at the high-ROM boundary", ":01019000105E", "Bh", {"--high-rom", "0x190"});
    row("data just below the high-ROM boundary", ":01019000105E", "Ba", {"--high-rom", "0x191"});
}

void TestSimulator::recordChecks()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, expected);
    auto bench = startBench(args);
    QVERIFY(bench);
    bench->line.send(lineFrame(line));
    QCOMPARE(bench->line.answer(), QByteArray(expected));
}

// A hex file as a build would make it: pages above 64 KiB, a segment-addressed block, a record for
// the configuration area above high ROM, a comment and a start address. A record programmed before
// the erase must not survive it.
void TestSimulator::programmedImageReadsBackByteForByte()
{
    auto bench = startBench({});
    QVERIFY(bench);
    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    QRandomGenerator random(4410);

    bench->line.send(lineFrame(hexRecord(0x00, 0x7000, "\x01\x02\x03\x04")));
    QCOMPARE(bench->line.answer(), QByteArray("Ba"));
    bench->line.send(eraseFrame());
    QCOMPARE(bench->line.answer(), QByteArray("Be"));

    QList<QPair<QByteArray, QByteArray>> lines; // line, answer
    const auto add = [&lines](const QByteArray& line, const char* answer) { lines.append({line, answer}); };
    Memory expected;
    // The record carries only the 16-bit offset; base goes into the expected image alone. The
    // matching base record must therefore have been added before, or the board would program
    // another address than the one expected.
    const auto addData = [&](quint32 base, quint16 offset, int length) {
        QByteArray data(length, '\0');
        for (char& byte : data)
            byte = char(random.bounded(256));
        add(hexRecord(0x00, offset, data), "Ba");
        for (int i = 0; i < length; ++i)
            expected[base + offset + quint32(i)] = quint8(data[i]);
    };
    add(";firmware 1.2, built for the 4410", "Bi");
    // 384 records of 16 bytes, 6144 bytes from address 0, sent before any base record and so
    // relying on a base of zero.
    for (quint16 offset = 0; offset < 0x1800; offset += 16)
        addData(0, offset, 16);
    addData(0, 0x1800, 5); // a short last record
    for (const quint16 page : {quint16(0x0001), quint16(0x0002)}) {
        add(linearBase(page), "Bx");
        // The offset is 16 bits wide and wraps from 0xFFF0 to 0, which ends the loop after 16
        // records. A comparison with 0x10000 would always be true.
        for (quint16 offset = 0xFF00; offset != 0; offset += 16) // up to the end of the page
            addData(quint32(page) << 16, offset, 16);
    }
    add(hexRecord(0x02, 0, bigEndian(0x3000)), "Bx"); // segment 0x3000: base 0x30000
    // A segment counts in units of 16 bytes, so this data belongs at 0x30100. The segment base has
    // to replace the linear base 0x20000 set before it, not add to it.
    addData(0x30000, 0x0100, 12);
    add(linearBase(0x0030), "Bx");
    // Goes to 0x300000 and is refused with "Bh". It is left out of expected, so the comparison
    // also shows that refused data stays out of the image.
    add(hexRecord(0x00, 0x0000, QByteArray(14, '\xFF')), "Bh");
    // The explicit length is needed because the bytes are zeros: taken as a C string the literal
    // would be empty.
    add(hexRecord(0x05, 0, QByteArray("\x00\x00\x00\x00", 4)), "Bx");
    add(":00000001FF", "Bc");
    QVERIFY(expected.size() > 6000);

    for (const auto& [line, answer] : lines) {
        // One line at a time, the next only after the answer to the last. The line is the failure
        // message, which names the record that went wrong.
        bench->line.send(lineFrame(line));
        QVERIFY2(bench->line.answer() == answer, line.constData());
    }
    // Written on the end-of-file record, while the board runs on.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(bench->sim->imagePath()), AnswerTimeoutMs);
    COMPARE_IMAGE(bench->sim->imagePath(), expected);
}

// The address space ends at 0xFFFFFFFF: a record that reaches past it is refused, never wrapped
// round to address 0 over what was programmed there.
void TestSimulator::recordRunningPastTheTopIsRefused()
{
    // Raises the high-ROM boundary as far as it goes, so that records near the top are not refused
    // with "Bh".
    auto bench = startBench({"--high-rom", "0xFFFFFFFF"});
    QVERIFY(bench);
    const QByteArray low(8, '\x11');
    const QByteArray top(16, '\x5A');
    // The record at offset 0xFFFF starts on the high-ROM boundary itself and still expects "Bf":
    // running past the top takes precedence over "Bh".
    const QList<QPair<QByteArray, QByteArray>> lines{
        {hexRecord(0x00, 0x0000, low), "Ba"},
        {linearBase(0xFFFF), "Bx"},
        {hexRecord(0x00, 0xFFF0, top), "Ba"},                    // ends on 0xFFFFFFFF itself
        {hexRecord(0x00, 0xFFF8, QByteArray(16, '\x77')), "Bf"}, // would run 8 bytes past it
        {hexRecord(0x00, 0xFFFF, QByteArray(2, '\x77')), "Bf"},
        {":00000001FF", "Bc"},
    };
    for (const auto& [line, answer] : lines) {
        bench->line.send(lineFrame(line));
        QVERIFY2(bench->line.answer() == answer, line.constData());
    }
    // Only the two accepted blocks. Had the record at 0xFFF8 wrapped, its last 8 bytes would have
    // replaced the 0x11 bytes at addresses 0 to 7.
    Memory expected;
    for (int i = 0; i < low.size(); ++i)
        expected[quint32(i)] = quint8(low[i]);
    for (int i = 0; i < top.size(); ++i)
        expected[0xFFFFFFF0u + quint32(i)] = quint8(top[i]);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(bench->sim->imagePath()), AnswerTimeoutMs);
    COMPARE_IMAGE(bench->sim->imagePath(), expected);
}

void TestSimulator::imageIsWrittenOnExit()
{
    auto bench = startBench({});
    QVERIFY(bench);
    bench->line.send(lineFrame(linearBase(0x0004)));
    QCOMPARE(bench->line.answer(), QByteArray("Bx"));
    bench->line.send(lineFrame(hexRecord(0x00, 0x1234, "\xAA\x55")));
    QCOMPARE(bench->line.answer(), QByteArray("Ba"));
    // No end-of-file record was sent, so nothing has caused an image to be written yet. What
    // appears after stop() must come from the exit.
    QVERIFY(!QFileInfo::exists(bench->sim->imagePath()));
    bench->line.port().close();
    bench->sim->stop();
    QCOMPARE(bench->sim->exitCode(), 0);
    // Page 4 and offset 0x1234 make 0x41234. The outer parentheses keep the macro from splitting
    // the map at its commas.
    COMPARE_IMAGE(bench->sim->imagePath(), (Memory{{0x41234, 0xAA}, {0x41235, 0x55}}));
}

// A disk that takes its time over the image (here: ten minutes) holds no answer up: the end-of-file
// record and the frames after it are answered while the image is still owed; it lands on exit.
void TestSimulator::answerDoesNotWaitForTheImage()
{
    // Ten minutes is the largest delay the option takes, far beyond any timeout here, so an answer
    // that waited for the image would be seen as missing.
    auto bench = startBench({"--image-delay-ms", "600000"});
    QVERIFY(bench);
    const QString image = bench->sim->filePath(QStringLiteral("image.hex"));
    bench->line.send(lineFrame(hexRecord(0x00, 0x0010, "\x01\x02")));
    QCOMPARE(bench->line.answer(), QByteArray("Ba"));
    bench->line.send(lineFrame(":00000001FF"));
    QCOMPARE(bench->line.answer(), QByteArray("Bc"));
    // Sent after the end-of-file record while the image is pending. Its byte at 0x20 must be in
    // the file in the end, so the image written on exit holds the latest memory.
    bench->line.send(lineFrame(hexRecord(0x00, 0x0020, "\x03")));
    QCOMPARE(bench->line.answer(), QByteArray("Ba"));
    QVERIFY(!QFileInfo::exists(image));
    // A wait of zero only asks for the present state: the image is still owed here, and no longer
    // after stop().
    QVERIFY(!bench->sim->waitForImages(0));

    bench->line.port().close();
    bench->sim->stop();
    QVERIFY(bench->sim->waitForImages(0));
    COMPARE_IMAGE(image, (Memory{{0x10, 1}, {0x11, 2}, {0x20, 3}}));
}

void TestSimulator::latencyDelaysEachAnswer()
{
    auto bench = startBench({"--latency-ms", "150"});
    QVERIFY(bench);
    // A second round shows that the delay applies again and not just to the first answer.
    for (int i = 0; i < 2; ++i) {
        QElapsedTimer clock;
        clock.start();
        bench->line.send(frame(QueryCommand));
        QCOMPARE(bench->line.answer(), QByteArray("Bw"));
        // The limit is 5 ms below the configured delay, to allow for timer granularity. There is
        // no upper limit, since a busy machine may add any amount.
        QVERIFY2(clock.elapsed() >= 145, qPrintable(QString::number(clock.elapsed())));
    }
}

// 45 frame bytes in and 4 answer bytes out at 2400 baud take 49 character times of 10 bits.
void TestSimulator::baudPacesTheLine()
{
    auto bench = startBench({"--baud", "2400"});
    QVERIFY(bench);
    const QByteArray maximum = catalogueFrame(13, DefaultGuard);
    // The time computed below rests on this length, so a change to the catalogue entry is caught
    // here and not as a puzzling timing failure.
    QCOMPARE(maximum.size(), 45);
    QElapsedTimer clock;
    clock.start();
    bench->line.send(maximum);
    QCOMPARE(bench->line.answer(), QByteArray("Ba"));
    // 490 bits at 2400 per second come to 204 ms in whole numbers, so anything from 199 ms passes.
    // At the host's own 115200 the exchange would take about 4 ms.
    const qint64 expectedMs = (45 + 4) * 10 * 1000 / 2400;
    QVERIFY2(clock.elapsed() >= expectedMs - 5, qPrintable(QString::number(clock.elapsed())));
}

void TestSimulator::silentAfterStopsAnswering()
{
    auto bench = startBench({"--silent-after", "2"});
    QVERIFY(bench);
    bench->line.send(frame(QueryCommand));
    QCOMPARE(bench->line.answer(), QByteArray("Bw"));
    bench->line.send(frame(EraseCommand));
    QCOMPARE(bench->line.answer(), QByteArray("Be"));
    bench->line.send(frame(QueryCommand));
    QVERIFY(bench->sim->isRunning());
    // The board took the third frame in and said nothing to it.
    const QStringList frames = bench->sim->endAndReadLog();
    // Three logged frames against two answers: the silent board still reads and records what it is
    // sent.
    QCOMPARE(frames.size(), 3);
    QCOMPARE(frames.last(), QStringLiteral("$?[cr]"));
    // Has to follow the end of the process, because it reads until the line reports the board
    // gone. Only then is the silence final and not just an answer still on its way.
    QVERIFY(bench->line.nothingMoreCame());
}

void TestSimulator::disconnectAfterUnplugsTheDevice()
{
    auto bench = startBench({"--disconnect-after", "2"});
    QVERIFY(bench);
    // Attached before the first frame, so an error reported as soon as the board leaves is already
    // recorded.
    QSignalSpy errors(&bench->line.port(), &QSerialPort::errorOccurred);
    bench->line.send(frame(QueryCommand));
    QCOMPARE(bench->line.answer(), QByteArray("Bw"));
    bench->line.send(lineFrame(":01019000105E"));
    QCOMPARE(bench->line.answer(), QByteArray("Ba"));

    // The board ends by itself after its second answer; the test does not call stop().
    QVERIFY(bench->sim->waitForExit());
    QCOMPARE(bench->sim->exitCode(), 0);
    QVERIFY(!QFileInfo::exists(bench->sim->linkPath()));
    // The record put 0x10 at 0x0190. No end-of-file record was sent, so the image comes from the
    // exit here too.
    COMPARE_IMAGE(bench->sim->imagePath(), (Memory{{0x0190, 0x10}}));
    // The host's port learns of it as it would of a pulled adapter.
    const auto deviceVanished = [&errors] {
        // All recorded signals are searched, since the port may report other errors first, and
        // either of two codes can stand for a vanished device.
        for (const QList<QVariant>& signal : errors) {
            const auto error = qvariant_cast<QSerialPort::SerialPortError>(signal.at(0));
            if (error == QSerialPort::ReadError || error == QSerialPort::ResourceError)
                return true;
        }
        return false;
    };
    // The retry loop runs the event loop between its checks, which gives the port the chance to
    // notice the loss and emit its signal.
    QTRY_VERIFY_WITH_TIMEOUT(deviceVanished(), AnswerTimeoutMs);
}

void TestSimulator::badEveryRejectsEveryNthDataRecord()
{
    auto bench = startBench({"--bad-every", "3"});
    QVERIFY(bench);
    // Only data records count towards the three. The base record in between gets "Bx" and is
    // passed over, so the refusals fall on the data records for 0x12 and 0x15, the third and the
    // sixth.
    const QList<QByteArray> answers{"Ba", "Ba", "Bx", "Bs", "Ba", "Ba", "Bs", "Bc"};
    const QList<QByteArray> lines{hexRecord(0, 0x10, "\x01"),
                                  hexRecord(0, 0x11, "\x02"),
                                  linearBase(0),
                                  hexRecord(0, 0x12, "\x03"),
                                  hexRecord(0, 0x13, "\x04"),
                                  hexRecord(0, 0x14, "\x05"),
                                  hexRecord(0, 0x15, "\x06"),
                                  ":00000001FF"};
    for (qsizetype i = 0; i < lines.size(); ++i) {
        bench->line.send(lineFrame(lines[i]));
        QCOMPARE(bench->line.answer(), QByteArray(answers[i]));
    }
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(bench->sim->imagePath()), AnswerTimeoutMs);
    // The refused bytes at 0x12 and 0x15 are missing: a rejected record must not be programmed.
    COMPARE_IMAGE(bench->sim->imagePath(), (Memory{{0x10, 1}, {0x11, 2}, {0x13, 4}, {0x14, 5}}));
}

// The pieces are a few milliseconds apart; the port may still deliver them together on a busy
// machine, so a few answers are tried and one of them must come in two reads.
void TestSimulator::splitSendsAnswersInTwoPieces()
{
    auto bench = startBench({"--split"});
    QVERIFY(bench);
    bool seenSplit = false;
    for (int i = 0; i < 20 && !seenSplit; ++i) {
        // The number of reads so far is also the index of the first read that belongs to the
        // coming answer.
        const qsizetype before = bench->line.chunks().size();
        bench->line.send(frame(QueryCommand));
        QCOMPARE(bench->line.answer(), QByteArray("Bw"));
        QVERIFY(bench->line.noiseBefore().isEmpty());
        // Two reads of which the first is exactly "!B" leave "w" and CR for the second. One read
        // with everything in it is not a failure, it just leads to another try.
        seenSplit = bench->line.chunks().size() - before == 2 && bench->line.chunks()[before] == "!B";
    }
    QVERIFY(seenSplit);
}

void TestSimulator::garbageEveryPutsNoiseBeforeAnswers()
{
    auto bench = startBench({"--garbage-every", "2"});
    QVERIFY(bench);
    for (int i = 1; i <= 4; ++i) {
        bench->line.send(frame(QueryCommand));
        QCOMPARE(bench->line.answer(), QByteArray("Bw"));
        const QByteArray noise = bench->line.noiseBefore();
        // With a period of 2, answers 1 and 3 arrive clean and answers 2 and 4 have noise in
        // front.
        QCOMPARE(noise.isEmpty(), i % 2 == 1);
        // A "!" in the noise would look like the start of an answer. The noise also has to stay
        // free of CR and "$", the other two framing characters.
        QVERIFY(!noise.contains(LineEnd) && !noise.contains(ResponseStart) && !noise.contains(FrameStart));
    }
}

void TestSimulator::logRecordsEveryFrame()
{
    SimulatorProcess sim;
    sim.logFrames();
    const QString logPath = sim.logPath();
    QVERIFY(sim.start());
    HostLine line;
    QVERIFY(line.open(sim.devicePath()));
    const QByteArray overLong = catalogueFrame(3, DefaultGuard);
    // A plain query, an over-long line and a frame with a control character: three cases the log
    // must record in their own way. Waiting for an answer to each keeps them in this order.
    for (const QByteArray& sent : {frame(QueryCommand), overLong, frame("Z\x01")}) {
        line.send(sent);
        QVERIFY(line.nextAnswer());
    }
    // Has no "$", so it must bring neither an answer nor a log line; the count of three below
    // depends on it.
    line.send("no frame here\r");
    sim.stop();
    QVERIFY(line.nothingMoreCame());

    QFile log(logPath);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = log.readAll().trimmed().split('\n');
    QCOMPARE(lines.size(), 3);
    // Date and time down to the millisecond, then one blank, at the start of every line.
    const QRegularExpression stamp("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} ");
    for (const QByteArray& logged : lines)
        QVERIFY2(stamp.match(QString::fromLatin1(logged)).hasMatch(), logged.constData());
    QVERIFY(lines[0].endsWith(" $?[cr]"));
    QVERIFY(lines[1].contains(overLong));
    // A control character is logged as a backslash escape and the CR as "[cr]", so a frame stays
    // on one readable line.
    QVERIFY(lines[2].endsWith(" $Z\\x01[cr]"));
}

void TestSimulator::refusesBadOptions_data()
{
    QTest::addColumn<QStringList>("args");
    // Apart from the rows about the link itself, each row gives a valid --link, which leaves the
    // other option or argument as the sole reason for the refusal.
    QTest::newRow("no link") << QStringList{"--start", "boot"};
    QTest::newRow("unknown option") << QStringList{"--link", "x", "--speed", "9600"};
    QTest::newRow("missing value") << QStringList{"--link", "x", "--guard"};
    QTest::newRow("guard not hex") << QStringList{"--link", "x", "--guard", "A5CG"};
    QTest::newRow("guard too long") << QStringList{"--link", "x", "--guard", "A5C30"};
    QTest::newRow("start mode") << QStringList{"--link", "x", "--start", "application"};
    QTest::newRow("cause of three digits") << QStringList{"--link", "x", "--cause", "123"};
    QTest::newRow("zero baud") << QStringList{"--link", "x", "--baud", "0"};
    QTest::newRow("negative latency") << QStringList{"--link", "x", "--latency-ms", "-1"};
    // One above the 600000 that the test of the delayed image uses and the program accepts.
    QTest::newRow("image delay past ten minutes") << QStringList{"--link", "x", "--image-delay-ms", "600001"};
    QTest::newRow("bad-every of zero") << QStringList{"--link", "x", "--bad-every", "0"};
    QTest::newRow("high-rom not a number") << QStringList{"--link", "x", "--high-rom", "high"};
    QTest::newRow("stray argument") << QStringList{"--link", "x", "boot"};
    QTest::newRow("empty link") << QStringList{"--link", ""};
    QTest::newRow("single dash for a long option") << QStringList{"-link", "x"};
}

void TestSimulator::refusesBadOptions()
{
    QFETCH(QStringList, args);
    QProcess process;
    process.start(SimulatorProcess::program(), args);
    QVERIFY(process.waitForFinished(10000));
    // Checked ahead of the exit code, which means nothing after a crash.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // Status 2 marks a usage error. The message goes to standard error and standard output stays
    // empty.
    QCOMPARE(process.exitCode(), 2);
    QVERIFY(!process.readAllStandardError().isEmpty());
    QVERIFY(process.readAllStandardOutput().isEmpty());
}

// The manual page is made from this text, so every option must stand in it with what it does.
void TestSimulator::helpDescribesEveryOption()
{
    QProcess process;
    process.start(SimulatorProcess::program(), {"--help"});
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 0);
    const QString help = QString::fromLocal8Bit(process.readAllStandardOutput());
    QVERIFY(help.startsWith("usage: bl4410-sim --link PATH"));
    // Kept by hand: a new option has to be added here to be checked, as one that appears in the
    // help text alone goes unnoticed.
    const QStringList options{"--link <PATH>",    "--guard <HEX4>", "--start <app|boot>",   "--id <TEXT>",
                              "--cause <NN>",     "--image <FILE>", "--image-delay-ms <N>", "--log <FILE>",
                              "--latency-ms <N>", "--baud <N>",     "--silent-after <N>",   "--disconnect-after <N>",
                              "--bad-every <N>",  "--split",        "--garbage-every <N>",  "--high-rom <ADDR>",
                              "-h, --help",       "--version"};
    for (const QString& option : options) {
        // Two blanks, the option, then a word on the same line, so an option listed without a
        // description fails. Multiline mode lets "^" match at every line, and the escaping keeps
        // the "|" in "<app|boot>" literal.
        const QRegularExpression described("^  " + QRegularExpression::escape(option) + " +\\w",
                                           QRegularExpression::MultilineOption);
        QVERIFY2(described.match(help).hasMatch(), qPrintable(option));
    }
    QVERIFY(help.contains("Exit status: 0 stopped"));
}

void TestSimulator::replacesStaleLinkAndRemovesItOnExit()
{
    SimulatorProcess sim;
    // A dangling link, as an earlier run that was killed could leave behind. It is made before
    // start(), which must replace it and not fail because the path is taken.
    QVERIFY(QFile::link("/dev/nonexistent-board", sim.linkPath()));
    QVERIFY(sim.start());
    QCOMPARE(QFileInfo(sim.linkPath()).symLinkTarget(), sim.devicePath());
    HostLine line;
    // Opened through the link and not the device path, to show that the link leads to a working
    // board.
    QVERIFY(line.open(sim.linkPath()));
    line.send(frame(QueryCommand));
    QCOMPARE(line.answer(), QByteArray("Bw"));
    line.port().close();
    sim.stop();
    QCOMPARE(sim.exitCode(), 0);
    // Asks for the link itself: exists() follows links and would report a dangling one as absent,
    // hiding a link that was left behind.
    QVERIFY(!QFileInfo(sim.linkPath()).isSymLink());
}

// Provides a main() with a QCoreApplication, so the tests need no display. The moc include after
// it is required because a class with Q_OBJECT is defined in a source file.
QTEST_GUILESS_MAIN(TestSimulator)
#include "tst_simulator.moc"
