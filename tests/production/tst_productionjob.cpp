// The job file (problem lines naming their line, the pinned firmware) and the lines one board
// gets: the firmware with its number, and nothing else changed.

#include "production/jobsession.h"
#include "production/productionjob.h"
#include "production/serialpatch.h"
#include "programming/hexcheck.h"
#include "support/heximage.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace bl4410;

namespace {

// Hashes the whole file and gives the digest as 64 lower-case hex digits, the form the jobs below
// pin. A file that can't be opened gives an empty array instead.
QByteArray fileSha(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
}

// Replaces whatever the file held. A failed write returns -1, which never equals the size, so it
// counts as failure just like a short one. The file is closed when the function returns, so the
// text can be read back at once.
bool writeText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// The memory of `lines` must be that of `firmware` with `bytes` at `address`, and no more.
void expectImagePlusNumber(const QList<QByteArray>& firmware, const QList<QByteArray>& lines, quint32 address,
                           const QByteArray& bytes)
{
    std::optional<hex::Memory> expected = hex::memoryOf(firmware);
    // A failed QVERIFY in a helper marks the test as failed but returns only from the helper, so
    // the calling test runs on after it.
    QVERIFY(expected);
    // Assignment covers both cases: an address the image holds gets its new value, and one it
    // lacks is added to the map.
    for (int i = 0; i < bytes.size(); ++i)
        (*expected)[address + quint32(i)] = quint8(bytes.at(i));
    const std::optional<hex::Memory> got = hex::memoryOf(lines);
    QVERIFY(got);
    // Comparing whole memories catches a missing or wrong number byte as well as a stray byte
    // anywhere else in the image.
    QVERIFY(*got == *expected);
    // Equal memory shows only what the records decode to, so the lines themselves also go through
    // the product's check of a hex file.
    QVERIFY2(checkHexLines(lines).clean(), "the lines as sent pass the file check");
}

} // namespace

