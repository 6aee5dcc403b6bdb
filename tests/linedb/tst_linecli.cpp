// A line of stations end to end: bl4410-cli gangs and a bl4410-gang window on simulated boards, one
// job whose numbers and records live in a PostgreSQL cluster the test makes itself.

#include "gang/gangbench.h"
#include "linedb/linerecordforwarder.h"
#include "support/clirun.h"
#include "support/heximage.h"
#include "support/postgres.h"
#include "support/simulator.h"
#include "support/testfiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

using namespace bl4410;
using namespace bl4410::testcli;
using namespace bl4410::testfiles;

namespace {

constexpr quint32 SerialAddress = 0x4000;

// The number a board holds at the serial address, big-endian in 4 bytes; empty when it has none.
QString boardNumber(const QString& imagePath)
{
    const std::optional<hex::Memory> memory = hex::readImage(imagePath);
    if (!memory)
        return {};
    quint32 number = 0;
    for (quint32 i = 0; i < 4; ++i) {
        const auto byte = memory->find(SerialAddress + i);
        if (byte == memory->end())
            return {};
        number = (number << 8) | byte->second;
    }
    return QString::number(number);
}

struct Station {
    QString name;
    QString folder;
    QString job;
    QString log;
    std::vector<std::unique_ptr<SimulatorProcess>> boards;
    std::unique_ptr<QProcess> process;

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder);
        env.insert(QStringLiteral("XDG_DATA_HOME"), folder);
        env.insert(QStringLiteral("PGUSER"), QStringLiteral("postgres"));
        // The station is the computer's: named in its bl4410.conf.
        env.insert(QStringLiteral("BL4410_CONFIG"), folder + QStringLiteral("/bl4410.conf"));
        return env;
    }
    bool startBoards(int count, const QStringList& simArgs)
    {
        boards.clear();
        for (int i = 0; i < count; ++i) {
            boards.push_back(std::make_unique<SimulatorProcess>(simArgs));
            if (!boards.back()->start())
                return false;
        }
        return true;
    }
    void startWrite(const QStringList& extra = {})
    {
        QStringList args = QStringList{QStringLiteral("write"), QStringLiteral("--job"), job} + extra;
        for (const auto& board : boards)
            args << QStringLiteral("--port") << board->devicePath();
        process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment());
        process->start(cliProgram(), args);
    }
    CliRun finish()
    {
        CliRun run;
        // A program seen ending already is finished: waitForFinished() says false for it.
        if (process->state() != QProcess::NotRunning && !process->waitForFinished(300000))
            return run;
        run.exitCode = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
        run.out = QString::fromUtf8(process->readAllStandardOutput());
        run.err = QString::fromUtf8(process->readAllStandardError());
        return run;
    }
    // The numbers on this station's boards, after each board wrote its image.
    QStringList boardNumbers()
    {
        QStringList numbers;
        for (auto& board : boards) {
            board->stop();
            numbers << boardNumber(board->imagePath());
        }
        return numbers;
    }
    int leaseTakes() const
    {
        int takes = 0;
        for (const QFileInfo& file : QDir(folder + QStringLiteral("/bl4410/leases")).entryInfoList(QDir::Files)) {
            for (const QByteArray& line : readFile(file.filePath()).split('\n'))
                takes += line.startsWith("take ");
        }
        return takes;
    }
};

} // namespace

class TestLineCli : public QObject {
    Q_OBJECT

    test::PostgresCluster m_cluster;
    QTemporaryDir m_dir;
    QString m_url;
    QString m_firmware;

    QString sql(const QString& text)
    {
        QString out;
        const QString failure = m_cluster.psql(text, QStringLiteral("line"), &out);
        return failure.isEmpty() ? out : QStringLiteral("FAILED: ") + failure;
    }

