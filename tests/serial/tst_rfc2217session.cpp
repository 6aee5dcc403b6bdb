// The Telnet COM-PORT layer against a scripted server: what it sends, when it is ready, and the
// board's bytes it hands over, however the server's bytes are cut into reads.

#include "serial/rfc2217session.h"
#include "support/telnetbytes.h"

#include <QTest>

using namespace bl4410;
using namespace bl4410::telnet;

namespace {

// Server answers carry the request's command code plus 100, so ack(1, ...) is sent with code 101.
// The value goes in as it is: a 0xFF byte in it would have to be doubled by the caller, or it
// would read as the start of a command.
QByteArray ack(char command, const QByteArray& value)
{
    return bytes({IAC, SB, ComPort, char(command + 100)}) + value + bytes({IAC, SE});
}

// What ser2net sends on a new connection: its own option offers, DO COM-PORT among them.
const QByteArray Greeting =
    bytes({IAC, WILL, 3, IAC, DO, 3, IAC, WILL, 1, IAC, DONT, 1, IAC, DO, 0, IAC, WILL, 0, IAC, DO, ComPort});
// The rate is four bytes, high byte first: 00 01 C2 00 is 65536 + 194 * 256 = 115200, the rate
// that default settings ask for.
const QByteArray BaudAck = ack(1, bytes({0, 1, char(0xC2), 0}));
const QByteArray SizeAck = ack(2, bytes({8}));
// In COM-PORT parity values 1 is none, 2 odd and 3 even.
const QByteArray ParityAck = ack(3, bytes({1}));
const QByteArray StopAck = ack(4, bytes({1}));
// A notification that answers no request. It must neither count as an acknowledgement nor leak
// into the board's data.
const QByteArray ModemState = bytes({IAC, SB, ComPort, char(107), 0, IAC, SE});

// The server's bytes cut into reads: every `piece` bytes (0: as the chunks are given).
QList<QByteArray> cut(const QList<QByteArray>& chunks, int piece)
{
    // Zero has to return here, since the loop below would never advance with a step of 0.
    if (piece == 0)
        return chunks;
    // Joining first lets a read straddle two chunks. With pieces of 3, the 21-byte greeting splits
    // cleanly, but the 7 bytes of ModemState split 3, 3, 1, which parts its closing IAC from SE.
    // The last read may be shorter than the rest.
    const QByteArray all = chunks.join();
    QList<QByteArray> reads;
    for (qsizetype i = 0; i < all.size(); i += piece)
        reads << all.mid(i, piece);
    return reads;
}

} // namespace

class Rfc2217SessionTest : public QObject {
    Q_OBJECT

private slots:
    void serverScript_data();
    void serverScript();
    void lineSettingsAndEscapingGoOut();
    void floodWhileNegotiatingIsBounded();
};

