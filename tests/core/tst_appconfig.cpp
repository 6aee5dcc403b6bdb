/*
 * Checks how the settings file becomes an AppConfig, through parse on bytes in memory and through
 * load on a real path. The rule behind most rows is that a bad line adds one problem and loses its
 * own setting, while the other lines still apply. A file that is absent gives defaults without a
 * problem; one that is there but cannot be taken whole gives a problem, sets notRead and maps no
 * ports. The tests compare the guard, the port map as flattened by portMapText, and the wording of
 * the problem.
 */
#include "core/appconfig.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace bl4410;

namespace {

// Flattens the map to text such as "COM1=/dev/a;COM12=/dev/b", so that a table column can hold the
// expected mapping as a plain string. QMap iterates by ascending key, so expected strings go by
// port number, not by the order of lines in the file. An empty map gives an empty string.
QString portMapText(const QMap<int, QString>& map)
{
    QStringList parts;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        parts << QStringLiteral("COM%1=%2").arg(it.key()).arg(it.value());
    return parts.join(QLatin1Char(';'));
}

} // namespace

// Qt Test pairs each method ending in _data with the slot of the same name and runs that slot once
// per row.
class AppConfigTest : public QObject {
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void missingFileGivesDefaults();
    void loadReadsTheFile();
    void loadReadsWholeOrRefuses_data();
    void loadReadsWholeOrRefuses();
    void logPathsAreTakenAsTheyStand();
};