    // `keys`: what the station's copy of the job says beyond the line's keys (how its boards start).
    std::unique_ptr<Station> station(const QString& name, int lease, const QByteArray& keys = "entry = no\n")
    {
        auto made = std::make_unique<Station>();
        made->name = name;
        made->folder = m_dir.filePath(name);
        QDir().mkpath(made->folder);
        made->job = made->folder + QStringLiteral("/WIDGET.bl4410job");
        made->log = made->folder + QStringLiteral("/production.log");
        const QByteArray text = "firmware = " + m_firmware.toUtf8() +
                                "\nfirmware_sha256 = " + sha256Of(m_firmware).toLatin1() + "\n" + keys +
                                "serial_address = 0x4000\nserial_format = be\nserial_size = 4\n"
                                "serial_first = 1001\nserial_last = 9999\nserial_store = " +
                                m_url.toUtf8() + "\nserial_lease = " + QByteArray::number(lease) +
                                "\nrecord_store = " + m_url.toUtf8() + "\nproduction_log = " + made->log.toUtf8() +
                                '\n';
        if (!writeFile(made->job, text) ||
            !writeFile(made->folder + QStringLiteral("/bl4410.conf"), "station = " + name.toUtf8() + '\n'))
            return nullptr;
        return made;
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString failure = m_cluster.createWithDatabase();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        m_url = m_cluster.url();
        // The window station runs in this program, as bl4410-gang does.
        qputenv("PGUSER", "postgres");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PGUSER"), QStringLiteral("postgres"));
        const CliRun init = runCli({QStringLiteral("line"), QStringLiteral("init"), m_url}, cliProgram(), env);
        QVERIFY2(init.exitCode == 0 && init.out.contains(QStringLiteral("tables made")), qPrintable(describe(init)));
        m_firmware = m_dir.filePath(QStringLiteral("app.hex"));
        QVERIFY(hex::writeLines(m_firmware, hex::image(64)));
    }

    // Three stations, 8 boards each, one job: two bl4410-cli gangs and a bl4410-gang window (in
    // this program) at the same time. 24 numbers, each on one board, once in the server and once
    // in the records; every record in the server once; line status counts them per station.
    void threeStationsGiveTwentyFourDistinctNumbers()
    {
        std::vector<std::unique_ptr<Station>> programs;
        for (int s = 1; s <= 2; ++s) {
            programs.push_back(station(QStringLiteral("st%1").arg(s), 5));
            QVERIFY(programs.back());
            QVERIFY(programs.back()->startBoards(8, {}));
        }
        // The window's boards start in their application: its copy of the job enters the bootloader.
        std::unique_ptr<Station> windowStation = station(QStringLiteral("st3"), 5, QByteArray());
        QVERIFY(windowStation);
        GangBench bench;
        QVERIFY(bench.startBoards(QList<QStringList>(8)));
        // The window's lease journal in its station's own data folder, as on a computer of its own.
        const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(windowStation->folder));
        GangWindowOptions options = bench.options();
        AppConfig config = options.config.value_or(AppConfig());
        config.station = QStringLiteral("st3");
        options.config = config;
        options.serverSerialStores = lineSerialStores();
        options.recordForwarders = lineRecordForwarders();
        auto window = std::make_unique<GangWindow>(std::move(options));
        window->setSlotCount(8);
        for (int slot = 1; slot <= 8; ++slot)
            window->setSlotPort(slot, QStringLiteral("COM%1").arg(slot));
        window->show();
        QVERIFY(window->openJob(windowStation->job));

        for (auto& s : programs)
            s->startWrite();
        window->programAll();
        QTRY_VERIFY_WITH_TIMEOUT(window->runningCount() == 0 &&
                                     programs.at(0)->process->state() == QProcess::NotRunning &&
                                     programs.at(1)->process->state() == QProcess::NotRunning,
                                 300000);
        QSet<QString> onBoards;
        const auto takeBoardNumber = [&onBoards](const QString& number) {
            QVERIFY2(!number.isEmpty() && !onBoards.contains(number), qPrintable(number));
            onBoards.insert(number);
        };
        for (auto& s : programs) {
            const CliRun run = s->finish();
            QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
            QVERIFY2(!run.err.contains(QStringLiteral("waiting for the line database")), qPrintable(describe(run)));
            for (const QString& number : s->boardNumbers()) {
                takeBoardNumber(number);
                if (QTest::currentTestFailed())
                    return;
            }
        }
        for (int slot = 1; slot <= 8; ++slot) {
            bench.board(slot).stop();
            const QString number = boardNumber(bench.board(slot).imagePath());
            QCOMPARE(window->stateText(slot), QStringLiteral("Passed, serial %1").arg(number));
            takeBoardNumber(number);
            if (QTest::currentTestFailed())
                return;
        }
        QVERIFY(window->findChild<QLabel*>(QStringLiteral("lineWaiting"))->text().isEmpty());
        // Closing the window's job gives back the numbers of its lease it never handed out.
        window.reset();
        qputenv("XDG_DATA_HOME", dataHome);
        QCOMPARE(onBoards.size(), 24);
        QStringList sorted(onBoards.begin(), onBoards.end());
        sorted.sort();

