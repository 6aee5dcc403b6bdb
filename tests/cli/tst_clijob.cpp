// Production jobs through the real bl4410-cli and bl4410-sim boards: every board's image is the
// firmware with its own number, no number is handed out twice, and every number is accounted for.

#include "support/clirun.h"
#include "support/heximage.h"
#include "support/simulator.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <csignal>
#include <memory>
#include <vector>

using namespace bl4410;
using namespace bl4410::testcli;

namespace {

// Replaces whatever the file held, since WriteOnly truncates. The file is closed when the function
// returns, so a program started afterwards reads the new text.
bool writeText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// A missing file reads as an empty one. The polling tests rely on this: a frame log that does not
// exist yet simply counts zero lines.
QByteArray readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A job folder: the firmware app.hex and the job w.bl4410job pinning it, with `keys` added.
struct JobFolder {
    explicit JobFolder(const QByteArray& keys, const QList<QByteArray>& firmware = hex::image(8))
        : firmwareLines(firmware)
    {
        // The firmware must be on disk before the hash is taken, as the job pins the bytes of the
        // file and not the list of lines in memory.
        hex::writeLines(dir.filePath(QStringLiteral("app.hex")), firmwareLines);
        const QByteArray sha =
            QCryptographicHash::hash(readText(dir.filePath(QStringLiteral("app.hex"))), QCryptographicHash::Sha256)
                .toHex();
        writeText(jobPath(), "firmware = app.hex\nfirmware_sha256 = " + sha + "\nproduction_log = prod.log\n" + keys);
    }
    // The base name shows up again in other places: the records and log-summary call the job w,
    // and its serial journal is w.serials in the same folder.
    [[nodiscard]] QString jobPath() const { return dir.filePath(QStringLiteral("w.bl4410job")); }
    // Reads the production log afresh on each call, one JSON object per line, in file order, so
    // constLast() is the newest record. The empty piece after the last newline is skipped. A line
    // that is not JSON still counts, as an empty object, and so upsets the tests' record counts.
    [[nodiscard]] QList<QJsonObject> records() const
    {
        QList<QJsonObject> list;
        for (const QByteArray& line : readText(dir.filePath(QStringLiteral("prod.log"))).split('\n')) {
            if (!line.isEmpty())
                list << QJsonDocument::fromJson(line).object();
        }
        return list;
    }
    // Deletes the folder with the job, its log and its journal when the JobFolder goes out of
    // scope, so the object has to outlive each program that uses these paths.
    QTemporaryDir dir;
    // Kept to work out later what a board must hold, even if the file on disk has been changed
    // since.
    QList<QByteArray> firmwareLines;
};

// A set of simulated boards, one process each, all with the same options. The constructor only
// prepares them; the tests call start() and then portArgs() to hand the boards to the program.
struct Boards {
    explicit Boards(int count, const QStringList& args = {QStringLiteral("--start"), QStringLiteral("app")})
    {
        for (int i = 0; i < count; ++i) {
            auto sim = std::make_unique<SimulatorProcess>(args);
            // Asked for before the board starts, because the tests read this log to see how far a
            // transfer has come, or that a refused call sent nothing at all.
            sim->logFrames();
            sims.push_back(std::move(sim));
        }
    }
    // Stops at the first board that does not start and leaves the rest alone; the callers wrap it
    // in QVERIFY, which ends the test there.
    bool start()
    {
        for (auto& sim : sims) {
            if (!sim->start())
                return false;
        }
        return true;
    }
    // Gives one --port and path pair per board, in the order of `sims`. The last element is thus
    // the path of the last board, which usedUpRangeSendsNothing() makes use of.
    [[nodiscard]] QStringList portArgs() const
    {
        QStringList args;
        for (const auto& sim : sims)
            args << QStringLiteral("--port") << sim->linkPath();
        return args;
    }
    // Held by pointer, so that the growing vector moves pointers and the simulator objects stay
    // where they are.
    std::vector<std::unique_ptr<SimulatorProcess>> sims;
};

// What a board holds must be the firmware with `bytes` at `address`, nothing else changed.
bool imageIsFirmwarePlus(const SimulatorProcess& sim, const QList<QByteArray>& firmware, quint32 address,
                         const QByteArray& bytes)
{
    // The expected contents are the firmware with the bytes laid over it. For number 1 at 0x10000,
    // that sets 0x10000 to 0x10002 to 0 and 0x10003 to 1. Comparing the whole memory then also
    // catches a byte changed, lost or added elsewhere.
    std::optional<hex::Memory> expected = hex::memoryOf(firmware);
    for (int i = 0; i < bytes.size(); ++i)
        (*expected)[address + quint32(i)] = quint8(bytes.at(i));
    // An image that cannot be read gives false and not a crash. The callers stop the simulator
    // before they come here, so the image is no longer being changed.
    const std::optional<hex::Memory> image = hex::readImage(sim.imagePath());
    return image && *image == *expected;
}

// Goes through hexadecimal text: 5003 becomes "138b", padded to "0000138b", then the bytes 00 00
// 13 8B. Without the padding a small number would give fewer than four bytes.
QByteArray be32(quint32 value)
{
    return QByteArray::fromHex(QByteArray::number(value, 16).rightJustified(8, '0'));
}

// The usual number of these tests: four bytes, highest first, at 0x10000. A test appends the range
// and, where it matters, the step and the policy for failed numbers.
const QByteArray SerialKeys = "serial_address = 0x10000\nserial_format = be\nserial_size = 4\n";

} // namespace