// Each row gives the server's chunks, how to cut them, the state expected after the last read and
// all board data expected over the whole script.
void Rfc2217SessionTest::serverScript_data()
{
    QTest::addColumn<QList<QByteArray>>("server");
    QTest::addColumn<int>("piece");
    QTest::addColumn<int>("state");
    QTest::addColumn<QByteArray>("data");

    const int ready = int(Rfc2217Session::State::Ready);
    const int negotiating = int(Rfc2217Session::State::Negotiating);
    const int refused = int(Rfc2217Session::State::Refused);
    const QList<QByteArray> inOrder{Greeting, ModemState, BaudAck, SizeAck, ParityAck, StopAck};
    QTest::newRow("as ser2net answers") << inOrder << 0 << ready << QByteArray();
    QTest::newRow("one byte a read") << inOrder << 1 << ready << QByteArray();
    QTest::newRow("three bytes a read") << inOrder << 3 << ready << QByteArray();
    QTest::newRow("acknowledgements out of order")
        << QList<QByteArray>{Greeting, StopAck, ParityAck, ModemState, BaudAck, SizeAck} << 0 << ready << QByteArray();
    QTest::newRow("out of order, split") << QList<QByteArray>{Greeting, SizeAck, StopAck, BaudAck, ParityAck} << 2
                                         << ready << QByteArray();
    // StopAck comes twice in place of ParityAck. Four acknowledgements arrive but only three
    // settings are covered, so merely counting them would reach Ready too early.
    QTest::newRow("one acknowledgement missing")
        << QList<QByteArray>{Greeting, BaudAck, SizeAck, StopAck, StopAck} << 0 << negotiating << QByteArray();
    // The greeting is left out, and with it the DO COM-PORT. Four matching acknowledgements alone
    // must not make the session ready.
    QTest::newRow("acknowledgements before any DO count for nothing")
        << QList<QByteArray>{BaudAck, SizeAck, ParityAck, StopAck} << 0 << negotiating << QByteArray();
    QTest::newRow("COM-PORT refused") << QList<QByteArray>{bytes({IAC, DONT, ComPort})} << 0 << refused << QByteArray();
    // The doubled IAC comes out as a single 0xFF, while the NOP and the modem state vanish from
    // around the y. In the expected literal the hex escape ends at FF because x is not a hex
    // digit.
    QTest::newRow("data with an escaped 0xFF and commands inside")
        << QList<QByteArray>{Greeting, BaudAck, SizeAck,           ParityAck,
                             StopAck,  "!B",    bytes({IAC, IAC}), "x" + bytes({IAC, NOP}) + "y" + ModemState + "\r"}
        << 0 << ready << QByteArray("!B\xFFxy\r");
    // Here both the escaped pair and the commands are spread over several reads, so the parser's
    // position has to survive from one receive to the next.
    QTest::newRow("the same, one byte a read")
        << QList<QByteArray>{Greeting, BaudAck, SizeAck,           ParityAck,
                             StopAck,  "!B",    bytes({IAC, IAC}), "x" + bytes({IAC, NOP}) + "y" + ModemState + "\r"}
        << 1 << ready << QByteArray("!B\xFFxy\r");
    // An acknowledgement of another setting than the one asked for: the far line is not the one
    // the frames need.
    const int mismatched = int(Rfc2217Session::State::Mismatched);
    // 00 00 01 2C is 256 + 44 = 300. The matching acknowledgements that follow must not lift the
    // session out of Mismatched.
    QTest::newRow("rate answered with 300")
        << QList<QByteArray>{Greeting, ack(1, bytes({0, 0, 1, 0x2C})), SizeAck, ParityAck, StopAck} << 0 << mismatched
        << QByteArray();
    // The wrong rate now comes last, after the other three settings have been accepted.
    QTest::newRow("rate answered with 300, split")
        << QList<QByteArray>{Greeting, SizeAck, ParityAck, StopAck, ack(1, bytes({0, 0, 1, 0x2C}))} << 1 << mismatched
        << QByteArray();
    QTest::newRow("seven data bits") << QList<QByteArray>{Greeting, BaudAck, ack(2, bytes({7})), ParityAck, StopAck}
                                     << 0 << mismatched << QByteArray();
    QTest::newRow("even parity") << QList<QByteArray>{Greeting, BaudAck, SizeAck, ack(3, bytes({3})), StopAck} << 0
                                 << mismatched << QByteArray();
    QTest::newRow("two stop bits") << QList<QByteArray>{Greeting, BaudAck, SizeAck, ParityAck, ack(4, bytes({2}))} << 0
                                   << mismatched << QByteArray();
    // Read as a number, 01 C2 00 would still be 115200. The row expects a mismatch because the
    // value is not four bytes long.
    QTest::newRow("rate of three bytes") << QList<QByteArray>{Greeting, ack(1, bytes({1, char(0xC2), 0}))} << 0
                                         << mismatched << QByteArray();
}

