// Network port URLs: the forms taken apart, and the malformed ones refused with their reason.

#include "core/networkaddress.h"

#include <QTest>

using namespace bl4410;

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
    QTest::addColumn<QString>("hostPort"); // empty: refused, and `host` holds a word of the reason

    QTest::newRow("rfc2217, name") << "rfc2217://rack1.lab:4001" << true << "rack1.lab" << 4001 << "rack1.lab:4001";
    QTest::newRow("tcp, IPv4") << "tcp://10.0.7.20:4003" << false << "10.0.7.20" << 4003 << "10.0.7.20:4003";
    QTest::newRow("IPv6 in brackets") << "tcp://[fd00::7]:1" << false << "fd00::7" << 1 << "[fd00::7]:1";
    QTest::newRow("scheme in capitals") << "RFC2217://h:65535" << true << "h" << 65535 << "h:65535";
    QTest::newRow("no port") << "tcp://h" << false << "no port" << 0 << "";
    QTest::newRow("port 0") << "tcp://h:0" << false << "65535" << 0 << "";
    QTest::newRow("port 65536") << "tcp://h:65536" << false << "65535" << 0 << "";
    QTest::newRow("port with a sign") << "tcp://h:+80" << false << "65535" << 0 << "";
    QTest::newRow("path after the port") << "tcp://h:80/x" << false << "65535" << 0 << "";
    QTest::newRow("empty host") << "tcp://:80" << false << "empty" << 0 << "";
    QTest::newRow("IPv6 bare") << "tcp://fd00::7:80" << false << "brackets" << 0 << "";
    QTest::newRow("not IPv6 in brackets") << "tcp://[rack]:80" << false << "IPv6" << 0 << "";
    QTest::newRow("user part") << "tcp://me@h:80" << false << "host name" << 0 << "";
    QTest::newRow("other scheme") << "ssh://h:22" << false << "scheme" << 0 << "";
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
    QCOMPARE(parseNetworkAddress(parsed.address->url()).address->hostPort(), hostPort);
}

QTEST_GUILESS_MAIN(TstNetworkAddress)
#include "tst_networkaddress.moc"