// Each test works in a temporary folder of its own, so no numbers or records carry over from one
// to another. Results are read from the outside: exit status and output of the program, the
// production log, the frame log of a board and the image it ends up with. Exit status 4 goes with
// a job, firmware or number store that cannot be used, 2 with arguments or labels that are
// refused.
class TestCliJob : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Eight boards at once from one job: eight numbers, consecutive by the step, each board's
    // image the firmware and its own number, and eight records naming them.
    // The station is the computer's: bl4410.conf's station, --station for one call, else the host
    // name; the job names none. Records and the store's holder carry it.
    void stationIsTheComputers_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("station"); // empty: the host name
        // The empty text still becomes a configuration file, only one without a station, so the
        // default is tested with a configuration that exists.
        QTest::newRow("the host name by default") << QByteArray() << QStringList() << QString();
        QTest::newRow("bl4410.conf's station") << QByteArray("station = bench-7\n") << QStringList() << "bench-7";
        QTest::newRow("--station over bl4410.conf")
            << QByteArray("station = bench-7\n") << QStringList{QStringLiteral("--station"), QStringLiteral("cli-3")}
            << "cli-3";
    }
    void stationIsTheComputers()
    {
        QFETCH(QByteArray, config);
        QFETCH(QStringList, options);
        QFETCH(QString, station);
        JobFolder job(SerialKeys + "serial_first = 1\nserial_last = 9\n");
        // The program is pointed to this file by BL4410_CONFIG, so that a configuration on the
        // computer running the tests does not decide the result.
        const QString configPath = job.dir.filePath(QStringLiteral("bl4410.conf"));
        writeText(configPath, config);
        Boards boards(1);
        QVERIFY(boards.start());
        const CliRun run = runCli(QStringList{QStringLiteral("write"), QStringLiteral("--job"), job.jobPath()} +
                                      boards.portArgs() + options,
                                  cliProgram(), testEnvironmentWith(QStringLiteral("BL4410_CONFIG"), configPath));
        QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
        // The host name is asked for at run time, as it differs from one computer to the next and
        // cannot stand in the table.
        const QString expected = station.isEmpty() ? QSysInfo::machineHostName() : station;
        const QList<QJsonObject> records = job.records();
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.first().value(QLatin1String("station")).toString(), expected);
        // This call gets the configuration but not the row's options. In the last row it must
        // therefore show cli-3, the station stored when the number was taken, and not bench-7,
        // which would be the station of this call.
        const CliRun serials = runCli({QStringLiteral("job"), QStringLiteral("serials"), job.jobPath()}, cliProgram(),
                                      testEnvironmentWith(QStringLiteral("BL4410_CONFIG"), configPath));
        // The spaces on both sides make it a field of its own; a longer name that merely contains
        // the station does not match.
        QVERIFY2(serials.out.contains(QStringLiteral("  %1 ").arg(expected)), qPrintable(describe(serials)));
    }

    // A job file naming a station is refused, saying where the station is set now.
    void jobNamingAStationIsRefused()
    {
        JobFolder job("station = s1\n");
        Boards boards(1);
        QVERIFY(boards.start());
        const CliRun run =
            runCli(QStringList{QStringLiteral("write"), QStringLiteral("--job"), job.jobPath()} + boards.portArgs());
        QCOMPARE(run.exitCode, 4);
        QVERIFY2(run.err.contains(QStringLiteral("station is no longer a job's key")) &&
                     run.err.contains(QStringLiteral("bl4410.conf (station = NAME")) &&
                     run.err.contains(QStringLiteral("--station NAME")),
                 qPrintable(describe(run)));
        // The job is refused while it is being read, so there is no record of the attempt. A board
        // refused later, for instance because the numbers are used up, does get one.
        QVERIFY(job.records().isEmpty());
    }

    // Goes from the records to the boards: each record names a port, the board on that port is
    // stopped, and its image is compared with the firmware plus the number in the record. A number
    // written to the wrong board would show here even if all eight numbers were handed out
    // correctly.
    void gangOfEightGetsEightNumbers()
    {
        // From 5000 in steps of 3 the last number within the range is 5099, which makes 34
        // numbers. Eight boards leave the 26 that job serials and log-summary must both report.
        JobFolder job(SerialKeys + "serial_first = 5000\nserial_last = 5100\nserial_step = 3\n");
        Boards boards(8);
        QVERIFY(boards.start());
        const CliRun run =
            runCli(QStringList{QStringLiteral("write"), QStringLiteral("--job"), job.jobPath()} + boards.portArgs());
        QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
        const QList<QJsonObject> records = job.records();
        QCOMPARE(records.size(), 8);
        // Sets, since the boards may finish in any order and the records follow no fixed sequence.
        // A number or id given twice would make its set smaller than 8.
        QSet<quint32> numbers;
        QSet<QString> ids;
        for (const QJsonObject& record : records) {
            const QJsonObject serial = record.value(QLatin1String("serial")).toObject();
            const quint32 number = serial.value(QLatin1String("number")).toString().toUInt();
            numbers.insert(number);
            // The record keeps the bytes as they are on the board, in capital hexadecimal digits:
            // number 5003 must stand there as 0000138B.
            QCOMPARE(serial.value(QLatin1String("bytes")).toString(),
                     QString::fromLatin1(be32(number).toHex().toUpper()));
            QCOMPARE(serial.value(QLatin1String("address")).toString(), QStringLiteral("0x00010000"));
            QCOMPARE(record.value(QLatin1String("serial_state")).toString(), QStringLiteral("programmed"));
            QCOMPARE(record.value(QLatin1String("job")).toObject().value(QLatin1String("name")).toString(),
                     QStringLiteral("w"));
            QCOMPARE(record.value(QLatin1String("job")).toObject().value(QLatin1String("sha256")).toString(),
                     QString::fromLatin1(
                         QCryptographicHash::hash(readText(job.jobPath()), QCryptographicHash::Sha256).toHex()));
            QVERIFY(!QUuid::fromString(record.value(QLatin1String("id")).toString()).isNull());
            ids.insert(record.value(QLatin1String("id")).toString());
            QVERIFY(!record.value(QLatin1String("station")).toString().isEmpty());
            // The key must be present with a null value. If it were left out, value() would return
            // undefined, for which isNull() is false.
            QVERIFY(record.value(QLatin1String("label")).isNull());
            // The board on this record's port holds this record's number.
            const QString port = record.value(QLatin1String("port")).toString();
            const auto sim = std::find_if(boards.sims.begin(), boards.sims.end(),
                                          [&](const auto& s) { return s->linkPath() == port; });
            QVERIFY(sim != boards.sims.end());
            (*sim)->stop();
            QVERIFY2(imageIsFirmwarePlus(**sim, job.firmwareLines, 0x10000, be32(number)), qPrintable(port));
        }
        QCOMPARE(ids.size(), 8);
        QCOMPARE(numbers.size(), 8);
        // The first eight of the range, 5000 to 5021, with no gap: running eight boards at once
        // may not skip a number.
        for (int i = 0; i < 8; ++i)
            QVERIFY(numbers.contains(5000 + 3 * i));
        const CliRun serials = runCli({QStringLiteral("job"), QStringLiteral("serials"), job.jobPath()});
        QVERIFY2(serials.out.contains(QStringLiteral("programmed 8, failed 0, unknown 0, taken 0, burnt 0, left 26")),
                 qPrintable(describe(serials)));
        // Counts from the production log and the job's range, where job serials above lists the
        // numbers of the job's store. After name and hash the figures are runs, programmed,
        // failed, burnt and left.
        const CliRun summary = runCli({QStringLiteral("log-summary"), job.dir.filePath(QStringLiteral("prod.log")),
                                       QStringLiteral("--job"), job.jobPath()});
        QVERIFY2(QRegularExpression(QStringLiteral("\\bw\\s+[0-9a-f]{64}\\s+8\\s+8\\s+0\\s+0\\s+26\\n"))
                     .match(summary.out)
                     .hasMatch(),
                 qPrintable(describe(summary)));
    }

    void eachFormatLandsAsItsBytes_data()
    {
        QTest::addColumn<QByteArray>("keys");
        QTest::addColumn<QByteArray>("bytes"); // hex, as on the board
        // 0x123456 in three bytes, lowest first, gives 56 34 12; the next row writes the same
        // number highest first.
        QTest::newRow("le")
            << QByteArray("serial_format = le\nserial_size = 3\nserial_first = 0x123456\nserial_last = 0xFFFFFF\n")
            << QByteArray("563412");
        QTest::newRow("be")
            << QByteArray("serial_format = be\nserial_size = 3\nserial_first = 0x123456\nserial_last = 0xFFFFFF\n")
            << QByteArray("123456");
        // One character per digit, filled up with the character 0: 4711 in eight bytes is the text
        // 00004711, so 30 30 30 30 34 37 31 31.
        QTest::newRow("ascii")
            << QByteArray("serial_format = ascii\nserial_size = 8\nserial_first = 4711\nserial_last = 99999999\n")
            << QByteArray("3030303034373131");
        // Two decimal digits per byte: 4711 in four bytes is 00 00 47 11. Four bytes hold eight
        // digits, so 99999999 is the highest number the range may name.
        QTest::newRow("bcd")
            << QByteArray("serial_format = bcd\nserial_size = 4\nserial_first = 4711\nserial_last = 99999999\n")
            << QByteArray("00004711");
        // Both digits are used up by 99, and the range holds this one number. It must pass
        // although there is no room above it.
        QTest::newRow("largest ascii")
            << QByteArray("serial_format = ascii\nserial_size = 2\nserial_first = 99\nserial_last = 99\n")
            << QByteArray("3939");
    }
    // The number lies inside the firmware here, which a job must allow with serial_overwrite;
    // without that key it is refused, as the last row of refusedBeforeAnyFrame_data() shows. The
    // eight characters take 0x1C to 0x23 and cross the boundary at 0x20, while the shorter numbers
    // end at 0x1F or before.
    void eachFormatLandsAsItsBytes()
    {
        QFETCH(QByteArray, keys);
        QFETCH(QByteArray, bytes);
        // Over the image, in one record and the next: the covering records are sent changed.
        JobFolder job("serial_address = 0x1C\nserial_overwrite = yes\n" + keys);
        Boards board(1);
        QVERIFY(board.start());
        const CliRun run =
            runCli(QStringList{QStringLiteral("write"), QStringLiteral("--job"), job.jobPath()} + board.portArgs());
        QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
        board.sims.front()->stop();
        QVERIFY(imageIsFirmwarePlus(*board.sims.front(), job.firmwareLines, 0x1C, QByteArray::fromHex(bytes)));
    }

    // The number of a run killed mid-transfer stays taken: never handed out again, and named at
    // the next start.
    void numberOfAKilledRunIsNeverHandedOutAgain()
    {
        // The policy is reuse on purpose: even then the number may not come back, since nobody
        // knows whether the board already holds it. The long image and the slow board below leave
        // time to kill the program in the middle of the transfer.
        JobFolder job(SerialKeys + "serial_first = 1\nserial_last = 100\nserial_failed = reuse\n", hex::image(200));
        Boards slow(
            1, {QStringLiteral("--start"), QStringLiteral("app"), QStringLiteral("--latency-ms"), QStringLiteral("5")});
        QVERIFY(slow.start());
        QProcess cli;
        cli.start(cliProgram(),
                  QStringList{QStringLiteral("write"), QStringLiteral("--job"), job.jobPath()} + slow.portArgs());
        QVERIFY(cli.waitForStarted());
        // The frame log of the board tells how far the transfer is. Lines with "$:10" are counted
        // in it, so the kill does not come before data has gone out.
        const QString frames = slow.sims.front()->logPath();
        // Killed once lines of the file are going out.
        QTRY_VERIFY_WITH_TIMEOUT(readText(frames).count("$:10") >= 20, 60000);
        ::kill(pid_t(cli.processId()), SIGKILL);
        // SIGKILL cannot be caught, so the program has no chance to settle the number and the
        // store is left with one that was only taken. The wait makes sure that the process is gone
        // before the store is read.
        QVERIFY(cli.waitForFinished());

        const CliRun serials = runCli({QStringLiteral("job"), QStringLiteral("serials"), job.jobPath()});
        QVERIFY2(serials.out.contains(
                     QRegularExpression(QStringLiteral("^1 +taken \\(cut"), QRegularExpression::MultilineOption)),
                 qPrintable(describe(serials)));
        // A different board with the same job. It must get 2, and the notice about number 1 goes
        // to the error output while the result of the board goes to the standard output.
        Boards next(1);
        QVERIFY(next.start());
        const CliRun run =
            runCli(QStringList{QStringLiteral("write"), QStringLiteral("--job"), job.jobPath()} + next.portArgs());
        QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
        QVERIFY2(run.err.contains(QStringLiteral("1 number was taken by runs that never ended")),
                 qPrintable(describe(run)));
        QVERIFY2(run.out.contains(QStringLiteral("serial 2 programmed")), qPrintable(describe(run)));
    }

    // A board whose entry failed never got a line with its number: `reuse` gives the number to the
    // next board, `burn` does not.
    void entryFailureByPolicy_data()
    {
        QTest::addColumn<QByteArray>("policy");
        QTest::addColumn<QString>("nextNumber");
        QTest::newRow("reuse") << QByteArray("reuse") << QStringLiteral("10");
        QTest::newRow("burn") << QByteArray("burn") << QStringLiteral("11");
    }
    // Two runs share one job, so the second sees what the first left in the store. Number 10 fails
    // in both rows; the second board then gets 10 again under reuse and 11 under burn.
    void entryFailureByPolicy()
    {
        QFETCH(QByteArray, policy);
        QFETCH(QString, nextNumber);
        JobFolder job(SerialKeys + "serial_first = 10\nserial_last = 20\nserial_failed = " + policy + "\n");
        // This board does not answer from the start, so the entry fails and no line of the file
        // goes out.
        Boards silent(1, {QStringLiteral("--start"), QStringLiteral("app"), QStringLiteral("--silent-after"),
                          QStringLiteral("0")});
        QVERIFY(silent.start());
        const CliRun failed =
            runCli(QStringList{QStringLiteral("write"), QStringLiteral("--job"), job.jobPath()} + silent.portArgs());
        QVERIFY2(failed.out.contains(QStringLiteral("serial 10 failed")), qPrintable(describe(failed)));
        // The record says failed under either policy. What becomes of the number is seen only when
        // the next one is taken.
        QCOMPARE(job.records().constLast().value(QLatin1String("serial_state")).toString(), QStringLiteral("failed"));
        Boards good(1);
        QVERIFY(good.start());
        const CliRun run =
            runCli(QStringList{QStringLiteral("write"), QStringLiteral("--job"), job.jobPath()} + good.portArgs());
        QVERIFY2(run.out.contains(QStringLiteral("serial %1 programmed").arg(nextNumber)), qPrintable(describe(run)));
    }

    // One label, one board: a second program given the label while the first programs it is
    // refused before any frame, naming where the label is; --again gives the board the number its
    // label has, and the store holds one number for the label.
    void aLabelGoesOnOneBoardAndKeepsItsNumber()
    {
        // Here too the long image and the latency keep the first program busy while the second one
        // is started and refused.
        JobFolder job(SerialKeys + "serial_first = 1\nserial_last = 100\n", hex::image(200));
        const QString label = QStringLiteral("SN-ABCD-0002");
        const QStringList write{QStringLiteral("write"), QStringLiteral("--job"), job.jobPath(),
                                QStringLiteral("--label"), label};
        Boards slow(
            1, {QStringLiteral("--start"), QStringLiteral("app"), QStringLiteral("--latency-ms"), QStringLiteral("5")});
        QVERIFY(slow.start());
        QProcess first;
        first.start(cliProgram(), write + slow.portArgs());
        QVERIFY(first.waitForStarted());
        // Waits until the first program is sending data, so that it surely holds the label by now;
        // otherwise the second might be the one to get it.
        QTRY_VERIFY_WITH_TIMEOUT(readText(slow.sims.front()->logPath()).count("$:10") >= 5, 60000);

        Boards second(1);
        QVERIFY(second.start());
        const CliRun refused = runCli(write + second.portArgs());
        QCOMPARE(refused.exitCode, 2);
        // The first arg() call fills in %1 and %2 together, so a percent sign in the label or the
        // path could not be taken for a place marker; the second fills in the process number.
        const QString where = QStringLiteral("%1 is being programmed on port %2 by bl4410-cli (process %3)")
                                  .arg(label, slow.sims.front()->linkPath())
                                  .arg(first.processId());
        QVERIFY2(refused.err.contains(where), qPrintable(describe(refused)));
        QVERIFY(second.sims.front()->endAndReadLog().isEmpty());
        // The refused attempt is recorded as well. The first program is still running at this
        // point, so the newest record is the one of the refusal.
        QCOMPARE(job.records().constLast().value(QLatin1String("refusal")).toString(),
                 QStringLiteral("label in flight"));

        QVERIFY(first.waitForFinished(120000));
        QCOMPARE(first.exitCode(), 0);
        QVERIFY(QString::fromUtf8(first.readAllStandardOutput()).contains(QStringLiteral("serial 1 programmed")));

        // Reworked: the board keeps its number, and the record says it is a repeat.
        Boards rework(1);
        QVERIFY(rework.start());
        const CliRun again = runCli(write + rework.portArgs() + QStringList{QStringLiteral("--again")});
        QVERIFY2(again.exitCode == 0 && again.out.contains(QStringLiteral("serial 1 programmed")),
                 qPrintable(describe(again)));
        rework.sims.front()->stop();
        // The image is checked as well as the output: the board has to hold number 1 itself, not a
        // fresh number with the record merely saying 1.
        QVERIFY(imageIsFirmwarePlus(*rework.sims.front(), job.firmwareLines, 0x10000, be32(1)));
        const QJsonObject record = job.records().constLast();
        QCOMPARE(record.value(QLatin1String("repeat")).toBool(), true);
        QCOMPARE(record.value(QLatin1String("serial")).toObject().value(QLatin1String("number")).toString(),
                 QStringLiteral("1"));

        const CliRun serials = runCli({QStringLiteral("job"), QStringLiteral("serials"), job.jobPath()});
        // The label stands in one line only, at its end, and 99 of 100 numbers are left. So
        // neither the refused attempt nor the repeat has used up a number.
        QVERIFY2(
            serials.out.contains(QRegularExpression(QStringLiteral("^1 +programmed .*label SN-ABCD-0002$"),
                                                    QRegularExpression::MultilineOption)) &&
                serials.out.count(label) == 1 &&
                serials.out.contains(QStringLiteral("programmed 1, failed 0, unknown 0, taken 0, burnt 0, left 99")),
            qPrintable(describe(serials)));
    }

    // A program killed with a label in flight leaves it free: the next board with it goes.
    void aKilledProgramLeavesItsLabelFree()
    {
        // Label and number part ways here. The label never passed, so the next board may have it
        // without --again, but number 1 may be on the killed board and stays taken, so that the
        // next board gets 2.
        JobFolder job(SerialKeys + "serial_first = 1\nserial_last = 100\n", hex::image(200));
        const QStringList write{QStringLiteral("write"), QStringLiteral("--job"), job.jobPath(),
                                QStringLiteral("--label"), QStringLiteral("SN-7")};
        Boards slow(
            1, {QStringLiteral("--start"), QStringLiteral("app"), QStringLiteral("--latency-ms"), QStringLiteral("5")});
        QVERIFY(slow.start());
        QProcess killed;
        killed.start(cliProgram(), write + slow.portArgs());
        QVERIFY(killed.waitForStarted());
        // The program must be killed after it has claimed the label, so the test waits for the
        // first data lines on the board.
        QTRY_VERIFY_WITH_TIMEOUT(readText(slow.sims.front()->logPath()).count("$:10") >= 5, 60000);
        ::kill(pid_t(killed.processId()), SIGKILL);
        QVERIFY(killed.waitForFinished());

        Boards next(1);
        QVERIFY(next.start());
        const CliRun run = runCli(write + next.portArgs());
        QVERIFY2(run.exitCode == 0 && run.out.contains(QStringLiteral("serial 2 programmed")),
                 qPrintable(describe(run)));
    }

    // Under a job a board with rejected lines is a failed board: the command line says so (exit
    // status 1), the number is settled failed, and log-summary and the report count a failure.
    void rejectedLinesFailTheBoard()
    {
        // The board rejects a line now and then but the transfer runs to its end. This is a
        // failure of another kind than a silent board: lines have gone out, and the number may be
        // in its memory.
        JobFolder job(SerialKeys + "serial_first = 1\nserial_last = 100\n", hex::image(60));
        Boards board(
            1, {QStringLiteral("--start"), QStringLiteral("app"), QStringLiteral("--bad-every"), QStringLiteral("25")});
        QVERIFY(board.start());
        const CliRun run =
            runCli(QStringList{QStringLiteral("write"), QStringLiteral("--job"), job.jobPath()} + board.portArgs());
        QCOMPARE(run.exitCode, 1);
        const QJsonObject record = job.records().constLast();
        const int rejected = record.value(QLatin1String("dataerrors")).toInt();
        // How many lines are rejected is taken from the record and then looked for in the output,
        // so the two must agree. It must be more than one, as the text expected below is in the
        // plural.
        QVERIFY(rejected > 1);
        QCOMPARE(record.value(QLatin1String("result")).toString(), QStringLiteral("lines rejected: board failed"));
        QCOMPARE(record.value(QLatin1String("serial_state")).toString(), QStringLiteral("failed"));
        QVERIFY2(run.out.contains(
                     QStringLiteral("%1 lines rejected \u2014 reject the board  serial 1 failed").arg(rejected)),
                 qPrintable(describe(run)));
        // The board counts once, as failed, and not also among those with rejected lines.
        QVERIFY2(run.out.contains(QStringLiteral("passed 0, with rejected lines 0, failed 1")),
                 qPrintable(describe(run)));

        const QString log = job.dir.filePath(QStringLiteral("prod.log"));
        // The expression matches the end of the line: 1 run, 0 without errors, 0 with errors, 1
        // failed. The median time comes last and may be anything, even empty, since it depends on
        // the run.
        const CliRun summary = runCli({QStringLiteral("log-summary"), log, QStringLiteral("--csv")});
        // day,sha256,file,runs,clean,with_errors,failed,median_program_time_s
        QVERIFY2(summary.out.contains(
                     QRegularExpression(QStringLiteral(",1,0,0,1,[^,\n]*$"), QRegularExpression::MultilineOption)),
                 qPrintable(describe(summary)));
        const QString page = job.dir.filePath(QStringLiteral("report.html"));
        const CliRun report = runCli({QStringLiteral("report"), log, QStringLiteral("-o"), page});
        QVERIFY2(report.exitCode == 0, qPrintable(describe(report)));
        const QByteArray html = readText(page);
        // The report marks its figures with data-figure attributes, so the check does not depend
        // on the wording or layout around them.
        QVERIFY2(html.contains("data-figure=\"failed\">1<"), html.constData());
    }

    // Under `reuse`, log-summary --job and report --job count the same numbers burnt and left as the
    // job's store: a failed number no line carried comes again, one the board may hold is burnt. The
    // range is written in hexadecimal, as the programs take it.
    void logSummaryAndReportAgreeUnderReuse()
    {
        // 0x10 to 0x1F is 16 to 31, so 16 numbers. The four runs use up 16, 17 and 18, which
        // leaves 13, and only 17 counts as burnt. Reading the range as decimal, or counting 16
        // twice, would give another figure.
        JobFolder job(SerialKeys + "serial_first = 0x10\nserial_last = 0x1F\nserial_failed = reuse\n", hex::image(60));
        const QList<QStringList> boards{
            {QStringLiteral("--silent-after"), QStringLiteral("0")}, // 16 failed before a line carried it
            {},                                                      // 16 again, programmed
            {QStringLiteral("--bad-every"), QStringLiteral("25")},   // 17 failed on the board: burnt
            {}};                                                     // 18 programmed
        // One run after the other, because the order decides which number a board gets: the second
        // board can have 16 again only after the first has given it back.
        for (const QStringList& options : boards) {
            Boards board(1, QStringList{QStringLiteral("--start"), QStringLiteral("app")} + options);
            QVERIFY(board.start());
            const CliRun run =
                runCli(QStringList{QStringLiteral("write"), QStringLiteral("--job"), job.jobPath()} + board.portArgs());
            // Matches serial 16, 17 and 18 alike, and failed boards as well as programmed ones. It
            // only makes sure that each run took a number; the figures are compared after the
            // loop.
            QVERIFY2(run.out.contains(QStringLiteral("serial 1")), qPrintable(describe(run)));
        }
        const QString log = job.dir.filePath(QStringLiteral("prod.log"));
        const CliRun serials = runCli({QStringLiteral("job"), QStringLiteral("serials"), job.jobPath()});
        QVERIFY2(serials.out.contains(QStringLiteral("burnt 1, left 13")), qPrintable(describe(serials)));

        // Two of the four runs failed, yet the row expects 1 under failed: number 16 was
        // programmed in the second run, so 17 is the only one that stays failed.
        const CliRun summary = runCli(
            {QStringLiteral("log-summary"), log, QStringLiteral("--job"), job.jobPath(), QStringLiteral("--csv")});
        QVERIFY2(summary.exitCode == 0, qPrintable(describe(summary)));
        // job,job_sha256,runs,programmed,failed,burnt,left
        const QRegularExpression row(QStringLiteral("^w,[0-9a-f]{64},4,2,1,1,13$"),
                                     QRegularExpression::MultilineOption);
        QVERIFY2(summary.out.contains(row), qPrintable(describe(summary)));

        const QString page = job.dir.filePath(QStringLiteral("report.html"));
        const CliRun report =
            runCli({QStringLiteral("report"), log, QStringLiteral("--job"), job.jobPath(), QStringLiteral("-o"), page});
        QVERIFY2(report.exitCode == 0, qPrintable(describe(report)));
        const QByteArray html = readText(page);
        // The report must come to the same two figures from the log and the job as the store and
        // log-summary did.
        QVERIFY2(html.contains("data-figure=\"serial-burnt\">1<"), html.constData());
        QVERIFY2(html.contains("data-figure=\"serial-left\">13<"), html.constData());
    }

    void usedUpRangeSendsNothing()
    {
        // First and last are the same, so the first board uses up the whole range and the second
        // finds nothing.
        JobFolder job(SerialKeys + "serial_first = 1\nserial_last = 1\n");
        Boards first(1);
        QVERIFY(first.start());
        QCOMPARE(runCli(QStringList{QStringLiteral("write"), QStringLiteral("--job"), job.jobPath()} + first.portArgs())
                     .exitCode,
                 0);
        Boards second(1);
        QVERIFY(second.start());
        const CliRun run =
            runCli(QStringList{QStringLiteral("write"), QStringLiteral("--job"), job.jobPath()} + second.portArgs());
        QCOMPARE(run.exitCode, 4);
        // The store's own take refuses, in its words; the refused board is recorded as such.
        QVERIFY2(run.err.contains(QStringLiteral("the serial numbers 1 to 1 are used up; nothing was sent")),
                 qPrintable(describe(run)));
        // The board is running and could have answered, so an empty log shows that the refusal
        // came before anything was sent to it.
        QVERIFY(second.sims.front()->endAndReadLog().isEmpty());
        const QJsonObject refused = job.records().constLast();
        QCOMPARE(refused.value(QLatin1String("result")).toString(), QStringLiteral("refused"));
        QCOMPARE(refused.value(QLatin1String("refusal")).toString(), QStringLiteral("numbers used up"));
        // portArgs() ends with the path of the only board here, so this compares the recorded port
        // with the one given on the command line.
        QCOMPARE(refused.value(QLatin1String("port")).toString(), second.portArgs().constLast());
        // The call is kept as a list of arguments and not as one line, so an argument with a space
        // in it stays in one piece.
        QVERIFY(refused.value(QLatin1String("commandLine")).isArray());
    }

    // Arguments that contradict the job, and jobs that cannot run, are refused before any frame.
    void refusedBeforeAnyFrame_data()
    {
        QTest::addColumn<QByteArray>("keys");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("said");
        QTest::newRow("--entry against entry = no")
            << QByteArray("entry = no\n") << QStringList{QStringLiteral("--entry")} << 2
            << QStringLiteral("--entry contradicts the job (entry = no)");
        // The job says nothing about erasing, so the message shows the value that holds by
        // default; an option may not contradict that either.
        QTest::newRow("--no-erase") << QByteArray() << QStringList{QStringLiteral("--no-erase")} << 2
                                    << QStringLiteral("--no-erase contradicts the job (erase = yes)");
        QTest::newRow("another hex file") << QByteArray() << QStringList{QStringLiteral("/etc/hostname")} << 2
                                          << QStringLiteral("is not the job's firmware");
        QTest::newRow("label required") << QByteArray("label = required\n") << QStringList() << 2
                                        << QStringLiteral("the job needs the board's label: --label TEXT");
        // The pattern wants four digits and SN-12 has two. The label is checked before the board
        // is touched, like the missing label in the row above.
        QTest::newRow("label against the pattern")
            << QByteArray("label_pattern = SN-[0-9]{4}\n")
            << QStringList{QStringLiteral("--label"), QStringLiteral("SN-12")} << 2
            << QStringLiteral("label SN-12 does not match the job's label_pattern SN-[0-9]{4}");
        QTest::newRow("malformed job") << QByteArray("erase = perhaps\n") << QStringList() << 4
                                       << QStringLiteral("w.bl4410job line 4: erase must be yes or no");
        // Address 0 with two bytes falls into the firmware, and the job lacks serial_overwrite =
        // yes, so it may not be run at all.
        QTest::newRow("number over the image") << QByteArray("serial_address = 0\nserial_format = le\nserial_size = 2\n"
                                                             "serial_first = 1\nserial_last = 2\n")
                                               << QStringList() << 4 << QStringLiteral("overlap the image");
    }
    // The row's arguments come last, after the job and the port. A board is started even though
    // nothing should reach it, because only then does its empty frame log prove something.
    void refusedBeforeAnyFrame()
    {
        QFETCH(QByteArray, keys);
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, said);
        JobFolder job(keys);
        Boards board(1);
        QVERIFY(board.start());
        const CliRun run = runCli(QStringList{QStringLiteral("write"), QStringLiteral("--job"), job.jobPath()} +
                                  board.portArgs() + args);
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY2(run.err.contains(said), qPrintable(describe(run)));
        QVERIFY(board.sims.front()->endAndReadLog().isEmpty());
    }

    // The serial journal lost, cut back, edited, replaced or damaged: the job is refused before any
    // frame, naming what was found; `job recover` rebuilds it from the production log, and no number
    // goes out twice. A journal of the first version (lines without checks) is read as it stands.
    void damagedJournalGivesNoNumberTwice_data()
    {
        // The text picks the branch in the test that does the damage, so a new row needs a branch
        // of its own there.
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("said"); // empty: the journal is sound and the next board goes
        // The journal alone could not tell that anything is missing. The production log still has
        // records for 100 and 101, and comparing the two gives this message.
        QTest::newRow("deleted") << "deleted"
                                 << "is new or empty (deleted, or cut back to its header), yet misses 2 "
                                    "numbers 100, 101 of job w";
        QTest::newRow("cut back to its header") << "header only"
                                                << "is new or empty";
        // The copy is from the time after the first board. It is sound in itself and holds 100, so
        // only number 101 is found missing.
        QTest::newRow("restored from an old copy") << "old copy"
                                                   << "is behind the records (cut, or restored from an "
                                                      "old copy): it misses number 101";
        QTest::newRow("101 edited to 1O1") << "edited"
                                           << "line 4: it does not match its check";
        QTest::newRow("a line taken out") << "line removed"
                                          << "line 3: it was written as line 4";
        QTest::newRow("no header") << "no header"
                                   << "line 1: it is not the header of a serial journal";
        QTest::newRow("a line cut short in the middle") << "cut line"
                                                        << "line 2: it does not match its check";
        // The journal has five lines after two boards, so the added one is the sixth.
        QTest::newRow("a line that does not read") << "garbage"
                                                   << "line 6: it carries no check";
        QTest::newRow("a symbolic link to another file") << "link"
                                                         << "a symbolic link, not a journal";
        QTest::newRow("a journal of the first version") << "first version"
                                                        << "";
    }
    // Goes through three steps: two boards are programmed to fill journal and log, the journal is
    // damaged, and the next write must be refused. Then job recover is run, and a further board
    // must get 102.
    void damagedJournalGivesNoNumberTwice()
    {
        QFETCH(QString, damage);
        QFETCH(QString, said);
        JobFolder job(SerialKeys + "serial_first = 100\nserial_last = 200\n");
        const QString journal = job.dir.filePath(QStringLiteral("w.serials"));
        const QStringList write{QStringLiteral("write"), QStringLiteral("--job"), job.jobPath()};
        QByteArray oldCopy;
        for (const QString& number : {QStringLiteral("100"), QStringLiteral("101")}) {
            Boards board(1);
            QVERIFY(board.start());
            const CliRun run = runCli(write + board.portArgs());
            QVERIFY2(run.out.contains(QStringLiteral("serial %1 programmed").arg(number)), qPrintable(describe(run)));
            // Kept after the first round only, when the copy is still empty; it holds number 100
            // but not 101.
            if (oldCopy.isEmpty())
                oldCopy = readText(journal);
        }
        QByteArray text = readText(journal);
        QList<QByteArray> lines = text.split('\n');
        QCOMPARE(lines.size(), 6); // header, two takes, two settles, and the empty rest
        // A file that has nothing to do with the job. In the row with the symbolic link the
        // journal points to it, and its text is checked after the recovery.
        const QString other = job.dir.filePath(QStringLiteral("other.txt"));
        QVERIFY(writeText(other, "someone else's file\n"));
        if (damage == QLatin1String("deleted")) {
            QVERIFY(QFile::remove(journal));
        } else if (damage == QLatin1String("header only")) {
            QVERIFY(writeText(journal, lines.at(0) + '\n'));
        } else if (damage == QLatin1String("old copy")) {
            QVERIFY(writeText(journal, oldCopy));
        } else if (damage == QLatin1String("edited")) {
            // Makes sure that the line is the one meant. If it were another, replace() would find
            // nothing and the journal would stay undamaged.
            QVERIFY(lines.at(3).startsWith("take 101 "));
            lines[3].replace("take 101 ", "take 1O1 ");
            QVERIFY(writeText(journal, lines.join('\n')));
        } else if (damage == QLatin1String("line removed")) {
            lines.removeAt(2);
            QVERIFY(writeText(journal, lines.join('\n')));
        } else if (damage == QLatin1String("no header")) {
            lines.removeFirst();
            QVERIFY(writeText(journal, lines.join('\n')));
        } else if (damage == QLatin1String("cut line")) {
            lines[1].remove(10, 12);
            QVERIFY(writeText(journal, lines.join('\n')));
        } else if (damage == QLatin1String("garbage")) {
            QVERIFY(writeText(journal, text + "100 was never here\n"));
        } else if (damage == QLatin1String("link")) {
            QVERIFY(QFile::remove(journal));
            QVERIFY(QFile::link(other, journal));
        } else if (damage == QLatin1String("first version")) {
            // Cuts the check off the end of each line: a bar, a number, a space and sixteen
            // hexadecimal digits. The next line makes sure that no bar is left, as a
            // half-converted file would be a different case.
            const QString unchecked = QString::fromUtf8(text).replace(
                QRegularExpression(QStringLiteral(" \\|[0-9]+ [0-9a-f]{16}\n")), QStringLiteral("\n"));
            QVERIFY(!unchecked.contains(QLatin1Char('|')));
            QVERIFY(writeText(journal, unchecked.toUtf8()));
        }

        Boards board(1);
        QVERIFY(board.start());
        const CliRun refused = runCli(write + board.portArgs());
        // This is the row for the first version, where the write has to succeed despite the
        // variable's name. Getting 102 shows that 100 and 101 were read from the lines without
        // checks.
        if (said.isEmpty()) {
            QVERIFY2(refused.out.contains(QStringLiteral("serial 102 programmed")), qPrintable(describe(refused)));
            const CliRun serials = runCli({QStringLiteral("job"), QStringLiteral("serials"), job.jobPath()});
            QCOMPARE(serials.exitCode, 0);
            return;
        }
        QCOMPARE(refused.exitCode, 4);
        QVERIFY2(refused.err.contains(said), qPrintable(describe(refused)));
        // The message has to give the very command that helps, with the path of this job, so that
        // it can be typed as it stands.
        QVERIFY2(refused.err.contains(QStringLiteral("bl4410-cli job recover %1").arg(job.jobPath())),
                 qPrintable(describe(refused)));
        QVERIFY(board.sims.front()->endAndReadLog().isEmpty());
        // job show says the same, never a clean store.
        const CliRun show = runCli({QStringLiteral("job"), QStringLiteral("show"), job.jobPath()});
        // Looking at the job must fail in the same way as writing with it, with the same status
        // and the same finding.
        QCOMPARE(show.exitCode, 4);
        QVERIFY2(show.err.contains(said), qPrintable(describe(show)));

        const CliRun recover = runCli({QStringLiteral("job"), QStringLiteral("recover"), job.jobPath()});
        QVERIFY2(recover.exitCode == 0, qPrintable(describe(recover)));
        // The log has records for 100 and 101, so the rebuilt journal goes on at 102 whatever the
        // damage was.
        QVERIFY2(recover.out.contains(QStringLiteral("next number 102")), qPrintable(describe(recover)));
        // Matters in the row with the link: the recovery must put a regular file in place of the
        // link. Writing through the link would have overwritten the other file.
        QCOMPARE(readText(other), QByteArray("someone else's file\n"));
        QVERIFY(!QFileInfo(journal).isSymLink());

        Boards next(1);
        QVERIFY(next.start());
        const CliRun run = runCli(write + next.portArgs());
        QVERIFY2(run.exitCode == 0 && run.out.contains(QStringLiteral("serial 102 programmed")),
                 qPrintable(describe(run)));
        const CliRun serials = runCli({QStringLiteral("job"), QStringLiteral("serials"), job.jobPath()});
        // The recovered numbers must come back with their state too, so 100 and 101 are listed as
        // programmed and not merely as used.
        for (const QString& number : {QStringLiteral("100"), QStringLiteral("101"), QStringLiteral("102")})
            QVERIFY2(serials.out.contains(QRegularExpression(QStringLiteral("^%1 +programmed").arg(number),
                                                             QRegularExpression::MultilineOption)),
                     qPrintable(describe(serials)));
    }

    void firmwareChangedAfterTheJobIsRefused()
    {
        // Braces, because with round brackets the line would declare a function and not an object.
        JobFolder job{QByteArray()};
        // Overwrites app.hex with another image once the job has its hash. The job itself stays as
        // it was, and job show is enough to notice, so no board is needed.
        hex::writeLines(job.dir.filePath(QStringLiteral("app.hex")), hex::image(9));
        const CliRun run = runCli({QStringLiteral("job"), QStringLiteral("show"), job.jobPath()});
        QCOMPARE(run.exitCode, 4);
        QVERIFY2(run.err.contains(QStringLiteral("is not the released one: its SHA-256 is")),
                 qPrintable(describe(run)));
    }

    // A label that passed for the job asks for --again; the record keeps the label.
    void labelAlreadyPassedNeedsAgain()
    {
        // There are no serial keys in this job: the rule that a label passes once holds without
        // numbers as well.
        JobFolder job(QByteArray("label_pattern = SN-[0-9]+\n"));
        const QStringList write{QStringLiteral("write"), QStringLiteral("--job"), job.jobPath(),
                                QStringLiteral("--label"), QStringLiteral("SN-0042")};
        Boards board(1);
        QVERIFY(board.start());
        QCOMPARE(runCli(write + board.portArgs()).exitCode, 0);
        QCOMPARE(job.records().constLast().value(QLatin1String("label")).toString(), QStringLiteral("SN-0042"));
        const CliRun refused = runCli(write + board.portArgs());
        QCOMPARE(refused.exitCode, 2);
        QVERIFY2(
            refused.err.contains(QStringLiteral("label SN-0042 already passed for job w; --again programs it again")),
            qPrintable(describe(refused)));
        // The refused attempt counts as a record, so the three calls make one, two and three
        // records, the last two telling a refusal from a repeat.
        QCOMPARE(job.records().size(), 2);
        QCOMPARE(job.records().constLast().value(QLatin1String("refusal")).toString(), QStringLiteral("label passed"));
        QCOMPARE(runCli(write + board.portArgs() + QStringList{QStringLiteral("--again")}).exitCode, 0);
        QCOMPARE(job.records().size(), 3);
        QCOMPARE(job.records().constLast().value(QLatin1String("label")).toString(), QStringLiteral("SN-0042"));
    }

    // job new writes a job that opens, with the firmware's hash; job show says what it will do.
    void jobNewThenShow()
    {
        // A plain folder and not a JobFolder, which would already write a job of its own.
        QTemporaryDir dir;
        QVERIFY(hex::writeLines(dir.filePath(QStringLiteral("fw.hex")), hex::image(4)));
        // The address is given as 8000 without a prefix and is read as hexadecimal: job show must
        // print 0x00008000. The output name has no suffix, and .bl4410job is added to it.
        const CliRun made =
            runCli({QStringLiteral("job"), QStringLiteral("new"), dir.filePath(QStringLiteral("fw.hex")),
                    QStringLiteral("--serial-address"), QStringLiteral("8000"), QStringLiteral("--serial-format"),
                    QStringLiteral("bcd"), QStringLiteral("--serial-size"), QStringLiteral("3"),
                    QStringLiteral("--serial-first"), QStringLiteral("1"), QStringLiteral("--serial-last"),
                    QStringLiteral("500"), QStringLiteral("-o"), dir.filePath(QStringLiteral("line2"))});
        QVERIFY2(made.exitCode == 0, qPrintable(describe(made)));
        const QString jobPath = dir.filePath(QStringLiteral("line2.bl4410job"));
        // The hex file was given with its full path, but the job next to it names just the file.
        QVERIFY(readText(jobPath).contains("firmware = fw.hex\n"));
        const CliRun shown = runCli({QStringLiteral("job"), QStringLiteral("show"), jobPath});
        QVERIFY2(shown.exitCode == 0, qPrintable(describe(shown)));
        // Three bytes hold six decimal digits, so number 1 is 00 00 01, and 1 to 500 leaves 500 as
        // none has been taken. Nothing was said about failed numbers, so burn is what holds by
        // default.
        for (const QString& part : {QStringLiteral("serial         bcd, 3 bytes at 0x00008000"),
                                    QStringLiteral("example        1 -> 00 00 01"),
                                    QStringLiteral("left           500"), QStringLiteral("failed numbers burn")})
            QVERIFY2(shown.out.contains(part), qPrintable(describe(shown)));
        // One byte goes up to 255, so a range that ends at 256 must be turned down when the job is
        // made and not when the last board comes. No job file may be left behind, as checked
        // below.
        const CliRun tooBig =
            runCli({QStringLiteral("job"), QStringLiteral("new"), dir.filePath(QStringLiteral("fw.hex")),
                    QStringLiteral("--serial-address"), QStringLiteral("8000"), QStringLiteral("--serial-format"),
                    QStringLiteral("le"), QStringLiteral("--serial-size"), QStringLiteral("1"),
                    QStringLiteral("--serial-first"), QStringLiteral("1"), QStringLiteral("--serial-last"),
                    QStringLiteral("256"), QStringLiteral("-o"), dir.filePath(QStringLiteral("bad"))});
        QCOMPARE(tooBig.exitCode, 2);
        QVERIFY2(tooBig.err.contains(QStringLiteral("256 does not fit in 1 bytes of le (the largest is 255)")),
                 qPrintable(describe(tooBig)));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("bad.bl4410job"))));
    }
};

// Starts the tests with a QCoreApplication and no display, which suffices for running processes
// and waiting for them. The moc file must follow, as the class with Q_OBJECT is defined in this
// source file.
QTEST_GUILESS_MAIN(TestCliJob)
#include "tst_clijob.moc"