void Rfc2217SessionTest::serverScript()
{
    QFETCH(QList<QByteArray>, server);
    QFETCH(int, piece);
    QFETCH(int, state);
    QFETCH(QByteArray, data);

    Rfc2217Session session;
    session.start(SerialSettings{});
    QByteArray received;
    // Data is taken after every read, so the comparison below also shows that nothing is lost,
    // repeated or reordered between calls.
    for (const QByteArray& read : cut(server, piece)) {
        session.receive(read);
        received += session.takeData();
    }
    QCOMPARE(int(session.state()), state);
    QCOMPARE(received, data);
    if (state == int(Rfc2217Session::State::Refused))
        QVERIFY(session.problem().contains(QLatin1String("COM-PORT")));
    if (state == int(Rfc2217Session::State::Mismatched))
        QVERIFY2(session.problem().contains(QLatin1String("asked for")), qPrintable(session.problem()));
    // The prefix matches both the whole and the split row, which must give the same wording.
    if (QByteArray(QTest::currentDataTag()).startsWith("rate answered with 300"))
        QCOMPARE(session.problem(), QStringLiteral("the server set the rate to 300, not the 115200 asked for"));
}

// A server sending data while it never acknowledges the line: what the session keeps stays within
// the receive buffer's bound, and the newest bytes are the ones kept.
void Rfc2217SessionTest::floodWhileNegotiatingIsBounded()
{
    Rfc2217Session session;
    session.start(SerialSettings{});
    // The greeting agrees to the option, but no acknowledgement follows, so the session stays in
    // negotiation throughout the flood.
    session.receive(Greeting);
    const QByteArray piece(64 * 1024, 'n');
    for (int i = 0; i < 256; ++i) // 16 MiB
        session.receive(piece);
    // A distinct tail makes it visible which end of the flood was kept.
    session.receive("!Bz\r");
    QCOMPARE(int(session.state()), int(Rfc2217Session::State::Negotiating));
    const QByteArray kept = session.takeData();
    // The limit is 65536 bytes plus the 4 of the tail, 65540 in all.
    QVERIFY2(kept.size() <= 64 * 1024 + 4, qPrintable(QString::number(kept.size())));
    QVERIFY(kept.endsWith("!Bz\r"));
}

// Rate and stop bits differ from the defaults, so the requests checked here must come from the
// settings given to start.
void Rfc2217SessionTest::lineSettingsAndEscapingGoOut()
{
    Rfc2217Session session;
    SerialSettings settings;
    settings.baudRate = 19200;
    settings.stopBits = QSerialPort::TwoStop;
    session.start(settings);
    // Taking the output also empties it, so each later check sees only what the step before it
    // produced.
    const QByteArray offer = session.takeOutgoing();
    QVERIFY(offer.contains(bytes({IAC, WILL, ComPort})));
    // Nothing of the line goes out before the server agrees to the option.
    QVERIFY(!offer.contains(bytes({IAC, SB})));

    session.receive(bytes({IAC, DO, ComPort}));
    const QByteArray requests = session.takeOutgoing();
    // 19200 is 4B00 hex, 75 * 256, padded to four bytes.
    QVERIFY(requests.contains(bytes({IAC, SB, ComPort, 1, 0, 0, 0x4B, 0, IAC, SE}))); // 19200
    QVERIFY(requests.contains(bytes({IAC, SB, ComPort, 2, 8, IAC, SE})));
    QVERIFY(requests.contains(bytes({IAC, SB, ComPort, 3, 1, IAC, SE})));
    QVERIFY(requests.contains(bytes({IAC, SB, ComPort, 4, 2, IAC, SE})));
    // No modem control (DTR/RTS, command 5): servers on a pseudo-terminal never acknowledge it.
    QVERIFY(!requests.contains(bytes({IAC, SB, ComPort, 5})));

    // 0xFF is IAC on the wire, so it must go out doubled. No acknowledgement has arrived yet, and
    // the bytes are still passed on.
    session.send(QByteArray("$\xFF\r"));
    QCOMPARE(session.takeOutgoing(), QByteArray("$\xFF\xFF\r"));
}

// The class is declared in a .cpp file, so the generated moc code has to be included after it.
QTEST_GUILESS_MAIN(Rfc2217SessionTest)
#include "tst_rfc2217session.moc"
