// Network port URLs: the forms taken apart, and the malformed ones refused with their reason.

#include "core/networkaddress.h"

#include <QTest>

using namespace bl4410;

// Each row of parse_data() is one run of parse(), so a new URL form needs only a new row. An
// accepted row is compared field by field and then parsed again from its own url(); a refused row
// must give no address and a problem text that holds the expected word.
class TstNetworkAddress : public QObject {
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
};

void TstNetworkAddress::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("rfc2217");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    // In refused rows the rfc2217 and port values are only there to fill their columns; parse()
    // returns before it would compare them.
    QTest::addColumn<QString>("hostPort"); // empty: refused, and `host` holds a word of the reason

    QTest::newRow("rfc2217, name") << "rfc2217://rack1.lab:4001" << true << "rack1.lab" << 4001 << "rack1.lab:4001";
    QTest::newRow("tcp, IPv4") << "tcp://10.0.7.20:4003" << false << "10.0.7.20" << 4003 << "10.0.7.20:4003";
    QTest::newRow("IPv6 in brackets") << "tcp://[fd00::7]:1" << false << "fd00::7" << 1 << "[fd00::7]:1";
    // The scheme is matched without regard to case. 65535 is also the highest port accepted, as
    // the row with 65536 shows from the other side.
    QTest::newRow("scheme in capitals") << "RFC2217://h:65535" << true << "h" << 65535 << "h:65535";
    QTest::newRow("no port") << "tcp://h" << false << "no port" << 0 << "";
    // This row and the next three expect one reason naming the bound 65535. 0 and 65536 lie just
    // outside the range 1 to 65535; +80 and 80/x are not made of digits alone, though a lenient
    // number reader could take 80 from both.
    QTest::newRow("port 0") << "tcp://h:0" << false << "65535" << 0 << "";
    QTest::newRow("port 65536") << "tcp://h:65536" << false << "65535" << 0 << "";
    QTest::newRow("port with a sign") << "tcp://h:+80" << false << "65535" << 0 << "";
    QTest::newRow("path after the port") << "tcp://h:80/x" << false << "65535" << 0 << "";
    QTest::newRow("empty host") << "tcp://:80" << false << "empty" << 0 << "";
    // Without brackets the port cannot be told from the address: fd00::7:80 is a valid IPv6
    // address by itself.
    QTest::newRow("IPv6 bare") << "tcp://fd00::7:80" << false << "brackets" << 0 << "";
    QTest::newRow("not IPv6 in brackets") << "tcp://[rack]:80" << false << "IPv6" << 0 << "";
    QTest::newRow("user part") << "tcp://me@h:80" << false << "host name" << 0 << "";
    QTest::newRow("other scheme") << "ssh://h:22" << false << "scheme" << 0 << "";
    QTest::newRow("IPv4 edges") << "tcp://0.0.0.0:1" << false << "0.0.0.0" << 1 << "0.0.0.0:1";
    QTest::newRow("IPv4 top") << "tcp://255.255.255.255:1" << false << "255.255.255.255" << 1 << "255.255.255.255:1";
    QTest::newRow("name with hyphen and digits")
        << "tcp://rack-7.a1.lab:4001" << false << "rack-7.a1.lab" << 4001 << "rack-7.a1.lab:4001";
    // 63 characters is the longest label DNS allows; the row with 64 further down is refused.
    QTest::newRow("label of 63") << "tcp://" + QString(63, QLatin1Char('a')) + ".lab:1" << false
                                 << QString(63, QLatin1Char('a')) + ".lab" << 1
                                 << QString(63, QLatin1Char('a')) + ".lab:1";
    QTest::newRow("IPv6 with IPv4 tail") << "tcp://[::ffff:10.0.0.1]:1" << false << "::ffff:10.0.0.1" << 1
                                         << "[::ffff:10.0.0.1]:1";
    // Each of these reaches another host than it reads as, or is no host at all.
    const auto refusedHost = [](const char* tag, const QString& host, const char* reason) {
        // The port is valid in every URL built here, so a refusal comes from the host. The reason
        // goes into the host column, and the empty last column marks the row as refused.
        QTest::newRow(tag) << "tcp://" + host + ":4001" << false << QString::fromLatin1(reason) << 0 << "";
    };
    refusedHost("leading zero (octal to the system)", "127.0.0.020", "without leading zeros");
    refusedHost("leading zero in the third part", "10.0.07.10", "without leading zeros");
    refusedHost("leading zero, last part", "10.0.7.010", "without leading zeros");
    refusedHost("hexadecimal part", "0x7f.0.0.1", "without leading zeros");
    refusedHost("hexadecimal whole", "0x7f000001", "without leading zeros");
    refusedHost("one number", "2130706433", "without leading zeros");
    refusedHost("three parts", "127.0.1", "without leading zeros");
    refusedHost("five parts", "1.2.3.4.5", "without leading zeros");
    refusedHost("part above 255", "10.0.0.256", "without leading zeros");
    // These are digits to Unicode, so a check with QChar::isDigit() would let them pass as 127.
    refusedHost("full-width digits", QStringLiteral("\uFF11\uFF12\uFF17.0.0.1"), "only ASCII");
    refusedHost("non-ASCII letter", QStringLiteral("r\u00E4ck.lab"), "only ASCII");
    refusedHost("underscore", "rack_1.lab", "only ASCII letters, digits, hyphens");
    refusedHost("blank", "bad host", "only ASCII letters");
    refusedHost("leading hyphen", "-rack.lab", "hyphen");
    refusedHost("trailing hyphen", "rack-.lab", "hyphen");
    refusedHost("empty label", "rack..lab", "1 to 63");
    refusedHost("trailing dot", "rack.lab.", "1 to 63");
    refusedHost("label of 64", QString(64, QLatin1Char('a')) + ".lab", "1 to 63");
    // Four labels of 62 with their dots make 252 characters, and "ab" brings them to 254. Each
    // label is within 63, so only the total length can be the reason.
    refusedHost("254 characters", (QString(62, QLatin1Char('a')) + '.').repeated(4) + "ab", "253");
    refusedHost("percent escape", "rack%2e1", "only ASCII");
    QTest::newRow("IPv6 with a zone") << "tcp://[fe80::1%eth0]:1" << false << "IPv6" << 0 << "";
    QTest::newRow("IPv6 too many groups") << "tcp://[1:2:3:4:5:6:7:8:9]:1" << false << "IPv6" << 0 << "";
    QTest::newRow("IPv6 two gaps") << "tcp://[fd00::7::1]:1" << false << "IPv6" << 0 << "";
    QTest::newRow("IPv6 full-width") << QStringLiteral("tcp://[fd00::\uFF17]:1") << false << "IPv6" << 0 << "";
}

void TstNetworkAddress::parse()
{
    QFETCH(QString, text);
    QFETCH(bool, rfc2217);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, hostPort);
    QVERIFY(looksLikeNetworkUrl(text));
    const NetworkAddressParse parsed = parseNetworkAddress(text);
    if (hostPort.isEmpty()) {
        QVERIFY(!parsed.address);
        QVERIFY2(parsed.problem.contains(host), qPrintable(parsed.problem));
        return;
    }
    QVERIFY2(parsed.address, qPrintable(parsed.problem));
    QCOMPARE(parsed.address->scheme == NetworkScheme::Rfc2217, rfc2217);
    QCOMPARE(parsed.address->host, host);
    QCOMPARE(int(parsed.address->port), port);
    QCOMPARE(parsed.address->hostPort(), hostPort);
    // The host of an IPv6 address is held without brackets, as in fd00::7, so url() has to put
    // them back for this second parse to find the port.
    QCOMPARE(parseNetworkAddress(parsed.address->url()).address->hostPort(), hostPort);
}

QTEST_GUILESS_MAIN(TstNetworkAddress)
#include "tst_networkaddress.moc"
