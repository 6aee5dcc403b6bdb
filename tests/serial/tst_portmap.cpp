/*
 * Checks how a port name becomes a device path, and what happens when the configuration has a say
 * in it. The first tables run against a map without overrides, the next against overrides given by
 * number, and the last against maps built from parsed configuration text, where a bad line must
 * block its own port and leave its neighbours alone. Further cases check the conversion between
 * numbers and names, and the description of a device, for which a pseudo-terminal is opened. Each
 * case builds its own map, so no state passes between them.
 */
#include "serial/portmap.h"

#include "support/ptypeer.h"

#include <QTest>

using namespace bl4410;

class TestPortMap : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The fixed table has three blocks of 32 numbers, and the rows stand on both edges of each:
    // COM1 to COM32 give ttyS(n-1), COM33 to COM64 give ttyUSB(n-33), and COM65 to COM96 give
    // ttyACM(n-65). An off-by-one in a block shows at one of its edges.
    void devicePath_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected"); // empty: not mapped

        QTest::newRow("COM1 is the first on-board UART") << "COM1"
                                                         << "/dev/ttyS0";
        QTest::newRow("COM32 is the last on-board UART") << "COM32"
                                                         << "/dev/ttyS31";
        QTest::newRow("COM33 is the first USB adapter") << "COM33"
                                                        << "/dev/ttyUSB0";
        QTest::newRow("COM64 is the last USB adapter") << "COM64"
                                                       << "/dev/ttyUSB31";
        QTest::newRow("COM65 is the first ACM device") << "COM65"
                                                       << "/dev/ttyACM0";
        QTest::newRow("COM96 is the last ACM device") << "COM96"
                                                      << "/dev/ttyACM31";
        QTest::newRow("COM97 has no fixed device") << "COM97"
                                                   << "";
        QTest::newRow("COM199 has no fixed device") << "COM199"
                                                    << "";
        QTest::newRow("COM0 is not a port") << "COM0"
                                            << "";
        QTest::newRow("COM200 is beyond the names") << "COM200"
                                                    << "";
        QTest::newRow("COM1000 is beyond the names") << "COM1000"
                                                     << "";
        // The spelling must be exact, so that one port has one name: were COM01 accepted, it would
        // be a second name for COM1. The rows below refuse other near misses that a lenient number
        // parser might let through, such as blanks, a sign or a trailing letter.
        QTest::newRow("leading zero") << "COM01"
                                      << "";
        QTest::newRow("lower case") << "com5"
                                    << "";
        QTest::newRow("mixed case") << "Com5"
                                    << "";
        QTest::newRow("no number") << "COM"
                                   << "";
        QTest::newRow("blank inside") << "COM 5"
                                      << "";
        QTest::newRow("trailing blank") << "COM5 "
                                        << "";
        QTest::newRow("sign") << "COM+5"
                              << "";
        QTest::newRow("trailing letter") << "COM5a"
                                         << "";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("device path passes through") << "/dev/ttyUSB3"
                                                    << "/dev/ttyUSB3";
        QTest::newRow("any absolute path passes through") << "/tmp/board/port"
                                                          << "/tmp/board/port";
        QTest::newRow("relative path is not a name") << "dev/ttyS0"
                                                     << "";
    }
    void devicePath()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        const std::optional<QString> path = PortMap().devicePath(name);
        QCOMPARE(path.value_or(QString()), expected);
        // An empty QString compares equal to a null one, so the line above cannot tell an unmapped
        // name from one mapped to an empty path. This one can.
        QCOMPARE(path.has_value(), !expected.isEmpty());
    }

    void overrides_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");

        // Without the override COM5 would be /dev/ttyS4.
        QTest::newRow("override replaces the fixed table") << "COM5"
                                                           << "/dev/serial/by-id/board";
        QTest::newRow("override maps a number beyond the table") << "COM150"
                                                                 << "/tmp/sim/port";
        QTest::newRow("COM199 can be mapped") << "COM199"
                                              << "/dev/ttyAMA0";
        // The map in overrides() does hold an entry for 250. The limit of 199 on names wins over
        // it, so the entry has no effect.
        QTest::newRow("a number above 199 stays unknown") << "COM250"
                                                          << "";
        QTest::newRow("neighbours keep the fixed table") << "COM6"
                                                         << "/dev/ttyS5";
        QTest::newRow("unmapped beyond the table") << "COM151"
                                                   << "";
    }
    void overrides()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        const PortMap map(
            {{5, "/dev/serial/by-id/board"}, {150, "/tmp/sim/port"}, {199, "/dev/ttyAMA0"}, {250, "/dev/ttyS1"}});
        // All rows share this one map, so the rows without an entry of their own also show that
        // the overrides do not spill over to other numbers.
        QCOMPARE(map.devicePath(name).value_or(QString()), expected);
    }

    // A refused COM<n> line leaves the port unusable; it never falls back to the fixed table
    // (COM40 would be /dev/ttyUSB7) nor to another line of the same name.
    void refusedLineMakesThePortUnusable_data()
    {
        QTest::addColumn<QByteArray>("conf");
        QTest::addColumn<QString>("problem");

        QTest::newRow("malformed network port")
            << QByteArray("COM40 = tcp://bad host:4001\n") << "line 1: 'tcp://bad host:4001' is not a network port";
        QTest::newRow("empty") << QByteArray("COM40 =\n") << "line 1: COM40 is mapped to nothing";
        // The key of a configuration line is matched without regard to case and reported as COM40,
        // whereas devicePath refuses a lower-case name.
        QTest::newRow("lower-case key, empty") << QByteArray("com40 =\n") << "line 1: COM40 is mapped to nothing";
        QTest::newRow("no equals sign") << QByteArray("COM40 /dev/pts/4\n") << "line 1: expected 'key = value'";
        QTest::newRow("not UTF-8") << QByteArray("COM40 = /dev/\xff\n") << "line 1: not valid UTF-8";
        // QByteArrayLiteral takes its length from the literal. The plain constructor used in the
        // other rows would stop at the NUL and drop the rest of the line.
        QTest::newRow("NUL in the path") << QByteArrayLiteral("COM40 = /dev/pts/4\0x\n")
                                         << "line 1: the value holds the control character 0x00";
        QTest::newRow("mapped twice, good first") << QByteArray("COM40 = /dev/pts/4\nCOM40 = /dev/pts/5\n")
                                                  << "line 2: COM40 is mapped a second time (first on line 1)";
        // The expected text is a prefix, so it may stop early. The good second line must not
        // rescue the port.
        QTest::newRow("bad, then good") << QByteArray("COM40 = tcp://:1\nCOM40 = /dev/pts/5\n") << "line 1: 'tcp://:1'";
    }
    void refusedLineMakesThePortUnusable()
    {
        QFETCH(QByteArray, conf);
        QFETCH(QString, problem);
        // A good line is added after the bad ones, to show that parsing goes on past a refusal and
        // that COM41 is still mapped.
        const AppConfig config = AppConfig::parse(conf + "COM41 = /dev/pts/9\n", QStringLiteral("bl4410.conf"));
        const PortMap map(config);
        QCOMPARE(map.devicePath(QStringLiteral("COM40")), std::nullopt);
        // Without a refusal this becomes an empty string, which then fails the prefix check below
        // instead of reading an empty optional.
        const QString refusal = map.refusal(QStringLiteral("COM40")).value_or(QString());
        QVERIFY2(refusal.startsWith(QStringLiteral("bl4410.conf ") + problem), qPrintable(refusal));
        QVERIFY2(refusal.endsWith(QLatin1String("COM40 cannot be used")), qPrintable(refusal));
        QVERIFY2(config.problems.contains(refusal), qPrintable(config.problems.join(QLatin1Char('\n'))));
        QVERIFY(!map.devicePaths().contains(QStringLiteral("/dev/ttyUSB7")));
        // Its neighbours keep their own mappings.
        QCOMPARE(map.devicePath(QStringLiteral("COM41")), QStringLiteral("/dev/pts/9"));
        // COM39 has no line in the configuration, so it follows the fixed table: 39 - 33 = 6.
        QCOMPARE(map.devicePath(QStringLiteral("COM39")), QStringLiteral("/dev/ttyUSB6"));
        QCOMPARE(map.refusal(QStringLiteral("COM39")), std::nullopt);
    }

    void comNameRoundTrips()
    {
        for (int n = PortMap::FirstPortNumber; n <= PortMap::LastPortNumber; ++n)
            QCOMPARE(PortMap::portNumber(PortMap::comName(n)), std::optional<int>(n));
        // The loop would also pass with some other spelling, as long as both directions agreed on
        // it. This pins the spelling itself.
        QCOMPARE(PortMap::comName(7), QStringLiteral("COM7"));
    }

    void describesPseudoTerminal()
    {
        PtyPeer peer;
        QVERIFY2(peer.isValid(), qPrintable(peer.problem()));
        QCOMPARE(PortMap().description(peer.slavePath()), QStringLiteral("pseudo-terminal"));
        // The link gets the same description as the device it leads to, so the answer cannot come
        // from the look of the path alone.
        QCOMPARE(PortMap().description(peer.linkPath()), QStringLiteral("pseudo-terminal"));
        QCOMPARE(PortMap().description(QStringLiteral("/nonexistent/ttyX")), QString());
    }
};

// Runs the cases under a QCoreApplication, with no need for a display. The moc include below is
// required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestPortMap)
#include "tst_portmap.moc"