        // The records: 8 in each station's log, from its own program, with the boards' numbers;
        // each station took its 8 from a lease journal of its own.
        QStringList ids;
        QSet<QString> recorded;
        programs.push_back(std::move(windowStation));
        for (const auto& s : programs) {
            QCOMPARE(s->leaseTakes(), 8);
            const QList<QJsonObject> records = readRecords(s->log);
            QCOMPARE(records.size(), 8);
            for (const QJsonObject& record : records) {
                QCOMPARE(record.value(QLatin1String("program")).toString(), s->name == QLatin1String("st3")
                                                                                ? QStringLiteral("bl4410-gang")
                                                                                : QStringLiteral("bl4410-cli"));
                QCOMPARE(record.value(QLatin1String("serial_state")).toString(), QStringLiteral("programmed"));
                recorded.insert(
                    record.value(QLatin1String("serial")).toObject().value(QLatin1String("number")).toString());
                ids << record.value(QLatin1String("id")).toString();
            }
        }
        QCOMPARE(recorded, onBoards);
        ids.sort();
        QCOMPARE(QSet<QString>(ids.begin(), ids.end()).size(), 24);

        // The server: the same 24 numbers programmed, every record once by its id. The command-line
        // stations keep what their leases hold for their next call until it is given back.
        QCOMPARE(sql(QStringLiteral("SELECT string_agg(number::text, ',' ORDER BY number::text) FROM bl4410_numbers "
                                    "WHERE job = 'WIDGET' AND state = 'programmed'")),
                 sorted.join(QLatin1Char(',')));
        QCOMPARE(sql(QStringLiteral("SELECT station, count(*) FROM bl4410_numbers WHERE state = 'leased' GROUP BY "
                                    "station ORDER BY station")),
                 QStringLiteral("st1|2\nst2|2"));
        for (int s = 0; s < 2; ++s) {
            const CliRun release = runCli({QStringLiteral("job"), QStringLiteral("release"), programs.at(s)->job},
                                          cliProgram(), programs.at(s)->environment());
            QVERIFY2(release.exitCode == 0, qPrintable(describe(release)));
        }
        QCOMPARE(
            sql(QStringLiteral("SELECT count(*) FROM bl4410_numbers WHERE state <> 'programmed' AND state <> 'free'")),
            QStringLiteral("0"));
        QCOMPARE(sql(QStringLiteral("SELECT string_agg(id, ',' ORDER BY id) FROM bl4410_records")),
                 ids.join(QLatin1Char(',')));
        QCOMPARE(sql(QStringLiteral("SELECT count(DISTINCT body::json->'serial'->>'number') FROM bl4410_records")),
                 QStringLiteral("24"));
        for (int s = 1; s <= 3; ++s) {
            QCOMPARE(sql(QStringLiteral("SELECT count(*) FROM bl4410_records WHERE station = 'st%1'").arg(s)),
                     QStringLiteral("8"));
        }
        QProcessEnvironment env = programs.front()->environment();
        const CliRun status = runCli({QStringLiteral("line"), QStringLiteral("status"), m_url}, cliProgram(), env);
        QVERIFY2(status.exitCode == 0, qPrintable(describe(status)));
        for (const char* part : {"WIDGET: numbers 1001 to 9999 step 1, ", "st1 ", "st2 ", "st3 ", "8 records"})
            QVERIFY2(status.out.contains(QLatin1String(part)), qPrintable(status.out));
        // Whole numbers as whole numbers: no fraction from numeric division.
        QVERIFY2(status.out.contains(
                     QRegularExpression(QStringLiteral("WIDGET: numbers 1001 to 9999 step 1, [0-9]+ left\n"))),
                 qPrintable(status.out));
    }

    // A command-line station programs one board per call: the lease one call takes outlives it, so
    // the next calls ride out an outage of the server on it, each board with a number of its own; a
    // station holding none, and this one once its lease is empty, are refused with the true reason.
    // line status shows what the station holds; `job release` gives it back.
    void commandLineStationRidesOutAnOutage()
    {
        std::unique_ptr<Station> rider = station(QStringLiteral("rider"), 3);
        std::unique_ptr<Station> dry = station(QStringLiteral("dry"), 3);
        QVERIFY(rider && dry);
        QStringList numbers;
        const auto oneBoard = [&](Station& s, int exitCode) {
            QVERIFY(s.startBoards(1, {}));
            s.startWrite();
            const CliRun run = s.finish();
            QVERIFY2(run.exitCode == exitCode, qPrintable(describe(run)));
            const QString number = s.boardNumbers().value(0);
            if (exitCode == 0) {
                QVERIFY2(!number.isEmpty() && !numbers.contains(number), qPrintable(number));
                numbers << number;
            } else {
                QVERIFY(number.isEmpty());
                QVERIFY2(run.err.contains(QStringLiteral("the line database cannot give serial numbers (")) &&
                             run.err.contains(
                                 QStringLiteral("no number is left in this station's lease; nothing was sent")) &&
                             !run.err.contains(QStringLiteral("used up")),
                         qPrintable(describe(run)));
            }
        };
        oneBoard(*rider, 0); // takes a lease of 3, one on the board
        QVERIFY(m_cluster.stop().isEmpty());
        {
            const auto restart = qScopeGuard([this] { (void)m_cluster.start(); });
            // BL4410_TEST_OUTAGE_SECONDS=60 spreads the boards over an outage of a minute (as a shift
            // sees one); by default the outage lasts as long as its boards take.
            const int outageMs = qEnvironmentVariableIntValue("BL4410_TEST_OUTAGE_SECONDS") * 1000;
            QElapsedTimer away;
            away.start();
            const auto atPart = [&](int part) {
                QTest::qWait(int(std::max<qint64>(0, outageMs * part / 4 - away.elapsed())));
            };
            oneBoard(*rider, 0);
            atPart(1);
            oneBoard(*rider, 0);
            atPart(2);
            oneBoard(*dry, 4);
            atPart(3);
            oneBoard(*rider, 4);
            atPart(4);
            if (QTest::currentTestFailed())
                return;
        }
        QCOMPARE(numbers.size(), 3);
        oneBoard(*rider, 0); // the server back: a new lease, two left in hand
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(sql(QStringLiteral("SELECT state, count(*) FROM bl4410_numbers WHERE station = 'rider' GROUP BY "
                                    "state ORDER BY state")),
                 QStringLiteral("leased|2\nprogrammed|4"));
        const QProcessEnvironment env = rider->environment();
        const CliRun status = runCli({QStringLiteral("line"), QStringLiteral("status"), m_url}, cliProgram(), env);
        QVERIFY2(status.exitCode == 0, qPrintable(describe(status)));
        QVERIFY2(status.out.contains(QRegularExpression(QStringLiteral("\n    rider +2 +4 "))), qPrintable(status.out));
        const CliRun release =
            runCli({QStringLiteral("job"), QStringLiteral("release"), rider->job}, cliProgram(), env);
        QVERIFY2(release.exitCode == 0 && release.out.contains(QStringLiteral("2 numbers given back")),
                 qPrintable(describe(release)));
        QCOMPARE(
            sql(QStringLiteral("SELECT count(*) FROM bl4410_numbers WHERE station = 'rider' AND state = 'leased'")),
            QStringLiteral("0"));
        // Nothing left to give back: said so, not a failure.
        const CliRun again = runCli({QStringLiteral("job"), QStringLiteral("release"), rider->job}, cliProgram(), env);
        QVERIFY2(again.exitCode == 0 && again.out.contains(QStringLiteral("no number")), qPrintable(describe(again)));
    }

    // A station that holds no number when the line database is away: every board is refused
    // before any frame with the true reason (never "used up": the range holds thousands), the
    // refusal and the outage are in the station's log, and the next start with the server back
    // programs the board.
    void serverAwayWithNothingInHand()
    {
        std::unique_ptr<Station> s = station(QStringLiteral("empty"), 4);
        QVERIFY(s);
        QVERIFY(m_cluster.stop().isEmpty());
        const auto restart = qScopeGuard([this] { (void)m_cluster.start(); });
        QVERIFY(s->startBoards(2, {}));
        s->startWrite();
        const CliRun run = s->finish();
        QCOMPARE(run.exitCode, 4);
        QVERIFY2(run.err.contains(QStringLiteral("the line database cannot give serial numbers (")) &&
                     run.err.contains(QStringLiteral("no number is left in this station's lease; nothing was sent")),
                 qPrintable(describe(run)));
        QVERIFY2(!run.err.contains(QStringLiteral("used up")), qPrintable(describe(run)));
        QCOMPARE(s->boardNumbers(), QStringList(2, QString())); // no board holds a number
        const QList<QJsonObject> lines = readRecords(s->log);
        int refused = 0;
        int away = 0;
        for (const QJsonObject& line : lines) {
            if (line.value(QLatin1String("result")).toString() == QLatin1String("refused")) {
                ++refused;
                QCOMPARE(line.value(QLatin1String("refusal")).toString(), QStringLiteral("line database away"));
                QCOMPARE(line.value(QLatin1String("station")).toString(), QStringLiteral("empty"));
                QVERIFY(
                    line.value(QLatin1String("refusalText")).toString().contains(QStringLiteral("no number is left")));
            }
            away += line.value(QLatin1String("event")).toString() == QLatin1String("line database away");
        }
        QCOMPARE(refused, 2);
        QCOMPARE(away, 1);

        QVERIFY(m_cluster.start().isEmpty());
        QVERIFY(s->startBoards(1, {}));
        s->startWrite();
        const CliRun back = s->finish();
        QVERIFY2(back.exitCode == 0, qPrintable(describe(back)));
        const QStringList numbers = s->boardNumbers();
        QCOMPARE(numbers.size(), 1);
        QVERIFY(!numbers.constFirst().isEmpty());
    }

    // One label, one board across the line: while a station programs a board with a label (its
    // session holds the label's lock on the server), another station is refused the label before
    // any frame, naming the station; --again there gives the board the label's number from the
    // line database, and the line holds one number for the label.
    void aLabelInFlightAtAnotherStation()
    {
        std::unique_ptr<Station> first = station(QStringLiteral("bench1"), 4);
        std::unique_ptr<Station> second = station(QStringLiteral("bench2"), 4);
        QVERIFY(first && second);
        const QStringList label{QStringLiteral("--label"), QStringLiteral("SN-LINE-0002")};
        const QString locks = QStringLiteral("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND granted");
        QCOMPARE(sql(locks), QStringLiteral("0"));
        QVERIFY(first->startBoards(1, {QStringLiteral("--latency-ms"), QStringLiteral("20")}));
        first->startWrite(label);
        QTRY_VERIFY_WITH_TIMEOUT(sql(locks) == QLatin1String("1") || first->process->state() == QProcess::NotRunning,
                                 60000);
        QVERIFY2(first->process->state() != QProcess::NotRunning, "the first station ended before it was seen");

        QVERIFY(second->startBoards(1, {}));
        second->startWrite(label);
        const CliRun refused = second->finish();
        QCOMPARE(refused.exitCode, 2);
        QVERIFY2(refused.err.contains(QStringLiteral("SN-LINE-0002 is being programmed at station bench1")),
                 qPrintable(describe(refused)));
        QCOMPARE(second->boardNumbers(), QStringList(QString()));

        const CliRun ran = first->finish();
        QVERIFY2(ran.exitCode == 0, qPrintable(describe(ran)));
        const QString number = first->boardNumbers().constFirst();
        QVERIFY(!number.isEmpty());
        QCOMPARE(sql(locks), QStringLiteral("0"));

        QVERIFY(second->startBoards(1, {}));
        second->startWrite(label + QStringList{QStringLiteral("--again")});
        const CliRun again = second->finish();
        QVERIFY2(again.exitCode == 0, qPrintable(describe(again)));
        QCOMPARE(second->boardNumbers(), QStringList(number));
        const QJsonObject record = readRecords(second->log).constLast();
        QCOMPARE(record.value(QLatin1String("repeat")).toBool(), true);
        QCOMPARE(sql(QStringLiteral("SELECT count(*), min(number)::text FROM bl4410_numbers WHERE job = 'WIDGET' AND "
                                    "label = 'SN-LINE-0002'")),
                 QStringLiteral("1|%1").arg(number));
    }

    // The server stopped while a gang runs: its boards are programmed from the lease, the records
    // wait in the log (said on stderr, exit status 0), and reach the server once each at the next
    // start, when the station also settles the lease it left.
    void serverStoppedMidShift()
    {
        std::unique_ptr<Station> s = station(QStringLiteral("midshift"), 16);
        QVERIFY(s);
        const qint64 before =
            sql(QStringLiteral("SELECT count(*) FROM bl4410_records WHERE body::json->>'event' IS NULL")).toLongLong();
        QVERIFY(s->startBoards(8, {QStringLiteral("--latency-ms"), QStringLiteral("40")}));
        s->startWrite();
        // Every board has its number on the disk: now the server goes.
        QTRY_VERIFY_WITH_TIMEOUT(s->leaseTakes() == 8 || s->process->state() == QProcess::NotRunning, 120000);
        QVERIFY(m_cluster.stop().isEmpty());
        const int recordedBeforeStop = int(readRecords(s->log).size());
        const CliRun run = s->finish();
        QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
        QVERIFY2(recordedBeforeStop < 8, "the gang ended before the server stopped (a very busy machine?)");
        QVERIFY2(run.err.contains(QStringLiteral("records waiting for the line database")) ||
                     run.err.contains(QStringLiteral("1 record waiting for the line database")),
                 qPrintable(describe(run)));
        const QStringList first = s->boardNumbers();
        QCOMPARE(QSet<QString>(first.begin(), first.end()).size(), 8);

        QVERIFY(m_cluster.start().isEmpty());
        QVERIFY(s->startBoards(8, {}));
        s->startWrite();
        const CliRun again = s->finish();
        QVERIFY2(again.exitCode == 0, qPrintable(describe(again)));
        QVERIFY2(!again.err.contains(QStringLiteral("waiting")), qPrintable(describe(again)));
        const QStringList second = s->boardNumbers();
        QSet<QString> all(first.begin(), first.end());
        all.unite(QSet<QString>(second.begin(), second.end()));
        QCOMPARE(all.size(), 16);
        // 16 runs; the outage the station saw is in its log as an event, never as a run.
        int runs = 0;
        int away = 0;
        for (const QJsonObject& line : readRecords(s->log)) {
            const QString event = line.value(QLatin1String("event")).toString();
            QVERIFY2(event.isEmpty() || event == QLatin1String("line database away") ||
                         event == QLatin1String("line database back"),
                     qPrintable(event));
            runs += event.isEmpty();
            away += event == QLatin1String("line database away");
        }
        QCOMPARE(runs, 16);
        QVERIFY(away >= 1);
        const QString runRows = QStringLiteral("body::json->>'event' IS NULL");
        QCOMPARE(
            sql(QStringLiteral("SELECT count(*), count(DISTINCT id) FROM bl4410_records WHERE station = 'midshift' "
                               "AND %1")
                    .arg(runRows)),
            QStringLiteral("16|16"));
        QCOMPARE(sql(QStringLiteral("SELECT count(*) FROM bl4410_records WHERE %1").arg(runRows)).toLongLong(),
                 before + 16);
        QCOMPARE(sql(QStringLiteral("SELECT count(*) FROM bl4410_numbers WHERE job = 'WIDGET' AND state = 'leased' AND "
                                    "station = 'midshift'")),
                 QStringLiteral("0"));
        QCOMPARE(sql(QStringLiteral("SELECT count(*) FROM bl4410_numbers WHERE job = 'WIDGET' AND state = 'programmed' "
                                    "AND station = 'midshift'")),
                 QStringLiteral("16"));
    }
};

QTEST_MAIN(TestLineCli)
#include "tst_linecli.moc"
