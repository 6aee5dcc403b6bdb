// The stores over the line database, against a real PostgreSQL cluster the test makes itself:
// numbers taken by many stations never twice, whatever is killed or goes away; records reaching
// the server once each; every failure named.

#include "core/storeurl.h"
#include "linedb/lineconnection.h"
#include "linedb/linerecordforwarder.h"
#include "linedb/lineserialstore.h"
#include "production/productionjob.h"
#include "production/recordstore.h"

#include "support/postgres.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <set>
#include <vector>

using namespace bl4410;

namespace {

// Checks the serial store and the record forwarder over one PostgreSQL cluster that initTestCase
// creates and gives its tables before the other tests run. Helpers build a job in memory, open a
// store on a journal file and read rows back as text, so a test can compare what a store said with
// what the server holds. The journal path stands for the station: two stores on one path are two
// programs of one station. The program also starts itself as a child that takes numbers, for the
// tests that need real processes. Tests share the cluster, so they keep apart by job name or
// database.
ProductionJob lineJob(const QString& name, const QString& url, SerialNumber first, SerialNumber last, int lease,
                      bool reuse = false)
{
    ProductionJob job;
    // The path need not exist, since these tests hand the job over in memory. It still matters as
    // text: a refusal can quote it, as numberSpacesOnTheLine checks with its own path.
    job.path = QStringLiteral("/nowhere/%1.bl4410job").arg(name);
    job.name = name;
    // The name follows the job, not the store, so two stores of one job carry the same station
    // name here. What makes them two stations in these tests is that they use different journals.
    job.station = QStringLiteral("station-") + name;
    job.serialStore = url;
    job.serialLease = lease;
    SerialSpec spec;
    spec.format = SerialFormat::BigEndian;
    spec.size = 4;
    spec.first = first;
    spec.last = last;
    spec.reuseFailed = reuse;
    // Step and address keep their defaults, which the refusals checked below print as step 1 and
    // 0x00000000. Tests that dereference job.serial rely on it being set here.
    job.serial = spec;
    return job;
}

std::unique_ptr<LineSerialStore> lineStore(const ProductionJob& job, const QString& journal)
{
    // The parsed URL is dereferenced without a check, so the job must carry a store URL that
    // parseStoreUrl takes. The journal is passed apart from the job, which lets one job be opened
    // by several stations.
    return std::make_unique<LineSerialStore>(job, *parseStoreUrl(job.serialStore).url, journal);
}

// Runs the query in the database line and turns a failure into text that starts with FAILED, so a
// QCOMPARE on the result shows the server's message instead of an empty string. Columns are parted
// by a bar and rows by a line break. Tests with a database of their own call psql directly.
QString rowsOf(test::PostgresCluster& cluster, const QString& sql)
{
    QString out;
    const QString failure = cluster.psql(sql, QStringLiteral("line"), &out);
    return failure.isEmpty() ? out : QStringLiteral("FAILED: ") + failure;
}

// The child's side: takes COUNT numbers of job NAME through its own journal, printing each; with
// "die" it settles all but the last and kills itself holding it.
int childMain(const QStringList& args)
{
    // The positions must match the list built in startChild: 2 is the URL, 3 the journal, 4 the
    // count, 5 die or a dash, 6 the job name and 7 the lease size. Position 1 is the switch that
    // main looks for.
    const QString url = args.value(2);
    const QString journal = args.value(3);
    const int count = args.value(4).toInt();
    const bool die = args.value(5) == QLatin1String("die");
    const ProductionJob job = lineJob(args.value(6), url, 1, 100000, args.value(7).toInt());
    auto store = lineStore(job, journal);
    // Failures end the child with different exit codes: 3 when the store does not open, 4 when a
    // number is refused and 5 when settling fails. The parent can thus tell them from a kill,
    // which is no normal exit.
    if (const auto failure = store->open()) {
        QTextStream(stderr) << failure->description << '\n';
        return 3;
    }
    QTextStream out(stdout);
    for (int i = 0; i < count; ++i) {
        const SerialTake take = store->take(QStringLiteral("child"));
        if (!take.number) {
            QTextStream(stderr) << take.refusal << '\n';
            return 4;
        }
        out << serialText(*take.number) << '\n';
        // Flushed before the possible kill below, because SIGKILL lets no buffer be written.
        // Without it the number held at death would be missing from the output the parent
        // compares.
        out.flush();
        // The kill falls between the take and the settle of the last number. With a count of 3,
        // numbers 1 and 2 are settled and 3 is printed but left open, which is the state the next
        // start has to resolve.
        if (die && i == count - 1)
            ::raise(SIGKILL);
        // Settle returns a failure when there is one, so a true value here means trouble. The same
        // reading holds for the negated calls in the tests.
        if (store->settle({take.number, SerialState::Programmed, true, QString()}))
            return 5;
    }
    return 0;
}

} // namespace

// The test slots share one cluster and one directory, so a test that stops the server must start
// it again, and one that changes the environment must put it back. Job names double as number
// spaces and journal names, which keeps the rows of one test out of the counts of another.
class TestLineStores : public QObject {
    Q_OBJECT

    test::PostgresCluster m_cluster;
    // Holds the lease journals and the production log for the whole run. Stores are reopened on
    // the same file within a test, so the directory has to outlive the single test; it is removed
    // with the test object.
    QTemporaryDir m_dir;
    // Set once in initTestCase and used by the tests that work in the database line, the one
    // rowsOf reads. It is empty until then, so nothing may open a store earlier.
    QString m_url;

    // Runs this same program as a station of its own and returns at once, without waiting for the
    // start, so several children can work side by side. The child inherits the environment,
    // including the PGUSER set in initTestCase. The caller waits for it and reads its numbers from
    // standard output.
    QProcess* startChild(const QString& journal, int count, const QString& job, int lease, bool die = false)
    {
        // The test object owns the process as its parent. A caller may still delete it earlier
        // through a smart pointer, since a QObject leaves its parent when it is destroyed.
        auto* process = new QProcess(this);
        // Only standard error is passed through, so a child's refusal shows up in the test's own
        // output. Standard output stays captured, because the numbers are read from it.
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(QCoreApplication::applicationFilePath(),
                       {QStringLiteral("--child-take"), m_url, journal, QString::number(count),
                        die ? QStringLiteral("die") : QStringLiteral("-"), job, QString::number(lease)});
        return process;
    }