// Qt Test runs the private slots one by one. A slot ending in _data fills a table for the slot of
// the same name without the suffix, which then runs once per row and fetches its columns by name
// and type. Work on disk is done in a temporary directory made anew for that run, so rows don't
// see each other's files.
class TestProductionJob : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void problemLinesRefuseTheJob_data()
    {
        QTest::addColumn<QByteArray>("body"); // after the firmware lines
        QTest::addColumn<QString>("problem");
        QTest::newRow("unknown key") << QByteArray("speed = 9\n") << QStringLiteral("line 3: 'speed' is not a key");
        QTest::newRow("no equals") << QByteArray("\n\nentry yes\n") << QStringLiteral("line 5: expected 'key = value'");
        QTest::newRow("bad yes/no") << QByteArray("erase = maybe\n")
                                    << QStringLiteral("line 3: erase must be yes or no");
        QTest::newRow("key twice") << QByteArray("entry = yes\nentry = no\n")
                                   << QStringLiteral("line 4: entry is given a second time");
        QTest::newRow("bad guard") << QByteArray("entry_guard = XYZ1\n") << QStringLiteral("line 3: entry_guard");
        QTest::newRow("bad pattern") << QByteArray("label_pattern = ([a\n")
                                     << QStringLiteral("line 3: label_pattern is not a regular expression");
        // The problem is pinned to the line of serial_address, since missing keys have no line of
        // their own.
        QTest::newRow("serial half given") << QByteArray("serial_address = 100\nserial_format = be\n")
                                           << QStringLiteral("line 3: a serial number needs serial_size, serial_first, "
                                                             "serial_last as well");
        QTest::newRow("unknown format")
            << QByteArray("serial_address = 100\nserial_format = hex\nserial_size = 2\nserial_first = 1\n"
                          "serial_last = 9\n")
            << QStringLiteral("line 4: serial_format must be le, be, ascii or bcd");
        QTest::newRow("size past the format")
            << QByteArray("serial_address = 100\nserial_format = le\nserial_size = 9\nserial_first = 1\n"
                          "serial_last = 9\n")
            << QStringLiteral("line 5: serial_size of a le number is 1 to 8 bytes, not 9");
        QTest::newRow("last does not fit")
            << QByteArray("serial_address = 100\nserial_format = ascii\nserial_size = 3\nserial_first = 1\n"
                          "serial_last = 1000\n")
            << QStringLiteral("line 7: 1000 does not fit in 3 bytes of ascii (the largest is 999)");
        QTest::newRow("bcd does not fit")
            << QByteArray("serial_address = 100\nserial_format = bcd\nserial_size = 1\nserial_first = 100\n"
                          "serial_last = 100\n")
            << QStringLiteral("line 6: 100 does not fit in 1 bytes of bcd (the largest is 99)");
        QTest::newRow("range upside down")
            << QByteArray("serial_address = 100\nserial_format = be\nserial_size = 2\nserial_first = 9\n"
                          "serial_last = 1\n")
            << QStringLiteral("line 7: serial_last 1 is below serial_first 9");
        QTest::newRow("step zero") << QByteArray("serial_step = 0\n")
                                   << QStringLiteral("line 3: serial_step must be 1 or more");
        // A control character would reach records, the line database and terminals as it stands.
        QTest::newRow("NUL in the station") << QByteArrayLiteral("station = s1\0x\n")
                                            << QStringLiteral("line 3: the value holds the control character 0x00");
        // The hex escape ends at '[', which is no hex digit, so the value holds the single byte
        // 0x1b followed by "[2Js1". The control character must be reported although station is
        // itself refused as a key further down.
        QTest::newRow("escape sequence in the station")
            << QByteArray("station = \x1b[2Js1\n")
            << QStringLiteral("line 3: the value holds the control character 0x1b");
        QTest::newRow("carriage return inside a log path")
            << QByteArray("production_log = a\rb.jsonl\n")
            << QStringLiteral("line 3: the value holds the control character 0x0d");
        QTest::newRow("DEL in a pattern") << QByteArray("label_pattern = SN-\x7f.*\n")
                                          << QStringLiteral("line 3: the value holds the control character 0x7f");
        // Keys are checked as well as values. The 't' ends the hex escape, so the key is "sta",
        // 0x1b, "tion".
        QTest::newRow("escape in a key") << QByteArray("sta\x1btion = s1\n")
                                         << QStringLiteral("line 3: the key holds the control character 0x1b");
        // Nine hex digits need 33 bits, one more than a 32-bit address has.
        QTest::newRow("address too wide") << QByteArray("serial_address = 1FFFFFFFF\n")
                                          << QStringLiteral("line 3: serial_address must be a hexadecimal address");
        QTest::newRow("a station in the job")
            << QByteArray("station = s1\n")
            << QStringLiteral("line 3: station is no longer a job's key: the station is the computer, set in "
                              "bl4410.conf (station = NAME; by default the host name) or by bl4410-cli --station");
        QTest::newRow("space with a slash")
            << QByteArray("serial_space = a/b\n") << QStringLiteral("line 3: serial_space must be a name");
        QTest::newRow("lease idle in words")
            << QByteArray("serial_lease_idle = a day\n") << QStringLiteral("line 3: serial_lease_idle must be a time");
        // A zero time is refused whatever its unit, rather than read as no time limit.
        QTest::newRow("lease idle of nothing")
            << QByteArray("serial_lease_idle = 0h\n") << QStringLiteral("line 3: serial_lease_idle must be a time");
        QTest::newRow("lease idle past a year")
            << QByteArray("serial_lease_idle = 366d\n") << QStringLiteral("line 3: serial_lease_idle must be a time");
    }

    // Two jobs of two number spaces putting numbers of meeting ranges into one firmware at one
    // address would give two boards one number: refused naming both, unless both name their spaces.
    void jobsOfTwoSpaces_data()
    {
        QTest::addColumn<QByteArray>("mine");   // beyond the shared keys
        QTest::addColumn<QByteArray>("theirs"); // the other job in the folder
        QTest::addColumn<bool>("refused");
        // Both ends belong to the range, so this is 1000 numbers. The row that starts at 5999
        // therefore shares exactly one number with it, while the row that starts at 6000 shares
        // none.
        const QByteArray range = "serial_first = 5000\nserial_last = 5999\n";
        QTest::newRow("copies named for each station") << range << range << true;
        QTest::newRow("one names its space") << "serial_space = a\n" + range << range << true;
        QTest::newRow("both name their spaces")
            << "serial_space = a\n" + range << "serial_space = b\n" + range << false;
        QTest::newRow("one space named in both")
            << "serial_space = w\n" + range << "serial_space = w\n" + range << false;
        QTest::newRow("ranges apart") << range << QByteArray("serial_first = 6000\nserial_last = 6999\n") << false;
        QTest::newRow("ranges meeting at one number")
            << range << QByteArray("serial_first = 5999\nserial_last = 6999\n") << true;
        // Keys given in a row take the place of the defaults that jobText would add, here the
        // address 0x4000.
        QTest::newRow("another address") << range << "serial_address = 0x5000\n" + range << false;
        QTest::newRow("another firmware") << range << "firmware = other.hex\n" + range << false;
    }
    void jobsOfTwoSpaces()
    {
        QFETCH(QByteArray, mine);
        QFETCH(QByteArray, theirs);
        QFETCH(bool, refused);
        QTemporaryDir dir;
        // The two images differ in size, so their hashes differ and the jobs that pin them are for
        // different firmware.
        for (const char* name : {"app.hex", "other.hex"})
            QVERIFY(hex::writeLines(dir.filePath(QLatin1String(name)), hex::image(name[0] == 'a' ? 4 : 5)));
        // Completes a row's keys to a full job, adding the firmware and the address only where the
        // row leaves them out. The hash is taken from the very file the job names, so the pin
        // always matches and can't be the cause of a refusal.
        const auto jobText = [&](const QByteArray& keys) {
            QByteArray text = keys;
            if (!text.contains("firmware ="))
                text.prepend("firmware = app.hex\n");
            const QByteArray firmware = text.contains("other.hex") ? QByteArray("other.hex") : QByteArray("app.hex");
            text += "firmware_sha256 = " + fileSha(dir.filePath(QString::fromLatin1(firmware))) + "\n";
            if (!text.contains("serial_address"))
                text += "serial_address = 0x4000\n";
            return text + "serial_format = be\nserial_size = 4\n";
        };
        QVERIFY(writeText(dir.filePath(QStringLiteral("s1.bl4410job")), jobText(mine)));
        QVERIFY(writeText(dir.filePath(QStringLiteral("s2.bl4410job")), jobText(theirs)));
        // Only s1 is named here. The clash with s2 has to be found from the other job file lying
        // in the same folder.
        const JobSessionOpen opened =
            openJobSession(dir.filePath(QStringLiteral("s1.bl4410job")), SerialStoreFactory());
        const QString said = opened.problems.join(QLatin1Char('\n'));
        QCOMPARE(!opened.session, refused);
        if (refused) {
            QVERIFY2(said.contains(QStringLiteral("s1.bl4410job")) && said.contains(QStringLiteral("s2.bl4410job")) &&
                         said.contains(QStringLiteral("two boards would get one number")),
                     qPrintable(said));
        } else {
            // An accepted job must open without any problem text, not just with a session.
            QVERIFY2(said.isEmpty(), qPrintable(said));
        }
    }

    // A bare number is seconds, and the units multiply it: 90m is 90 * 60 = 5400, 2d is 2 * 86400
    // = 172800. Without the key the time is one day.
    void leaseIdleTimes_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<qint64>("seconds");
        QTest::newRow("none given: a day") << QByteArray() << qint64(86400);
        QTest::newRow("seconds without a unit") << QByteArray("serial_lease_idle = 3600\n") << qint64(3600);
        QTest::newRow("minutes") << QByteArray("serial_lease_idle = 90m\n") << qint64(5400);
        QTest::newRow("hours") << QByteArray("serial_lease_idle = 8h\n") << qint64(28800);
        QTest::newRow("days") << QByteArray("serial_lease_idle = 2d\n") << qint64(172800);
    }
    void leaseIdleTimes()
    {
        QFETCH(QByteArray, line);
        QFETCH(qint64, seconds);
        // The serial keys are given in full because a part of them would be refused. The pin is
        // merely well formed: parsing accepts it without comparing it to a firmware file, which is
        // left to opening the session.
        const JobLoad load =
            parseJob("firmware = app.hex\nfirmware_sha256 = " + QByteArray(64, 'a') +
                         "\nserial_address = 0x100\nserial_format = le\nserial_size = 2\nserial_first = 1\n"
                         "serial_last = 9\n" +
                         line,
                     QStringLiteral("/x/w.bl4410job"));
        // This must come before the job is used: on failure it leaves the test, so the line below
        // never reads an empty result.
        QVERIFY2(load.job, qPrintable(load.problems.join(QLatin1Char('\n'))));
        QCOMPARE(qint64(load.job->serialLeaseIdle.count()), seconds);
    }
    void problemLinesRefuseTheJob()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, problem);
        const QByteArray text = "firmware = app.hex\nfirmware_sha256 = " + QByteArray(64, 'a') + "\n" + body;
        const JobLoad load = parseJob(text, QStringLiteral("w.bl4410job"));
        QVERIFY(!load.job);
        // The job file's name must stand directly before the line number. Other problems may be
        // reported beside the expected one.
        QVERIFY2(load.problems.join(QLatin1Char('\n')).contains(QStringLiteral("w.bl4410job ") + problem),
                 qPrintable(load.problems.join(QLatin1Char('\n'))));
    }

    // Two bytes hold at most 0xFFFF = 65535, so the last number sits right on the limit. The first
    // is written in hex and the last in decimal, and the count includes both ends: 65535 - 65534 +
    // 1 = 2.
    void largestNumberThatFitsIsTaken()
    {
        const QByteArray text = "firmware = app.hex\nfirmware_sha256 = " + QByteArray(64, 'a') +
                                "\nserial_address = 0x100\nserial_format = le\nserial_size = 2\n"
                                "serial_first = 0xFFFE\nserial_last = 65535\nserial_failed = reuse\n";
        const JobLoad load = parseJob(text, QStringLiteral("/x/w.bl4410job"));
        QVERIFY2(load.job, qPrintable(load.problems.join(QLatin1Char('\n'))));
        QVERIFY(load.job->serial->last == 65535);
        QCOMPARE(load.job->serial->count(), SerialNumber(2));
        QVERIFY(load.job->serial->reuseFailed);
        QCOMPARE(load.job->name, QStringLiteral("w"));
        // A relative firmware name is resolved against the job file's folder, and the store path
        // is built from that folder and the job's name.
        QCOMPARE(load.job->firmware, QStringLiteral("/x/app.hex"));
        QCOMPARE(load.job->serialStorePath(), QStringLiteral("/x/w.serials"));
        QCOMPARE(load.job->writeRun(), WriteRun::WithEntry);
    }

    void firmwareIsCheckedAgainstTheJob_data()
    {
        QTest::addColumn<QByteArray>("serialKeys");
        QTest::addColumn<bool>("changeFirmware");
        QTest::addColumn<QString>("refusal"); // empty: opens
        // The address is left out so that each row can put its own in front of these keys.
        const QByteArray serial = "serial_format = be\nserial_size = 4\nserial_first = 1\nserial_last = 9\n";
        QTest::newRow("pinned firmware") << QByteArray() << false << QString();
        QTest::newRow("firmware changed")
            << QByteArray() << true << QStringLiteral("is not the released one: its SHA-256 is");
        QTest::newRow("number over the image")
            << "serial_address = 0x18\n" + serial << false
            << QStringLiteral("the number's bytes at 0x00000018 to 0x0000001B overlap the image (line 3 holds "
                              "0x00000018)");
        QTest::newRow("number over the image, overwrite allowed")
            << "serial_address = 0x18\nserial_overwrite = yes\n" + serial << false << QString();
        QTest::newRow("number beside the image") << "serial_address = 0x1000\n" + serial << false << QString();
    }
    void firmwareIsCheckedAgainstTheJob()
    {
        QFETCH(QByteArray, serialKeys);
        QFETCH(bool, changeFirmware);
        QFETCH(QString, refusal);
        QTemporaryDir dir;
        const QString firmware = dir.filePath(QStringLiteral("app.hex"));
        QVERIFY(hex::writeLines(firmware, hex::image(4)));
        // The hash must be taken before the file may be rewritten below, otherwise the job would
        // pin the changed firmware and open.
        const QByteArray pinned = fileSha(firmware);
        if (changeFirmware)
            QVERIFY(hex::writeLines(firmware, hex::image(5)));
        const QString jobPath = dir.filePath(QStringLiteral("w.bl4410job"));
        QVERIFY(writeText(jobPath, "firmware = app.hex\nfirmware_sha256 = " + pinned + "\n" + serialKeys));
        const JobSessionOpen opened = openJobSession(jobPath, SerialStoreFactory());
        if (refusal.isEmpty()) {
            QVERIFY2(opened.session, qPrintable(opened.problems.join(QLatin1Char('\n'))));
            return;
        }
        QVERIFY(!opened.session);
        const QString said = opened.problems.join(QLatin1Char('\n'));
        QVERIFY2(said.contains(refusal), qPrintable(said));
        // The message has to give both hashes, the pinned one and that of the file as it now is,
        // so that the two can be compared.
        if (changeFirmware) {
            QVERIFY(said.contains(QString::fromLatin1(pinned)));
            QVERIFY(said.contains(QString::fromLatin1(fileSha(firmware))));
        }
    }

    // Bytes over the image replace those of the records that hold them (a number may span two),
    // checksums recomputed; the line count stays.
    void numberReplacesBytesInCoveringRecords()
    {
        const QList<QByteArray> firmware = hex::image(4); // 04 record, 4 data records, EOF
        const QByteArray bytes = QByteArray::fromHex("A1B2C3D4");
        const SerialPatch patch = patchSerial(firmware, 0x1E, bytes, true);
        QVERIFY2(patch.refusal.isEmpty(), qPrintable(patch.refusal));
        QCOMPARE(patch.lines.size(), firmware.size());
        // This index counts from zero, unlike the line numbers in messages: 0 is the address
        // record, 1 the data at 0x00, 2 the data at 0x10.
        QCOMPARE(patch.firstCarryingLine, 2); // the record at 0x10
        expectImagePlusNumber(firmware, patch.lines, 0x1E, bytes);
        // The number covers 0x1E to 0x21: A1 B2 end the record at index 2 and C3 D4 begin the one
        // at index 3. The other lines must stay identical byte for byte.
        for (int i : {0, 1, 4, 5})
            QCOMPARE(patch.lines.at(i), firmware.at(i));
    }

    // Bytes no record covers go in records of the file's own size before the end-of-file record,
    // with an extended linear address record when the page differs; partly covered bytes do both.
    void numberGoesInNewRecordsWhereNoneCoversIt_data()
    {
        QTest::addColumn<quint32>("address");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("overwrite");
        QTest::addColumn<int>("addedLines");
        QTest::newRow("same page, one record") << quint32(0x100) << 4 << false << 1;
        // Twelve bytes split into records of 8 and 4.
        QTest::newRow("same page, two records of the file's size") << quint32(0x100) << 12 << false << 2;
        // One extended linear address record for the new page, then one data record.
        QTest::newRow("another page") << quint32(0x20000) << 4 << false << 2;
        // The bytes at 0x2FFFE and 0x2FFFF lie in one 64 KiB page and those at 0x30000 and 0x30001
        // in the next, so two address records and two data records are added.
        QTest::newRow("across a page boundary") << quint32(0x2FFFE) << 4 << false << 4;
        // The image ends at 0x1F. The bytes from 0x1C to 0x1F change the record at 0x18 in place,
        // and those from 0x20 to 0x23 need one new record.
        QTest::newRow("half over the image, half beside it") << quint32(0x1C) << 8 << true << 1;
    }
    void numberGoesInNewRecordsWhereNoneCoversIt()
    {
        QFETCH(quint32, address);
        QFETCH(int, size);
        QFETCH(bool, overwrite);
        QFETCH(int, addedLines);
        // A file of 8-byte records: new records are 8 bytes at most too.
        QList<QByteArray> firmware{hex::linearAddress(0)};
        for (int i = 0; i < 4; ++i)
            firmware << hex::record(0, i * 8, QByteArray(8, char(0x11 * (i + 1))));
        firmware << hex::EndOfFile;
        QByteArray bytes;
        // The values rise from 0xC0, so they differ from one another and from the image's 0x11 to
        // 0x44. A swapped, lost or unwritten byte therefore shows in the comparison.
        for (int i = 0; i < size; ++i)
            bytes.append(char(0xC0 + i));
        const SerialPatch patch = patchSerial(firmware, address, bytes, overwrite);
        QVERIFY2(patch.refusal.isEmpty(), qPrintable(patch.refusal));
        QCOMPARE(patch.lines.size(), firmware.size() + addedLines);
        QCOMPARE(patch.lines.last(), hex::EndOfFile);
        // A record is a colon and two hex digits per byte: 5 bytes for count, address, type and
        // checksum, plus up to 8 of data, so at most 27 characters.
        for (const QByteArray& line : patch.lines)
            QVERIFY(line.size() <= 1 + 2 * (5 + 8));
        expectImagePlusNumber(firmware, patch.lines, address, bytes);
    }

    void numberPastTheAddressSpaceIsRefused()
    {
        // Only 0xFFFFFFFE and 0xFFFFFFFF are left at this address, so four bytes would run two
        // past the 32-bit range. They must be refused, not wrapped round to address 0.
        const SerialPatch patch = patchSerial(hex::image(1), 0xFFFFFFFE, QByteArray(4, 'x'), false);
        QVERIFY(patch.refusal.contains(QStringLiteral("past the end of the address space")));
    }
};

// The tests need no window system, so the main made here sets up a core application only. The moc
// output is included below because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestProductionJob)
#include "tst_productionjob.moc"