// A row holds the file's bytes, the guard and the port map that must result, and a piece of the
// expected problem. The guard and the ports are compared on refused rows as well, so a row also
// shows what a refused line leaves behind.
void AppConfigTest::parse_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("guard");
    QTest::addColumn<QString>("ports");
    QTest::addColumn<QString>("problem"); // a word the refusal must name; empty when none expected

    // A5C3 is written out here and in later rows as the guard that holds when none is set or the
    // one given is refused; a changed default makes these rows fail.
    QTest::newRow("empty file keeps the default guard") << QByteArray() << QByteArray("A5C3") << ""
                                                        << "";
    QTest::newRow("guard set") << QByteArray("entry_guard = 1B2F\n") << QByteArray("1B2F") << ""
                               << "";
    // There is no line end after the value: the last line of a file counts without one.
    QTest::newRow("guard without blanks") << QByteArray("entry_guard=0000") << QByteArray("0000") << ""
                                          << "";
    // The comment and the blanks before it must both go, or the value would be longer than four
    // digits.
    QTest::newRow("guard with trailing comment")
        << QByteArray("entry_guard = 9C0D   # agreed with firmware 2.1\n") << QByteArray("9C0D") << ""
        << "";
    QTest::newRow("commented-out guard") << QByteArray("# entry_guard = 1111\n") << QByteArray("A5C3") << ""
                                         << "";
    // A CR left on the line would become part of the value: the guard would have five characters
    // and the path would name another device.
    QTest::newRow("CR LF line ends") << QByteArray("entry_guard = 1B2F\r\nCOM3 = /dev/ttyX\r\n") << QByteArray("1B2F")
                                     << "COM3=/dev/ttyX"
                                     << "";
    // A guard that is too long is not cut down to 1234; it is dropped and the default stays.
    QTest::newRow("five digits refused") << QByteArray("entry_guard = 12345\n") << QByteArray("A5C3") << ""
                                         << "entry_guard";
    QTest::newRow("three digits refused") << QByteArray("entry_guard = 123\n") << QByteArray("A5C3") << ""
                                          << "entry_guard";
    QTest::newRow("non-hex digits refused") << QByteArray("entry_guard = A5G3\n") << QByteArray("A5C3") << ""
                                            << "A5G3";
    QTest::newRow("empty guard refused") << QByteArray("entry_guard =\n") << QByteArray("A5C3") << ""
                                         << "entry_guard";
    // A key given twice is a problem line, and the first stands: the last never silently wins.
    QTest::newRow("guard given twice") << QByteArray("entry_guard = 1B2F\nentry_guard = 0x12\n") << QByteArray("1B2F")
                                       << ""
                                       << "line 2: 'entry_guard' is given a second time (first on line 1)";
    QTest::newRow("log given twice") << QByteArray("production_log = /a\nproduction_log = /b\n") << QByteArray("A5C3")
                                     << ""
                                     << "line 2: 'production_log' is given a second time (first on line 1)";
    // Unlike a repeated guard, where the first value stands, a port mapped twice ends up with no
    // mapping at all. The lower-case key shows that spelling does not make it a different port.
    QTest::newRow("port mapped twice, in two spellings")
        << QByteArray("COM5 = /dev/pts/3\ncom5 = /dev/pts/4\n") << QByteArray("A5C3") << ""
        << "line 2: COM5 is mapped a second time (first on line 1); COM5 cannot be used";
    // QByteArrayLiteral takes its length from the literal. A QByteArray built from a plain char
    // pointer would end at the NUL, and the row would test the harmless path /srv/a.
    QTest::newRow("NUL in a log path") << QByteArrayLiteral("production_log = /srv/a\0b.jsonl\n") << QByteArray("A5C3")
                                       << ""
                                       << "line 1: the value holds the control character 0x00";
    QTest::newRow("escape byte in a transcript path")
        << QByteArray("transcript_log = /tmp/\x1b[2Jt.txt\n") << QByteArray("A5C3") << ""
        << "line 1: the value holds the control character 0x1b";
    QTest::newRow("tab inside a port path") << QByteArray("COM9 = /dev/pts\t/4\n") << QByteArray("A5C3") << ""
                                            << "line 1: the value holds the control character 0x09";
    // Tabs around the equals sign are trimmed like spaces; the row with a tab inside the path
    // shows that one within a value is refused.
    QTest::newRow("tab between key and value is a blank")
        << QByteArray("COM9\t=\t/dev/pts/4\n") << QByteArray("A5C3") << "COM9=/dev/pts/4"
        << "";
    QTest::newRow("escape in a key") << QByteArray("production\x1b_log = /a\n") << QByteArray("A5C3") << ""
                                     << "line 1: the key holds the control character 0x1b";
    QTest::newRow("DEL in a value") << QByteArray("entry_guard = 1B2F\x7f\n") << QByteArray("A5C3") << ""
                                    << "line 1: the value holds the control character 0x7f";
    QTest::newRow("port mapping") << QByteArray("COM5 = /dev/pts/3\n") << QByteArray("A5C3") << "COM5=/dev/pts/3"
                                  << "";
    QTest::newRow("several port mappings")
        << QByteArray("COM1 = /dev/ttyUSB3\n# spare\nCOM12=/dev/serial/by-id/usb-FTDI_A1\n") << QByteArray("A5C3")
        << "COM1=/dev/ttyUSB3;COM12=/dev/serial/by-id/usb-FTDI_A1"
        << "";
    QTest::newRow("COM0 refused") << QByteArray("COM0 = /dev/ttyS0\n") << QByteArray("A5C3") << ""
                                  << "COM0";
    // The upper edge of the accepted range; COM0 above and COM200 below are the nearest numbers
    // outside it.
    QTest::newRow("COM199 is the last port")
        << QByteArray("COM199 = /dev/pts/4\n") << QByteArray("A5C3") << "COM199=/dev/pts/4"
        << "";
    // The port list shows COM1 to COM199 only, so a mapping past it could never be chosen.
    QTest::newRow("COM200 refused") << QByteArray("COM200 = /dev/pts/4\n") << QByteArray("A5C3") << ""
                                    << "COM200";
    QTest::newRow("COM1000 refused") << QByteArray("COM1000 = /dev/pts/4\n") << QByteArray("A5C3") << ""
                                     << "COM1000";
    QTest::newRow("COM without number refused") << QByteArray("COMx = /dev/ttyS0\n") << QByteArray("A5C3") << ""
                                                << "COMx";
    QTest::newRow("port without path refused") << QByteArray("COM7 =\n") << QByteArray("A5C3") << ""
                                               << "COM7 is mapped to nothing; COM7 cannot be used";
    QTest::newRow("unknown key reported")
        << QByteArray("colour = blue\nentry_guard = 1B2F\n") << QByteArray("1B2F") << ""
        << "'colour' is not a key";
    // Without a problem here, a slip in the key would leave the production log unset and give no
    // sign of it.
    QTest::newRow("misspelt log key reported")
        << QByteArray("production_logs = /srv/records.jsonl\n") << QByteArray("A5C3") << ""
        << "'production_logs' is not a key";
    // 102 is within the range, so the blank alone is the reason for the refusal. QString's own
    // number conversion skips leading blanks and takes a plus sign, so the digits need a stricter
    // check; the next row does the same for the sign.
    QTest::newRow("COM with a blank before the number refused")
        << QByteArray("COM 102 = /dev/pts/4\n") << QByteArray("A5C3") << ""
        << "COM 102";
    QTest::newRow("COM with a sign refused") << QByteArray("COM+103 = /dev/pts/4\n") << QByteArray("A5C3") << ""
                                             << "COM+103";
    QTest::newRow("mapping that is not UTF-8 refused")
        << QByteArray("COM5 = /dev/pts/\xff\xfe\nentry_guard = 1B2F\n") << QByteArray("1B2F") << ""
        << "not valid UTF-8";
    // C3 opens a two-byte sequence and must be followed by a byte from 80 to BF; the bracket is
    // 28, so the sequence is broken.
    QTest::newRow("log path that is not UTF-8 refused")
        << QByteArray("production_log = /srv/\xc3(.jsonl\n") << QByteArray("A5C3") << ""
        << "line 1: not valid UTF-8";
    QTest::newRow("line without equals sign refused") << QByteArray("entry_guard 1B2F\n") << QByteArray("A5C3") << ""
                                                      << "line 1";
}