    // One name gives one path, so using a name again reopens the same station's journal, and a new
    // name makes a new station.
    QString journal(const QString& name) const { return m_dir.filePath(name + QStringLiteral(".lease")); }

private Q_SLOTS:
    // Prepares the cluster in the order the stores need: user, server, database, tables. A store
    // that opens on a database without tables is refused, as the row without tables in
    // failuresAreNamed shows.
    void initTestCase()
    {
        // Store URLs may not name a user, as the rows in urls_data show, so the user comes from
        // the environment. It is set before the first connection and before any child starts.
        qputenv("PGUSER", "postgres");
        const QString failure = m_cluster.create();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        // psql returns an empty string on success and the error text otherwise, so isEmpty is the
        // check for success here and in the tests below.
        QVERIFY(m_cluster.psql(QStringLiteral("CREATE DATABASE line")).isEmpty());
        m_url = m_cluster.url();
        LineConnection connection(*parseStoreUrl(m_url).url);
        const LineInit init = initLineSchema(connection);
        QVERIFY2(!init.failure, qPrintable(init.failure ? init.failure->description : QString()));
        QCOMPARE(init.after, lineSchemaVersion());
    }

    void urls_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("problem"); // a part of it; empty: taken
        // No port in the text: the parser fills in 5432, the usual PostgreSQL port.
        QTest::newRow("host and database") << "postgresql://line-db/shop"
                                           << "line-db" << 5432 << "";
        QTest::newRow("port") << "postgresql://10.0.0.5:6543/shop"
                              << "10.0.0.5" << 6543 << "";
        // Host and port are left empty and 0 in the refused rows because urls does not look at
        // them there. This row's password is the word that urls looks for in the refusal.
        QTest::newRow("password") << "postgresql://me:secret@db/shop"
                                  << "" << 0 << "password file";
        QTest::newRow("user") << "postgresql://me@db/shop"
                              << "" << 0 << "names a user or password";
        QTest::newRow("no database") << "postgresql://db"
                                     << "" << 0 << "not postgresql://HOST[:PORT]/DB";
        QTest::newRow("query") << "postgresql://db/shop?sslmode=disable"
                               << "" << 0 << "not postgresql://";
        QTest::newRow("other scheme") << "mysql://db/shop"
                                      << "" << 0 << "not postgresql://";
        QTest::newRow("port too high") << "postgresql://db:70000/shop"
                                       << "" << 0 << "1 to 65535";
        QTest::newRow("statement in the name") << "postgresql://db/shop;drop"
                                               << "" << 0 << "not postgresql://";
    }
    // An empty problem means the URL must be taken with the given host and port. Otherwise there
    // must be no URL at all and the refusal must contain the given part, so the wording around it
    // can change without breaking the test.
    void urls()
    {
        QFETCH(QString, text);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, problem);
        const StoreUrlParse parse = parseStoreUrl(text);
        if (problem.isEmpty()) {
            QVERIFY2(parse.url, qPrintable(parse.problem));
            QCOMPARE(parse.url->host, host);
            QCOMPARE(parse.url->port, port);
        } else {
            QVERIFY(!parse.url);
            QVERIFY2(parse.problem.contains(problem), qPrintable(parse.problem));
            // A refusal ends up in messages and logs, so it must not quote the password. Only the
            // password row contains this word; for the other rows the check holds by itself.
            QVERIFY(!parse.problem.contains(QStringLiteral("secret")));
        }
    }

    // Four programs, each a station with its own journal, taking in a tight loop: the table holds
    // every number once, and no two programs printed one number.
    void programsTakingAtOnceNeverShareANumber()
    {
        std::vector<QProcess*> children;
        // All four are started before the first wait, so they compete for the table. Each has its
        // own journal and needs 60 numbers in leases of 5, which is 12 leases a child and 48 in
        // all.
        for (int c = 0; c < 4; ++c)
            children.push_back(startChild(journal(QStringLiteral("tight-%1").arg(c)), 60, QStringLiteral("tight"), 5));
        QSet<QString> all;
        for (QProcess* child : children) {
            QVERIFY(child->waitForFinished(120000));
            QCOMPARE(child->exitCode(), 0);
            const QStringList numbers =
                QString::fromLatin1(child->readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            // Checked per child, so that a station that got too few numbers is not hidden by the
            // total of the others.
            QCOMPARE(numbers.size(), 60);
            for (const QString& number : numbers) {
                QVERIFY2(!all.contains(number), qPrintable(number + QStringLiteral(" handed out twice")));
                all.insert(number);
            }
        }
        // The server's side of the same claim: 4 times 60 is 240 rows, and as many distinct
        // numbers. Comparing only the printed numbers would miss a number that was programmed but
        // not recorded as such.
        QCOMPARE(rowsOf(m_cluster, QStringLiteral("SELECT count(*), count(DISTINCT number) FROM bl4410_numbers WHERE "
                                                  "job = 'tight' AND state = 'programmed'")),
                 QStringLiteral("240|240"));
        // Each used its leases to the last number: nothing stays leased.
        QCOMPARE(rowsOf(m_cluster, QStringLiteral("SELECT count(*) FROM bl4410_numbers WHERE job = 'tight' AND state = "
                                                  "'leased'")),
                 QStringLiteral("0"));
    }

    // A station killed holding a lease: its next start settles the number it held as unknown and
    // reports the ones it had ended; the rest stays in its lease until it is given back.
    void stationKilledHoldingALeaseIsSettledAtItsNextStart()
    {
        const QString path = journal(QStringLiteral("killed"));
        // The lease is 10 and the count 3, so the child dies with 3 in hand and 4 to 10 untouched.
        // The smart pointer deletes the process at the end of the test rather than with the test
        // object.
        std::unique_ptr<QProcess> child(startChild(path, 3, QStringLiteral("killed"), 10, true));
        QVERIFY(child->waitForFinished(60000));
        // A crash exit proves the signal ended the child. A normal exit with code 3, 4 or 5 would
        // mean it failed before it reached the kill.
        QCOMPARE(child->exitStatus(), QProcess::CrashExit);
        QCOMPARE(QString::fromLatin1(child->readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
                 (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
        QCOMPARE(
            rowsOf(m_cluster,
                   QStringLiteral("SELECT count(*) FROM bl4410_numbers WHERE job = 'killed' AND state = 'leased'")),
            QStringLiteral("8")); // 3, held when it died, and 7 never handed out; 1 and 2 reported

        const ProductionJob job = lineJob(QStringLiteral("killed"), m_url, 1, 100000, 10);
        auto again = lineStore(job, path);
        // Opening on the dead child's journal is what settles the open number; no take is needed.
        // The job has the same name, range and lease as the child's, or the store would not be
        // carrying on the same lease.
        QVERIFY(!again->open());
        // Exactly one number was cut off: 3, printed but not settled. The row counts below show it
        // moved from leased to unknown, leaving 8 less 1, or 7, in the lease.
        QCOMPARE(again->cutAtOpen(), SerialNumber(1));
        QCOMPARE(rowsOf(m_cluster, QStringLiteral("SELECT state, count(*) FROM bl4410_numbers WHERE job = 'killed' "
                                                  "GROUP BY state ORDER BY state")),
                 QStringLiteral("leased|7\nprogrammed|2\nunknown|1"));
        const SerialRelease released = again->release();
        QVERIFY2(released.refusal.isEmpty(), qPrintable(released.refusal));
        // Only 4 to 10 go back. Number 3 stays unknown because a board may hold it, so it must not
        // become free.
        QCOMPARE(released.returned, SerialNumber(7));
        QVERIFY(released.serverTold);
        QCOMPARE(rowsOf(m_cluster, QStringLiteral("SELECT state, count(*) FROM bl4410_numbers WHERE job = 'killed' "
                                                  "GROUP BY state ORDER BY state")),
                 QStringLiteral("free|7\nprogrammed|2\nunknown|1"));
        // Another station gets the numbers given back, the smallest first; 3 never again.
        auto other = lineStore(job, journal(QStringLiteral("killed-other")));
        QVERIFY(!other->open());
        const SerialTake take = other->take(QStringLiteral("other"));
        QVERIFY2(take.number && *take.number == 4, qPrintable(take.refusal));
    }

    // A crash between the lease's commit and its journal line: the server holds a lease the
    // journal never got; the next settle gives it back, since nothing here handed it out.
    void leaseTheJournalNeverGotIsGivenBack()
    {
        const ProductionJob job = lineJob(QStringLiteral("orphan"), m_url, 1, 100, 4);
        const QString path = journal(QStringLiteral("orphan"));
        {
            // The inner block destroys the store before the journal is read and before the next
            // one opens on it. Its one take leases 1 to 4, which gives the journal an owner known
            // to the server.
            auto store = lineStore(job, path);
            QVERIFY(!store->open());
            QVERIFY(store->take(QStringLiteral("x")).number);
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // "# bl4410 lease journal OWNER |1 CHECK"
        const QByteArray owner = file.readLine().trimmed().split(' ').value(4);
        // The row is planted by hand with this journal's owner, so it counts as this station's
        // lease. Number 50 lies outside the real lease of 1 to 4, and the lease name is one the
        // journal does not know.
        QVERIFY(m_cluster
                    .psql(QStringLiteral("INSERT INTO bl4410_numbers (job, number, state, owner, lease) VALUES "
                                         "('orphan', 50, 'leased', '%1', 'lost-lease')")
                              .arg(QString::fromLatin1(owner)),
                          QStringLiteral("line"))
                    .isEmpty());
        auto store = lineStore(job, path);
        QVERIFY(!store->open());
        QCOMPARE(
            rowsOf(m_cluster, QStringLiteral("SELECT state FROM bl4410_numbers WHERE job = 'orphan' AND number = 50")),
            QStringLiteral("free"));
    }

    // The server stopped mid-shift: the station goes on with its lease, refuses with a message
    // once the lease is used up, and after the server is back takes the next lease; the ends of
    // the numbers used meanwhile reach the server.
    void serverAwayAndBack()
    {
        // With a lease of 4 from 100, the first take brings 100 to 103. One is used while the
        // server is up and three while it is down, so the fifth take is the first that needs the
        // server again.
        const ProductionJob job = lineJob(QStringLiteral("away"), m_url, 100, 199, 4);
        auto store = lineStore(job, journal(QStringLiteral("away")));
        QVERIFY(!store->open());
        QList<SerialNumber> numbers;
        const SerialTake first = store->take(QStringLiteral("slot 1"));
        QVERIFY2(first.number, qPrintable(first.refusal));
        QVERIFY(!store->settle({first.number, SerialState::Programmed, true, QString()}));
        numbers << *first.number;
        // The lease must be taken before this stop; a store with nothing in its journal could hand
        // out no number at all.
        QVERIFY(m_cluster.stop().isEmpty());
        for (int i = 0; i < 3; ++i) {
            const SerialTake take = store->take(QStringLiteral("slot 1"));
            QVERIFY2(take.number, qPrintable(take.refusal));
            // Settling succeeds without the server. The result has to be kept on the station's
            // side until it can be reported, which the final count of programmed rows checks.
            QVERIFY(!store->settle({take.number, SerialState::Programmed, true, QString()}));
            numbers << *take.number;
        }
        const SerialTake refused = store->take(QStringLiteral("slot 1"));
        QVERIFY(!refused.number);
        // The two flags part a source that cannot be reached from a range with no numbers left. A
        // caller that mixed them up would give up on a job that only has to wait.
        QVERIFY(refused.sourceAway && !refused.usedUp);
        QVERIFY2(refused.refusal.startsWith(QStringLiteral("the line database cannot give serial numbers (")) &&
                     refused.refusal.contains(QStringLiteral("cannot be reached")) &&
                     refused.refusal.contains(QStringLiteral("no number is left in this station's lease")) &&
                     !refused.refusal.contains(QStringLiteral("used up")) &&
                     refused.refusal.contains(QStringLiteral("nothing was sent")),
                 qPrintable(refused.refusal));
        QVERIFY(m_cluster.start().isEmpty());
        // The same store object goes on after the outage, without being opened again. It has an
        // empty lease, so this take must reach the server, and it gets 104, the first number after
        // the old lease.
        const SerialTake back = store->take(QStringLiteral("slot 1"));
        QVERIFY2(back.number, qPrintable(back.refusal));
        numbers << *back.number;
        QCOMPARE(numbers, (QList<SerialNumber>{100, 101, 102, 103, 104}));
        // Four, not five: 100 to 103 are programmed, while 104 has been taken but not settled.
        // Numbers 101 to 103 were settled during the outage, so they count only if their ends were
        // sent afterwards.
        QCOMPARE(rowsOf(m_cluster, QStringLiteral("SELECT count(*) FROM bl4410_numbers WHERE job = 'away' AND state = "
                                                  "'programmed'")),
                 QStringLiteral("4"));
    }

    // One call of a program takes a lease and leaves: the next on the same station (the same
    // journal) goes on with what it left, through an outage of the server, and is refused with the
    // true reason when nothing is left; another station's store is refused at once. Given back,
    // the numbers go to the next station that asks, the smallest first.
    void leaseOutlivesTheProgram()
    {
        const ProductionJob job = lineJob(QStringLiteral("calls"), m_url, 500, 599, 4);
        const QString path = journal(QStringLiteral("calls"));
        // Opens a store, uses one number and destroys the store again, as a single call of a
        // program would. A failed check inside the lambda returns only from the lambda, so the
        // callers look at currentTestFailed after it.
        const auto oneCall = [&](SerialNumber expected) {
            auto store = lineStore(job, path);
            QVERIFY(!store->open());
            const SerialTake take = store->take(QStringLiteral("cli"));
            QVERIFY2(take.number, qPrintable(take.refusal));
            QCOMPARE(*take.number, expected);
            QVERIFY(!store->settle({take.number, SerialState::Programmed, true, QString()}));
        };
        oneCall(500);
        if (QTest::currentTestFailed())
            return;
        // The lease was 500 to 503 and 500 is programmed, so three rows are still leased although
        // no store is open.
        QCOMPARE(rowsOf(m_cluster, QStringLiteral("SELECT count(*) FROM bl4410_numbers WHERE job = 'calls' AND state = "
                                                  "'leased'")),
                 QStringLiteral("3"));
        QVERIFY(m_cluster.stop().isEmpty());
        {
            // Starts the server again when the block ends, also when a failed check returns early;
            // the later tests need the shared cluster running. The block closes before the next
            // lease is asked for.
            const auto restart = qScopeGuard([this] { (void)m_cluster.start(); });
            for (SerialNumber expected : {501, 502, 503}) {
                oneCall(expected);
                if (QTest::currentTestFailed())
                    return;
            }
            // Two different causes with one answer: the first journal has used up its lease, the
            // second has had none. Both stores open without the server and are refused only when
            // they need a number.
            for (const QString& name : {QStringLiteral("calls"), QStringLiteral("calls-dry")}) {
                auto store = lineStore(job, journal(name));
                QVERIFY(!store->open());
                const SerialTake refused = store->take(QStringLiteral("cli"));
                QVERIFY(!refused.number && refused.sourceAway && !refused.usedUp);
                QVERIFY2(refused.refusal.startsWith(QStringLiteral("the line database cannot give serial numbers (")) &&
                             refused.refusal.endsWith(
                                 QStringLiteral("no number is left in this station's lease; nothing was sent")),
                         qPrintable(refused.refusal));
            }
        }
        oneCall(504); // a new lease: 504 to 507, three of them left in hand
        if (QTest::currentTestFailed())
            return;
        {
            auto store = lineStore(job, path);
            QVERIFY(!store->open());
            // A new store object finds 505 to 507 in the journal, so the count in hand does not
            // depend on the program that took the lease.
            QCOMPARE(store->counts().inHand, std::optional<SerialNumber>(3));
            const SerialRelease released = store->release();
            QCOMPARE(released.returned, SerialNumber(3));
            QVERIFY(released.serverTold && released.refusal.isEmpty());
            QCOMPARE(store->counts().inHand, std::optional<SerialNumber>(0));
        }
        // Five programmed numbers, 500 to 504, and three free ones, 505 to 507. No leased row
        // remains, which is what lets the other station below begin at 505.
        QCOMPARE(rowsOf(m_cluster, QStringLiteral("SELECT state, count(*) FROM bl4410_numbers WHERE job = 'calls' "
                                                  "GROUP BY state ORDER BY state")),
                 QStringLiteral("free|3\nprogrammed|5"));
        auto other = lineStore(job, journal(QStringLiteral("calls-dry")));
        QVERIFY(!other->open());
        const SerialTake take = other->take(QStringLiteral("other"));
        QVERIFY2(take.number && *take.number == 505, qPrintable(take.refusal));
    }

    // Another program of the station running the job holds the lease: `job release` gives nothing
    // back and says who holds it.
    void releaseRefusedWhileAnotherProgramHoldsTheLease()
    {
        const ProductionJob job = lineJob(QStringLiteral("held"), m_url, 1, 99, 4);
        const QString path = journal(QStringLiteral("held"));
        auto running = lineStore(job, path);
        QVERIFY(!running->open());
        // Leases 1 to 4 and keeps 1 unsettled, so the running store has both a lease and a number
        // in use while the other one asks for the release.
        QVERIFY(running->take(QStringLiteral("slot 1")).number);
        // A second store object on the same journal stands for another program of the station;
        // the store's own object is never counted as another.
        auto releasing = lineStore(job, path);
        QVERIFY(!releasing->open());
        // Opening beside the running store is allowed; only the release is refused. It returns no
        // numbers, so the running program can go on with its lease.
        const SerialRelease refused = releasing->release();
        QCOMPARE(refused.returned, SerialNumber(0));
        QVERIFY2(refused.refusal.contains(QStringLiteral("has the job open on this station")),
                 qPrintable(refused.refusal));
        // Destroying the first store ends its hold on the job. The same releasing object then
        // succeeds without being opened again, and returns 2, 3 and 4; number 1 had been handed
        // out and does not go back.
        running.reset();
        const SerialRelease released = releasing->release();
        QVERIFY2(released.refusal.isEmpty(), qPrintable(released.refusal));
        QCOMPARE(released.returned, SerialNumber(3));
    }

    // A lease unused for the job's `serial_lease_idle` goes back when a program of the station
    // opens the job and the server answers; a younger one stays.
    void idleLeaseGoesBackAtOpen_data()
    {
        QTest::addColumn<int>("idleSeconds");
        QTest::addColumn<bool>("givenBack");
        // The wait in the test is 1.1 seconds. That is past a limit of 1 second and far below one
        // of 3600, so the two rows differ only in whether the lease counts as idle.
        QTest::newRow("idle past the limit") << 1 << true;
        QTest::newRow("used within the limit") << 3600 << false;
    }
    void idleLeaseGoesBackAtOpen()
    {
        QFETCH(int, idleSeconds);
        QFETCH(bool, givenBack);
        // A job name for each row, because both rows count in the same table and would otherwise
        // also share a journal.
        const QString name = givenBack ? QStringLiteral("idleold") : QStringLiteral("idleyoung");
        ProductionJob job = lineJob(name, m_url, 1, 99, 5);
        job.serialLeaseIdle = std::chrono::seconds(idleSeconds);
        const QString path = journal(name);
        {
            auto store = lineStore(job, path);
            QVERIFY(!store->open());
            const SerialTake take = store->take(QStringLiteral("cli"));
            QVERIFY(take.number);
            QVERIFY(!store->settle({take.number, SerialState::Programmed, true, QString()}));
        }
        // Past the shorter limit, whatever the machine's load; well within the longer one.
        QTest::qWait(1100);
        // Nothing but the opening happens between the wait and the counts, so a lease that went
        // back did so at open. One of five numbers was programmed, which leaves 4 either free or
        // still leased.
        auto store = lineStore(job, path);
        QVERIFY(!store->open());
        QCOMPARE(rowsOf(m_cluster, QStringLiteral("SELECT state, count(*) FROM bl4410_numbers WHERE job = '%1' GROUP "
                                                  "BY state ORDER BY state")
                                       .arg(name)),
                 givenBack ? QStringLiteral("free|4\nprogrammed|1") : QStringLiteral("leased|4\nprogrammed|1"));
        // The journal has to agree with the server: after the lease went back nothing may remain
        // in hand, or the station could use numbers that are free for others.
        QCOMPARE(store->counts().inHand, std::optional<SerialNumber>(givenBack ? 0 : 4));
    }

    // A lease journal put back from an old copy still lists numbers that went to boards since:
    // the server shows them programmed, so they are voided, never handed out a second time.
    void journalFromAnOldCopyNeverGivesANumberTwice()
    {
        const ProductionJob job = lineJob(QStringLiteral("restored"), m_url, 1, 99, 4);
        const QString path = journal(QStringLiteral("restored"));
        const QString copy = path + QStringLiteral(".copy");
        // Gives an empty result both for a refused take and for a failed settle, so comparing it
        // with the expected number covers both steps at once.
        const auto takeAndProgram = [&](LineSerialStore& store) -> std::optional<SerialNumber> {
            const SerialTake take = store.take(QStringLiteral("cli"));
            if (!take.number || store.settle({take.number, SerialState::Programmed, true, QString()}))
                return std::nullopt;
            return take.number;
        };
        {
            auto store = lineStore(job, path);
            QVERIFY(!store->open());
            QCOMPARE(takeAndProgram(*store), std::optional<SerialNumber>(1));
        }
        // Copied while no store is open. At this point 1 is programmed and 2 to 4 are still in the
        // lease, so the copy goes out of date as soon as 2 and 3 are used below.
        QVERIFY(QFile::copy(path, copy));
        {
            auto store = lineStore(job, path);
            QVERIFY(!store->open());
            for (SerialNumber n : {2, 3})
                QCOMPARE(takeAndProgram(*store), std::optional<SerialNumber>(n));
        }
        // QFile::rename does not replace an existing file, so the current journal has to go first.
        // It also has to happen while no store uses the journal.
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::rename(copy, path));
        auto store = lineStore(job, path);
        QVERIFY(!store->open());
        QCOMPARE(store->counts().inHand, std::optional<SerialNumber>(1)); // 4 alone is still this lease's
        QCOMPARE(takeAndProgram(*store), std::optional<SerialNumber>(4));
        // Number 4 was the last of the first lease, so 5 comes from a new one. A restored journal
        // thus does not stop the station from going on.
        QCOMPARE(takeAndProgram(*store), std::optional<SerialNumber>(5));
        QCOMPARE(rowsOf(m_cluster, QStringLiteral("SELECT count(*), count(DISTINCT number) FROM bl4410_numbers WHERE "
                                                  "job = 'restored' AND state = 'programmed'")),
                 QStringLiteral("5|5"));
    }

    // Numbers are unique within a number space: jobs of one space share the line's numbers; a job
    // of another space with the same firmware, address and a meeting range is refused naming both,
    // unless both name their spaces (two products that really reuse numbers).
    void numberSpacesOnTheLine_data()
    {
        QTest::addColumn<QString>("secondSpace"); // empty: the job's name
        QTest::addColumn<bool>("firstNamed");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<SerialNumber>("secondFirst"); // the number the second job takes first
        // Neither job names its space, so each gets its own job name as space. The ranges and the
        // firmware are the same, which makes this the case of a job file copied for a second
        // station. The last value is not used, since the test returns after the refusal.
        QTest::newRow("copies named for each station") << QString() << false << true << SerialNumber(0);
        // In a shared space the first job's lease of 4 holds 5000 to 5003, so the second job
        // starts at 5004. In the next row the spaces are separate and both jobs may start at 5000.
        QTest::newRow("one space for both") << QStringLiteral("s1") << false << false << SerialNumber(5004);
        QTest::newRow("two spaces named on purpose") << QStringLiteral("s2") << true << false << SerialNumber(5000);
    }
    void numberSpacesOnTheLine()
    {
        QFETCH(QString, secondSpace);
        QFETCH(bool, firstNamed);
        QFETCH(bool, refused);
        QFETCH(SerialNumber, secondFirst);
        // A database of each row's own: the rows would meet each other's spaces.
        const QString database = QStringLiteral("spaces%1").arg(QTest::currentDataTag()).remove(QLatin1Char(' '));
        // The name comes from the row's tag with the spaces removed, because it is put into the
        // SQL without quotes. The tag for one space gives spacesonespaceforboth. The journals
        // below carry the same name, so rows do not share stations either.
        QVERIFY(m_cluster.psql(QStringLiteral("CREATE DATABASE %1").arg(database)).isEmpty());
        const QString url = m_cluster.url(database);
        LineConnection connection(*parseStoreUrl(url).url);
        QVERIFY(!initLineSchema(connection).failure);
        ProductionJob first = lineJob(QStringLiteral("s1"), url, 5000, 5999, 4);
        first.firmwareSha256 = QByteArray(64, 'c');
        first.serialSpace = QStringLiteral("s1");
        first.serialSpaceNamed = firstNamed;
        // Copied after the firmware and range are set, so both jobs agree in these and in the
        // address. Only name, path and space differ, which leaves the space as the one thing that
        // decides the outcome.
        ProductionJob second = first;
        second.name = QStringLiteral("s2");
        second.path = QStringLiteral("/nowhere/s2.bl4410job");
        second.serialSpace = secondSpace.isEmpty() ? second.name : secondSpace;
        second.serialSpaceNamed = !secondSpace.isEmpty();
        auto a = lineStore(first, journal(database + QStringLiteral("-a")));
        QVERIFY(!a->open());
        // The first job takes its lease before the second store opens, so the server already holds
        // 5000 to 5003 when the spaces are compared.
        QCOMPARE(a->take(QStringLiteral("x")).number, std::optional<SerialNumber>(5000));
        auto b = lineStore(second, journal(database + QStringLiteral("-b")));
        const std::optional<Failure> failure = b->open();
        QCOMPARE(bool(failure), refused);
        if (refused) {
            // The description has to name both sides: the space and job the line holds, and the
            // job file that was refused with its range. The code tells this refusal from other
            // failures at open.
            QCOMPARE(failure->code, int(LineSpaceOverlap));
            QVERIFY2(failure->description.contains(QStringLiteral("of space s1 (job s1)")) &&
                         failure->description.contains(QStringLiteral("/nowhere/s2.bl4410job takes the numbers 5000 to "
                                                                      "5999 of space s2")),
                     qPrintable(failure->description));
            return;
        }
        QCOMPARE(b->take(QStringLiteral("x")).number, std::optional<SerialNumber>(secondFirst));
    }

    void usedUpRangeIsRefusedNamingIt()
    {
        // Three numbers in leases of 2 do not divide evenly: a leases 7 and 8, and b gets only 9.
        // The test therefore also needs a lease shorter than the job asks for.
        const ProductionJob job = lineJob(QStringLiteral("small"), m_url, 7, 9, 2);
        auto a = lineStore(job, journal(QStringLiteral("small-a")));
        auto b = lineStore(job, journal(QStringLiteral("small-b")));
        QVERIFY(!a->open());
        QVERIFY(!b->open());
        std::set<SerialNumber> seen;
        for (int i = 0; i < 3; ++i) {
            // Turns 0 and 2 go to a and turn 1 to b, so each store holds part of the range. The
            // settle below must pick the same store as the take.
            const SerialTake take = (i % 2 ? b : a)->take(QStringLiteral("x"));
            QVERIFY2(take.number, qPrintable(take.refusal));
            QVERIFY(!seen.count(*take.number));
            seen.insert(*take.number);
            QVERIFY(!(i % 2 ? b : a)->settle({take.number, SerialState::Programmed, true, QString()}));
        }
        for (auto* store : {a.get(), b.get()}) {
            const SerialTake refused = store->take(QStringLiteral("x"));
            QVERIFY(!refused.number);
            // Compared in full, unlike the refusal with the server away: here the range itself is
            // at its end, and the message names its bounds.
            QCOMPARE(refused.refusal, QStringLiteral("the serial numbers 7 to 9 are used up; nothing was sent"));
        }
        QCOMPARE(a->counts().left, SerialNumber(0));
        // Store a settled only two of the numbers itself. A count of 3 shows that these figures
        // cover the whole job and not just one station.
        QCOMPARE(a->counts().programmed, SerialNumber(3));
    }

    // A job of a name the line already holds with another range or serial format is refused when
    // its store opens, naming both; the row keeps every firmware the job has run with.
    void jobOfTheSameNameWithAnotherRangeOrFormat_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("theirs"); // as the refusal names the job file's
        // Each row changes one property and spells out the full text for the job file's side. The
        // line's side stays the same in all rows: 1 to 50, step 1, big endian in 4 bytes at
        // address 0.
        QTest::newRow("another range") << "range"
                                       << "the numbers 1 to 60 step 1, be in 4 bytes at 0x00000000";
        QTest::newRow("another step") << "step"
                                      << "the numbers 1 to 50 step 2, be in 4 bytes at 0x00000000";
        QTest::newRow("another format") << "format"
                                        << "the numbers 1 to 50 step 1, le in 4 bytes at 0x00000000";
        QTest::newRow("another size") << "size"
                                      << "the numbers 1 to 50 step 1, be in 8 bytes at 0x00000000";
        QTest::newRow("another address") << "address"
                                         << "the numbers 1 to 50 step 1, be in 4 bytes at 0x00010000";
    }
    void jobOfTheSameNameWithAnotherRangeOrFormat()
    {
        QFETCH(QString, change);
        QFETCH(QString, theirs);
        // The change is part of the name, so each row gets a job row and journals of its own, and
        // a refusal cannot stem from the row before.
        const QString name = QStringLiteral("twin") + change;
        ProductionJob first = lineJob(name, m_url, 1, 50, 4);
        // A firmware of each row's own: jobs of other spaces with the same firmware and range are refused.
        const auto firmware = [&name](char version) {
            // Hashes the job name together with one letter: the same letter gives the same
            // firmware within a row, and another letter stands for a new version of it.
            return QCryptographicHash::hash(name.toUtf8() + version, QCryptographicHash::Sha256).toHex();
        };
        first.firmwareSha256 = firmware('a');
        {
            auto store = lineStore(first, journal(name + QStringLiteral("-a")));
            QVERIFY(!store->open());
            // A number is taken and settled so that the line really holds the job with its range
            // and format before the other stores compare themselves with it.
            const SerialTake take = store->take(QStringLiteral("x"));
            QVERIFY2(take.number, qPrintable(take.refusal));
            QVERIFY(!store->settle({take.number, SerialState::Programmed, true, QString()}));
        }
        ProductionJob again = first;
        again.firmwareSha256 = firmware('b');
        auto same = lineStore(again, journal(name + QStringLiteral("-b")));
        // A changed firmware alone is no conflict. This store takes no number, so the query that
        // follows shows that opening it was enough to add the second hash after the first.
        QVERIFY(!same->open());
        QCOMPARE(rowsOf(m_cluster, QStringLiteral("SELECT array_to_string(firmware_sha256, ',') FROM bl4410_jobs WHERE "
                                                  "name = '%1'")
                                       .arg(name)),
                 QString::fromLatin1(firmware('a') + ',' + firmware('b')));
        same.reset();

        ProductionJob other = first;
        // A reference into the copied job, so the changes below reach other and leave first as it
        // was. The last branch takes the address row; a new row would need a branch of its own
        // before it.
        SerialSpec& spec = *other.serial;
        if (change == QLatin1String("range"))
            spec.last = 60;
        else if (change == QLatin1String("step"))
            spec.step = 2;
        else if (change == QLatin1String("format"))
            spec.format = SerialFormat::LittleEndian;
        else if (change == QLatin1String("size"))
            spec.size = 8;
        else
            spec.address = 0x10000;
        auto refused = lineStore(other, journal(name + QStringLiteral("-c")));
        const std::optional<Failure> failure = refused->open();
        QVERIFY(failure);
        QCOMPARE(failure->code, int(LineJobDiffers));
        // Both sides are checked: the range and format the line holds, and after it those of the
        // job file. With only one of them an operator could not see which setting differs.
        QVERIFY2(failure->description.contains(QStringLiteral("holds job %1 with the numbers 1 to 50 step 1, be in 4 "
                                                              "bytes at 0x00000000")
                                                   .arg(name)),
                 qPrintable(failure->description));
        QVERIFY2(failure->description.contains(QStringLiteral("has ") + theirs), qPrintable(failure->description));
    }

    // The tables keep a number's state to its words, and have the indexes the reads use.
    void schemaConstrainsAndIndexes()
    {
        QString out;
        // The first insert is valid and gives the second a job to refer to, so what fails is the
        // state word. The constraint's name in the error proves that, rather than some other rule
        // of the table.
        const QString refused =
            m_cluster.psql(QStringLiteral("INSERT INTO bl4410_jobs (name, first, last, step) VALUES ('bad', 1, 2, 1); "
                                          "INSERT INTO bl4410_numbers (job, number, state) VALUES ('bad', 1, 'lost')"),
                           QStringLiteral("line"), &out);
        QVERIFY2(refused.contains(QStringLiteral("bl4410_numbers_state_word")), qPrintable(refused + out));
        // Deleting no row is no error in SQL, so this works whether or not the failed script left
        // the job behind.
        QVERIFY(m_cluster.psql(QStringLiteral("DELETE FROM bl4410_jobs WHERE name = 'bad'"), QStringLiteral("line"))
                    .isEmpty());
        // The query lists only those of the four names that exist, in alphabetical order. A
        // missing index shortens the text and fails the comparison.
        QCOMPARE(
            rowsOf(m_cluster, QStringLiteral("SELECT string_agg(indexname, ',' ORDER BY indexname) FROM pg_indexes "
                                             "WHERE indexname IN ('bl4410_records_received', "
                                             "'bl4410_records_job_time', 'bl4410_records_station', "
                                             "'bl4410_numbers_passed_label')")),
            QStringLiteral("bl4410_numbers_passed_label,bl4410_records_job_time,bl4410_records_received,"
                           "bl4410_records_station"));
    }

    // `reuse` hands a failed number no board holds out again from the station's own lease; `burn`
    // never does; the server learns it only when its end is final.
    void failedNumbersByPolicy_data()
    {
        QTest::addColumn<bool>("reuse");
        QTest::addColumn<bool>("boardMayHold");
        QTest::addColumn<bool>("handedOutAgain");
        QTest::newRow("reuse, failed before any line with it") << true << false << true;
        QTest::newRow("reuse, failed after a line with it") << true << true << false;
        QTest::newRow("burn, failed before any line with it") << false << false << false;
    }
    void failedNumbersByPolicy()
    {
        QFETCH(bool, reuse);
        QFETCH(bool, boardMayHold);
        QFETCH(bool, handedOutAgain);
        // Reduces the tag to small letters, so that it fits a job name, a file name and the quoted
        // SQL below. The rows stay distinct because their words differ.
        const QString name =
            QStringLiteral("policy%1").arg(QTest::currentDataTag()).remove(QRegularExpression("[^a-z]"));
        // The range 10 to 20 has 11 numbers and the lease asks for 16, so one lease covers the
        // range. The second take can then be answered from the station's own lease.
        const ProductionJob job = lineJob(name, m_url, 10, 20, 16, reuse);
        auto store = lineStore(job, journal(name));
        QVERIFY(!store->open());
        const SerialTake first = store->take(QStringLiteral("slot 1"));
        QVERIFY(first.number && *first.number == 10);
        // The third value says whether a board may hold the number. Together with the job's reuse
        // setting it decides the next take: 10 again when reuse is on and the value is false,
        // otherwise another number.
        QVERIFY(!store->settle({first.number, SerialState::Failed, boardMayHold, QString()}));
        const SerialTake second = store->take(QStringLiteral("slot 2"));
        QVERIFY(second.number);
        QCOMPARE(*second.number == 10, handedOutAgain);
        QCOMPARE(second.reused, handedOutAgain);
        QVERIFY(!store->settle({second.number, SerialState::Programmed, true, QString()}));
        store.reset();
        // Where 10 was handed out again, the second settle made it programmed, and that last end
        // is the one the server must show. In the other rows the second take was a different
        // number, so 10 stays failed.
        QCOMPARE(rowsOf(m_cluster,
                        QStringLiteral("SELECT state FROM bl4410_numbers WHERE job = '%1' AND number = 10").arg(name)),
                 handedOutAgain ? QStringLiteral("programmed") : QStringLiteral("failed"));
    }

    // Records reach the server once each, oldest first; with the server away they wait in the log
    // (counted), and a new forwarder (a program started after a kill) sends them; a cursor that
    // fell behind (a kill between the commit and the cursor) sends none twice.
    void recordsReachTheServerOnce()
    {
        const QString log = m_dir.filePath(QStringLiteral("production.log"));
        // Adds one line in the form of a record: n of 4 gives the id rec-4 and a start at second
        // 04. The ids and times rise together up to 9, which the final query needs for its order
        // by time; from 10 on the seconds would start over.
        const auto appendRecord = [&](int n) {
            QFile file(log);
            QVERIFY(file.open(QIODevice::Append));
            file.write(QStringLiteral("{\"id\":\"rec-%1\",\"station\":\"st-a\",\"start\":\"2026-12-17T10:00:0%2Z\"}\n")
                           .arg(n)
                           .arg(n % 10)
                           .toUtf8());
        };
        for (int n = 1; n <= 3; ++n)
            appendRecord(n);
        {
            LineRecordForwarder forwarder(log, *parseStoreUrl(m_url).url, m_url);
            QVERIFY(!forwarder.forward());
            QCOMPARE(forwarder.waiting(), 0);
            QVERIFY(m_cluster.stop().isEmpty());
            appendRecord(4);
            appendRecord(5);
            // Fails because the server is down, yet nothing is lost: records 4 and 5 stay in the
            // log and are counted as waiting. Records 1 to 3 were sent before and are not counted.
            const auto failure = forwarder.forward();
            QVERIFY(failure);
            QCOMPARE(forwarder.waiting(), 2);
            QCOMPARE(recordsWaitingText(forwarder.waiting()),
                     QStringLiteral("2 records waiting for the line database"));
        }
        QVERIFY(m_cluster.start().isEmpty());
        // A new object knows only the log and the cursor file, as a program started later would.
        // It has to find the two unsent records from these.
        LineRecordForwarder next(log, *parseStoreUrl(m_url).url, m_url);
        QVERIFY(!next.forward());
        QCOMPARE(next.waiting(), 0);
        QFile cursor(LineRecordForwarder::cursorPath(log));
        // Opening with Truncate and closing leaves an empty cursor, as if nothing had been sent.
        // The next forward meets all five records again.
        QVERIFY(cursor.open(QIODevice::WriteOnly | QIODevice::Truncate));
        cursor.close();
        QVERIFY(!next.forward());
        // The ids are joined without DISTINCT, so a record stored twice would appear twice in the
        // text. The order by time also shows that the start times were kept.
        QCOMPARE(rowsOf(m_cluster, QStringLiteral("SELECT string_agg(id, ',' ORDER BY time) FROM bl4410_records WHERE "
                                                  "station = 'st-a'")),
                 QStringLiteral("rec-1,rec-2,rec-3,rec-4,rec-5"));
    }

    void failuresAreNamed_data()
    {
        QTest::addColumn<QString>("database");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QString>("message");
        QTest::newRow("wrong password") << "line" << QByteArray("wrong") << "refused the password";
        QTest::newRow("missing database")
            << "nosuchdb" << QByteArray("right") << "the database nosuchdb does not exist";
        // Here the user and password are right and the database exists, but line init has not run.
        // The message has to name the command that helps.
        QTest::newRow("no tables") << "empty" << QByteArray("right") << "has no bl4410 tables; bl4410-cli line init";
    }
    void failuresAreNamed()
    {
        QFETCH(QString, database);
        QFETCH(QByteArray, password);
        QFETCH(QString, message);
        // A cluster of its own, because requirePasswords changes how this server lets users in. On
        // the shared one it would affect the tests that connect without a password.
        test::PostgresCluster cluster;
        QVERIFY2(cluster.create().isEmpty(), "cluster");
        QVERIFY(cluster.psql(QStringLiteral("CREATE DATABASE line")).isEmpty());
        QVERIFY(cluster.psql(QStringLiteral("CREATE DATABASE empty")).isEmpty());
        QVERIFY(cluster.psql(QStringLiteral("CREATE ROLE shop LOGIN PASSWORD 'right'")).isEmpty());
        // The role needs rights on the schema of line, and only there. The database empty is just
        // opened, and nosuchdb is not created.
        QVERIFY(cluster.psql(QStringLiteral("GRANT ALL ON SCHEMA public TO shop"), QStringLiteral("line")).isEmpty());
        QVERIFY(cluster.requirePasswords().isEmpty());
        QTemporaryDir dir;
        const QString passfile = dir.filePath(QStringLiteral("pgpass"));
        QFile pass(passfile);
        QVERIFY(pass.open(QIODevice::WriteOnly));
        // One line of a PostgreSQL password file: host, port, database, user and password, parted
        // by colons, with the star standing for any database. The URL cannot carry a password, so
        // this is the way it gets in.
        pass.write("127.0.0.1:" + QByteArray::number(cluster.port()) + ":*:shop:" + password + '\n');
        pass.close();
        // On Unix, libpq ignores a password file that the group or others can read, and the row
        // with a wrong password would then fail with another message.
        pass.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        qputenv("PGPASSFILE", passfile.toLocal8Bit());
        qputenv("PGUSER", "shop");
        LineConnection connection(*parseStoreUrl(cluster.url(database)).url);
        LineInit init;
        // Skipped for the database empty, where it would succeed and create the tables whose
        // absence the store must report. For the other two rows both line init and the store have
        // to fail with the same message.
        if (database != QLatin1String("empty"))
            init = initLineSchema(connection);
        const ProductionJob job = lineJob(QStringLiteral("named"), cluster.url(database), 1, 10, 4);
        auto store = lineStore(job, dir.filePath(QStringLiteral("named.lease")));
        const std::optional<Failure> failure = store->open();
        // Put back before the first check that can return early. Otherwise a failure here would
        // leave later tests with the wrong user and a password file that is removed with its
        // directory.
        qputenv("PGUSER", "postgres");
        qunsetenv("PGPASSFILE");
        QVERIFY(failure);
        QVERIFY2(failure->description.contains(message), qPrintable(failure->description));
        if (database != QLatin1String("empty"))
            QVERIFY2(init.failure && init.failure->description.contains(message), "line init names it too");
    }

    // Tables made by an older program's line init are upgraded in place: what they hold stays,
    // and a store refuses them until then, naming the command.
    void olderTablesUpgradedInPlace()
    {
        QVERIFY(m_cluster.psql(QStringLiteral("CREATE DATABASE old")).isEmpty());
        const QString url = m_cluster.url(QStringLiteral("old"));
        LineConnection connection(*parseStoreUrl(url).url);
        // The second argument stops the schema at version 1, which gives tables as an older
        // program would have left them.
        QCOMPARE(initLineSchema(connection, 1).after, 1);
        QVERIFY(m_cluster
                    .psql(QStringLiteral("INSERT INTO bl4410_records (id, body) VALUES ('kept', '{}')"),
                          QStringLiteral("old"))
                    .isEmpty());
        // Opened before the upgrade, so the refusal comes from the version check. The message
        // names the version found and the command to run.
        auto store = lineStore(lineJob(QStringLiteral("old"), url, 1, 10, 4), journal(QStringLiteral("old")));
        const std::optional<Failure> refused = store->open();
        QVERIFY(refused);
        QVERIFY2(refused->description.contains(QStringLiteral("of version 1, older than this program's")) &&
                     refused->description.contains(QStringLiteral("line init")),
                 qPrintable(refused->description));
        const LineInit init = initLineSchema(connection);
        QVERIFY(!init.failure);
        QCOMPARE(init.before, 1);
        QCOMPARE(init.after, lineSchemaVersion());
        QVERIFY(!checkLineSchema(connection));
        QString out;
        // The old row had no received time given to it. The t for true shows that the row survived
        // the upgrade and has a value in that column afterwards.
        QVERIFY(m_cluster
                    .psql(QStringLiteral("SELECT id, received IS NOT NULL FROM bl4410_records"), QStringLiteral("old"),
                          &out)
                    .isEmpty());
        QCOMPARE(out, QStringLiteral("kept|t"));
        // Running it again on current tables changes nothing: the version before equals the one
        // after, so line init may be repeated.
        const LineInit again = initLineSchema(connection);
        QCOMPARE(again.before, again.after);
    }

    // A job's row made by tables of version 2 has no format: the next lease fills it in, and from
    // then on a job of another format is refused.
    void jobRowOfOlderTablesGetsItsFormat()
    {
        QVERIFY(m_cluster.psql(QStringLiteral("CREATE DATABASE two")).isEmpty());
        const QString url = m_cluster.url(QStringLiteral("two"));
        LineConnection connection(*parseStoreUrl(url).url);
        QCOMPARE(initLineSchema(connection, 2).after, 2);
        // Name, range and step match the job made below, so only the format is absent. A different
        // range would be refused before the format could be filled in.
        QVERIFY(m_cluster
                    .psql(QStringLiteral("INSERT INTO bl4410_jobs (name, first, last, step) VALUES ('two', 1, 10, 1)"),
                          QStringLiteral("two"))
                    .isEmpty());
        const LineInit init = initLineSchema(connection);
        QVERIFY2(!init.failure, qPrintable(init.failure ? init.failure->description : QString()));
        QCOMPARE(init.before, 2);
        const ProductionJob job = lineJob(QStringLiteral("two"), url, 1, 10, 4);
        {
            auto store = lineStore(job, journal(QStringLiteral("two-a")));
            QVERIFY(!store->open());
            // The take is needed, as the missing format is written with the lease. Since the row
            // is empty there, the open before it must accept the job.
            QVERIFY(store->take(QStringLiteral("x")).number);
        }
        QString out;
        QVERIFY(m_cluster
                    .psql(QStringLiteral("SELECT serial_format, serial_size, serial_address FROM bl4410_jobs"),
                          QStringLiteral("two"), &out)
                    .isEmpty());
        // Big endian, 4 bytes and address 0 are the values of lineJob, so the row took over the
        // format of the first job that leased from it.
        QCOMPARE(out, QStringLiteral("be|4|0"));
        ProductionJob other = job;
        // Only the format of the copy changes. The refusal with LineJobDiffers shows that the
        // filled in values now bind the job just as those of a new row do.
        other.serial->format = SerialFormat::Ascii;
        auto refused = lineStore(other, journal(QStringLiteral("two-b")));
        const std::optional<Failure> failure = refused->open();
        QVERIFY(failure && failure->code == LineJobDiffers);
    }
};

// Written by hand instead of with a QTest macro because the program has two roles: the test itself
// and the child it starts through startChild.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Decided before qExec, which would not know this switch. With no arguments value(1) is an
    // empty string, so a plain start runs the tests. The application object must exist first, as
    // arguments and applicationFilePath depend on it.
    if (app.arguments().value(1) == QLatin1String("--child-take"))
        return childMain(app.arguments());
    TestLineStores test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_linestores.moc"
