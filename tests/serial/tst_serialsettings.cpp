/*
 * Checks how SerialSettings::parse reads a line description of four comma-separated fields: rate,
 * parity, data bits and stop bits. One table lists texts that must parse, with the value expected
 * for each field. The other lists texts that must be refused, with a word or phrase the error has
 * to contain. Parsing reports through an optional Failure and writes its result into the caller's
 * settings, which a refusal must leave as they were.
 */
#include "serial/serialsettings.h"

#include <QTest>

using namespace bl4410;

class TestSerialSettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this before the slot of the same name without the _data suffix, once for each
    // row.
    void parsesGoodSettings_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("rate");
        QTest::addColumn<QSerialPort::Parity>("parity");
        QTest::addColumn<QSerialPort::DataBits>("dataBits");
        QTest::addColumn<QSerialPort::StopBits>("stopBits");

        QTest::newRow("working port") << "115200,n,8,1" << 115200 << QSerialPort::NoParity << QSerialPort::Data8
                                      << QSerialPort::OneStop;
        QTest::newRow("port scan") << "19200,n,8,1" << 19200 << QSerialPort::NoParity << QSerialPort::Data8
                                   << QSerialPort::OneStop;
        QTest::newRow("even, 7 data, 2 stop")
            << "9600,e,7,2" << 9600 << QSerialPort::EvenParity << QSerialPort::Data7 << QSerialPort::TwoStop;
        // One and a half stop bits are written with a point. A comma would split the field in two.
        QTest::newRow("odd, 5 data, 1.5 stop")
            << "300,o,5,1.5" << 300 << QSerialPort::OddParity << QSerialPort::Data5 << QSerialPort::OneAndHalfStop;
        QTest::newRow("mark, 6 data") << "1200,m,6,1" << 1200 << QSerialPort::MarkParity << QSerialPort::Data6
                                      << QSerialPort::OneStop;
        QTest::newRow("space") << "2400,s,8,1" << 2400 << QSerialPort::SpaceParity << QSerialPort::Data8
                               << QSerialPort::OneStop;
        QTest::newRow("upper-case parity")
            << "57600,N,8,1" << 57600 << QSerialPort::NoParity << QSerialPort::Data8 << QSerialPort::OneStop;
        // Blanks on both sides of every field, the first and last included, are ignored.
        QTest::newRow("blanks around fields")
            << " 38400 , e , 8 , 1 " << 38400 << QSerialPort::EvenParity << QSerialPort::Data8 << QSerialPort::OneStop;
        // 250000 is not among QSerialPort's listed baud rates, so parsing must not be limited to
        // those.
        QTest::newRow("non-standard rate")
            << "250000,n,8,1" << 250000 << QSerialPort::NoParity << QSerialPort::Data8 << QSerialPort::OneStop;
    }
    void parsesGoodSettings()
    {
        QFETCH(QString, text);
        SerialSettings settings;
        // An empty optional means success, and only then are the settings looked at.
        const std::optional<Failure> failure = SerialSettings::parse(text, settings);
        // The message may be evaluated on success too, so it reads the failure only if there is
        // one.
        QVERIFY2(!failure, qPrintable(failure ? failure->description : QString()));
        // QTEST compares with the named column directly. The types must agree, hence the cast to
        // int.
        QTEST(int(settings.baudRate), "rate");
        QTEST(settings.parity, "parity");
        QTEST(settings.dataBits, "dataBits");
        QTEST(settings.stopBits, "stopBits");
    }

    // The reason is matched as a part of the description, so a row fixes which field is blamed but
    // not the full wording.
    void refusesMalformedSettings_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("reason"); // part of the description

        // Empty text counts as one empty field, not as none.
        QTest::newRow("empty") << ""
                               << "1 fields instead of 4";
        QTest::newRow("rate only") << "115200"
                                   << "1 fields instead of 4";
        QTest::newRow("three fields") << "115200,n,8"
                                      << "3 fields instead of 4";
        QTest::newRow("five fields") << "115200,n,8,1,1"
                                     << "5 fields instead of 4";
        // Without a comma the whole text is a single field, so it fails on the count before any
        // field is read.
        QTest::newRow("semicolons") << "115200;n;8;1"
                                    << "fields instead of 4";
        QTest::newRow("empty rate") << ",n,8,1"
                                    << "rate";
        QTest::newRow("rate in words") << "fast,n,8,1"
                                       << "rate";
        QTest::newRow("zero rate") << "0,n,8,1"
                                   << "rate";
        QTest::newRow("negative rate") << "-9600,n,8,1"
                                       << "rate";
        // A plus sign is refused as well as a minus, although number conversion commonly accepts
        // it.
        QTest::newRow("signed rate") << "+9600,n,8,1"
                                     << "rate";
        QTest::newRow("fractional rate") << "9600.5,n,8,1"
                                         << "rate";
        // This is 2 to the power of 32, one more than 32 bits hold. Cut to 32 bits it would become
        // 0.
        QTest::newRow("rate beyond 32 bits") << "4294967296,n,8,1"
                                             << "rate";
        QTest::newRow("unknown parity") << "115200,x,8,1"
                                        << "parity";
        // The whole field has to match; beginning with a valid letter is not enough.
        QTest::newRow("parity word") << "115200,none,8,1"
                                     << "parity";
        QTest::newRow("empty parity") << "115200,,8,1"
                                      << "parity";
        QTest::newRow("9 data bits") << "115200,n,9,1"
                                     << "data bits";
        QTest::newRow("4 data bits") << "115200,n,4,1"
                                     << "data bits";
        QTest::newRow("3 stop bits") << "115200,n,8,3"
                                     << "stop bits";
        QTest::newRow("0 stop bits") << "115200,n,8,0"
                                     << "stop bits";
        // Equal to 1 as a number, yet refused: stop bits are accepted only in their exact
        // spelling.
        QTest::newRow("1.0 stop bits") << "115200,n,8,1.0"
                                       << "stop bits";
        // The decimal comma makes this five fields, so the count is blamed and not the stop bits.
        QTest::newRow("1,5 stop bits") << "115200,n,8,1,5"
                                       << "fields instead of 4";
    }
    void refusesMalformedSettings()
    {
        QFETCH(QString, text);
        QFETCH(QString, reason);
        SerialSettings settings;
        // A rate that no row contains, so a partial write by parse would show at the end.
        settings.baudRate = 4800;
        const std::optional<Failure> failure = SerialSettings::parse(text, settings);
        QVERIFY(failure);
        QCOMPARE(failure->code, SerialSettings::MalformedCode);
        QVERIFY2(failure->description.contains(reason), qPrintable(failure->description));
        // The description must quote the refused text unchanged. For the empty row this looks for
        // a bare pair of quotes.
        QVERIFY2(failure->description.contains(QStringLiteral("\"%1\"").arg(text)), qPrintable(failure->description));
        QCOMPARE(settings.baudRate, 4800); // untouched on failure
    }
};

QTEST_GUILESS_MAIN(TestSerialSettings)
#include "tst_serialsettings.moc"