void AppConfigTest::parse()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, guard);
    QFETCH(QString, ports);
    QFETCH(QString, problem);

    // The name is used for the wording of problems, which the last check below looks for; parse
    // gets its content from the bytes.
    const AppConfig config = AppConfig::parse(content, QStringLiteral("bl4410.conf"));
    QCOMPARE(config.entryGuard, guard);
    QCOMPARE(portMapText(config.portMap), ports);
    if (problem.isEmpty()) {
        QCOMPARE(config.problems, QStringList{});
    } else {
        // Exactly one, so a single bad line must not set off a second message.
        QCOMPARE(config.problems.size(), 1);
        QVERIFY2(config.problems.first().contains(problem), qPrintable(config.problems.first()));
        QVERIFY2(config.problems.first().contains(QLatin1String("bl4410.conf")), qPrintable(config.problems.first()));
    }
}

void AppConfigTest::missingFileGivesDefaults()
{
    QTemporaryDir dir;
    // The temporary folder is new and empty, so the path names a file that does not exist.
    const AppConfig config = AppConfig::load(dir.filePath(QStringLiteral("bl4410.conf")));
    QCOMPARE(config.entryGuard, DefaultEntryGuard);
    QVERIFY(config.portMap.isEmpty());
    QVERIFY(config.problems.isEmpty());
}

void AppConfigTest::loadReadsTheFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bl4410.conf"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("# bench 3\nentry_guard = 7E11\nCOM2 = /dev/pts/9\nentry_guard = nope\n");
    // Closing writes out what QFile still buffers; load opens the path by itself and could
    // otherwise find the file empty.
    file.close();

    const AppConfig config = AppConfig::load(path);
    QCOMPARE(config.entryGuard, QByteArray("7E11"));
    QCOMPARE(portMapText(config.portMap), QStringLiteral("COM2=/dev/pts/9"));
    QCOMPARE(config.problems.size(), 1);
    QVERIFY2(config.problems.first().contains(QLatin1String("line 4")), qPrintable(config.problems.first()));
}

void AppConfigTest::loadReadsWholeOrRefuses_data()
{
    QTest::addColumn<QString>("kind"); // "file", "fifo" or "folder"
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("ports");
    QTest::addColumn<QString>("problem"); // empty: read without a problem

    const QByteArray mapping = "COM9 = /dev/pts/9\n";
    // Comment lines of `bytes` bytes in all.
    const auto padding = [](qsizetype bytes) {
        QByteArray text;
        // A full line is 2 + 77 + 1 = 80 bytes. The loop stops with at most 80 bytes to go, which
        // the last line fills exactly: '#', the dashes and the line end. For 1 MiB that is 13107
        // full lines and a last one of 16 bytes.
        while (bytes - text.size() > 80)
            text += "# " + QByteArray(77, '-') + '\n';
        return text + '#' + QByteArray(bytes - text.size() - 2, '-') + '\n';
    };
    constexpr qsizetype MiB = 1 << 20;
    // The mapping is 18 bytes, so the padding is 1048558 and the file is exactly 1048576 bytes:
    // the limit itself is still accepted.
    QTest::newRow("a mapping ending at 1 MiB") << "file" << padding(MiB - mapping.size()) + mapping << "COM9=/dev/pts/9"
                                               << "";
    // Cut at 1 MiB, the mapping past the cut would be lost without a word.
    QTest::newRow("a mapping past 1 MiB") << "file" << padding(MiB) + mapping << ""
                                          << "larger than 1 MiB, not read; none of its settings apply";
    // Opening a FIFO waits for a writer: both programs would hang at start-up.
    QTest::newRow("FIFO") << "fifo" << QByteArray() << ""
                          << "not read, it is a FIFO (named pipe), not a regular file; none of its settings apply";
    QTest::newRow("folder") << "folder" << QByteArray() << ""
                            << "not read, it is a folder, not a file";
}

void AppConfigTest::loadReadsWholeOrRefuses()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, content);
    QFETCH(QString, ports);
    QFETCH(QString, problem);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bl4410.conf"));
    if (kind == QLatin1String("fifo")) {
        // The file name is converted to the bytes the system call expects; mkfifo returns 0 on
        // success.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == QLatin1String("folder")) {
        // The folder is made at the path of the settings file itself, not around it.
        QVERIFY(QDir().mkpath(path));
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A short write would leave a smaller file and make the size rows meaningless. The QFile
        // goes out of scope at the end of this block, which closes it before load runs.
        QCOMPARE(file.write(content), content.size());
    }

    const AppConfig config = AppConfig::load(path);
    QCOMPARE(portMapText(config.portMap), ports);
    // A file that is there but not read leaves it unknown whether records were meant to be kept.
    QCOMPARE(config.notRead, !problem.isEmpty());
    if (problem.isEmpty()) {
        QCOMPARE(config.problems, QStringList{});
    } else {
        QCOMPARE(config.problems.size(), 1);
        // The message must open with the full path, so the reader can tell which file was not
        // read.
        QVERIFY2(config.problems.first().startsWith(path + QStringLiteral(": ")), qPrintable(config.problems.first()));
        QVERIFY2(config.problems.first().contains(problem), qPrintable(config.problems.first()));
    }
}

void AppConfigTest::logPathsAreTakenAsTheyStand()
{
    const AppConfig config = AppConfig::parse("production_log = /srv/line 7/records.jsonl   # shared\n"
                                              "transcript_log=/tmp/t.txt\n",
                                              QStringLiteral("bl4410.conf"));
    QCOMPARE(config.productionLog, QStringLiteral("/srv/line 7/records.jsonl"));
    QCOMPARE(config.transcriptLog, QStringLiteral("/tmp/t.txt"));
    QVERIFY(config.problems.isEmpty());

    // A log that is not configured is an empty path and not a problem.
    const AppConfig none = AppConfig::parse("entry_guard = 1B2F\n", QStringLiteral("bl4410.conf"));
    QVERIFY(none.productionLog.isEmpty() && none.transcriptLog.isEmpty());
}

QTEST_GUILESS_MAIN(AppConfigTest)
#include "tst_appconfig.moc"
