// The serial store's contract: whoever takes at once, threads of one program or several programs,
// and whatever happens between a take and its settle, no number is handed out twice. The table of
// stores holds the local file; built as tst_serialstore_line it holds the line database's store
// too, against a PostgreSQL cluster the test makes itself.

#include "production/localserialstore.h"
#ifdef BL4410_LINE_STORE
#include "core/storeurl.h"
#include "linedb/lineserialstore.h"
#include "support/postgres.h"

#include <QCryptographicHash>
#endif

#include <QCoreApplication>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <functional>
#include <memory>
#include <set>
#include <vector>

using namespace bl4410;

namespace {

// Both ends belong to the range: 7 to 9 is three numbers, and 10 to 20 with a step of 5 is 10, 15
// and 20. The 4 bytes have room for every range used in these tests.
SerialSpec range(SerialNumber first, SerialNumber last, bool reuse = false, SerialNumber step = 1)
{
    SerialSpec spec;
    spec.format = SerialFormat::BigEndian;
    spec.size = 4;
    spec.first = first;
    spec.last = last;
    spec.step = step;
    spec.reuseFailed = reuse;
    return spec;
}

using StoreFactory = std::function<std::unique_ptr<SerialStore>(const QString& where, const SerialSpec& spec)>;

// The file name is fixed within the folder, so two stores made for the same folder work on the
// same file. The tests use this to play a second program.
std::unique_ptr<SerialStore> localStore(const QString& where, const SerialSpec& spec)
{
    return std::make_unique<LocalSerialStore>(where + QStringLiteral("/job.serials"), spec);
}

#ifdef BL4410_LINE_STORE
// Filled by initTestCase once the cluster is up. lineStore opens the parsed address without a
// check, so it must not be called before that.
QString g_lineUrl;

// One job per folder, so the rows of a case never meet; the journal beside it.
std::unique_ptr<SerialStore> lineStore(const QString& where, const SerialSpec& spec)
{
    // The name comes from a hash of the folder, so a second store for the same folder gets the
    // same job and sees the first one's numbers. Twelve hex digits, 48 bits, are plenty to keep
    // the few temporary folders of a run apart.
    ProductionJob job;
    job.path = where + QStringLiteral("/job.bl4410job");
    job.name =
        QStringLiteral("contract-") +
        QString::fromLatin1(QCryptographicHash::hash(where.toUtf8(), QCryptographicHash::Sha256).toHex().left(12));
    job.station = QStringLiteral("contract");
    job.serialStore = g_lineUrl;
    job.serial = spec;
    return std::make_unique<LineSerialStore>(job, *parseStoreUrl(g_lineUrl).url, where + QStringLiteral("/job.lease"));
}
#endif

// The child's side of the process cases: takes COUNT numbers and prints each; with "die", kills
// itself after its first take, before any settle.
int childMain(const QStringList& args)
{
    // The places are those startChild fills: 1 is --child-take, 2 the folder, 3 the count, 4 the
    // mode, 5 the policy. The exit codes tell the parent what failed: 3 open, 4 take, 5 settle, 6
    // the label claim.
    const QString where = args.value(2);
    const int count = args.value(3).toInt();
    const bool die = args.value(4) == QLatin1String("die");
    // The same range as in the parent's stores for the killed-program cases, so parent and child
    // agree on which numbers belong to the job.
    const SerialSpec spec = range(1, 100000, args.value(5) == QLatin1String("reuse"));
    LocalSerialStore store(where + QStringLiteral("/job.serials"), spec);
    if (store.open())
        return 3;
    QTextStream out(stdout);
    if (args.value(4) == QLatin1String("claim-die")) {
        // A label noted in flight by a program that is then killed.
        if (!store.claimLabel(QStringLiteral("SN-9"), QStringLiteral("child"), QStringLiteral("slot 9")).claimed())
            return 6;
        ::raise(SIGKILL);
    }
    for (int i = 0; i < count; ++i) {
        const SerialTake take = store.take(QStringLiteral("child"));
        if (!take.number)
            return 4;
        out << serialText(*take.number) << '\n';
        // SIGKILL leaves no chance to write out a buffer. Without the flush the number would be
        // lost with the process, and the parent could not tell which one had been taken.
        out.flush();
        if (die)
            ::raise(SIGKILL);
        // open and settle give something back only on failure, so a true value here is an error.
        if (store.settle({take.number, SerialState::Programmed, true, QString()}))
            return 5;
    }
    return 0;
}

} // namespace

class TestSerialStore : public QObject {
    Q_OBJECT

private:
    // Starts this same executable again; main sends it to childMain. start does not wait for the
    // child to run, so several calls give children working side by side. The caller owns the
    // process returned. The mode "-" stands for none and keeps the policy in its place.
    static QProcess* startChild(const QString& where, int count, const QString& mode = QStringLiteral("-"),
                                const QString& policy = QStringLiteral("burn"))
    {
        auto* process = new QProcess;
        process->start(QCoreApplication::applicationFilePath(),
                       {QStringLiteral("--child-take"), where, QString::number(count), mode, policy});
        return process;
    }

#ifdef BL4410_LINE_STORE
    // A member of the test object, so the server is there for all cases; g_lineUrl holds its
    // address.
    test::PostgresCluster m_cluster;
#endif

private Q_SLOTS:
#ifdef BL4410_LINE_STORE
    // QTest runs this before the first case. The order matters: the cluster must run before the
    // database can be created, and the schema must be there before a LineSerialStore is opened by
    // any case.
    void initTestCase()
    {
        qputenv("PGUSER", "postgres");
        const QString failure = m_cluster.create();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QVERIFY(m_cluster.psql(QStringLiteral("CREATE DATABASE line")).isEmpty());
        g_lineUrl = m_cluster.url();
        LineConnection connection(*parseStoreUrl(g_lineUrl).url);
        QVERIFY(!initLineSchema(connection).failure);
    }
#endif

    // Shared by the cases that must hold for each store; they call it from their own _data
    // function. QTest does not run a slot ending in _data as a test, so it does nothing by itself.
    void stores_data()
    {
        QTest::addColumn<StoreFactory>("factory");
        QTest::newRow("local file") << StoreFactory(localStore);
#ifdef BL4410_LINE_STORE
        QTest::newRow("line database") << StoreFactory(lineStore);
#endif
    }

    void threadsTakingAtOnceNeverShareANumber_data()
    {
        stores_data();
    }
    void threadsTakingAtOnceNeverShareANumber()
    {
        QFETCH(StoreFactory, factory);
        QTemporaryDir dir;
        // 8 threads with 40 numbers each use up the range exactly: 1000 to 1319. One number lost
        // or skipped would leave some thread short.
        const SerialSpec spec = range(1000, 1000 + 8 * 40 - 1);
        // Half the threads share one store object, half have their own (their own descriptor).
        std::shared_ptr<SerialStore> shared = factory(dir.path(), spec);
        QVERIFY(!shared->open());
        std::vector<std::unique_ptr<QThread>> threads;
        // Sized before the threads start and not changed after, so each thread writes to its own
        // list without a lock.
        std::vector<QList<SerialNumber>> taken(8);
        for (int t = 0; t < 8; ++t) {
            // t is captured by value because the loop goes on changing it while the threads run.
            // The rest is captured by reference and must outlive them, which is why they are
            // waited for below.
            threads.emplace_back(QThread::create([&, t] {
                std::shared_ptr<SerialStore> store = shared;
                if (t % 2) {
                    store = factory(dir.path(), spec);
                    // A thread that fails just stops. Its list is then shorter than 40, and the
                    // test's own thread reports that below.
                    if (store->open())
                        return;
                }
                for (int i = 0; i < 40; ++i) {
                    const SerialTake take = store->take(QStringLiteral("thread %1").arg(t));
                    if (!take.number)
                        return;
                    taken[t] << *take.number;
                    (void)store->settle({take.number, SerialState::Programmed, true, QString()});
                }
            }));
            threads.back()->start();
        }
        for (auto& thread : threads)
            QVERIFY(thread->wait(60000));
        // The lists hold 320 numbers together, so a set of 320 means no number came twice. With
        // 1000 as the lowest and 1319 as the highest, there is no room for a gap either.
        std::set<SerialNumber> all;
        for (const auto& numbers : taken) {
            QCOMPARE(numbers.size(), 40);
            all.insert(numbers.begin(), numbers.end());
        }
        QCOMPARE(all.size(), size_t(320));
        QVERIFY(*all.begin() == 1000 && *all.rbegin() == 1319); // consecutive: none skipped
        const SerialTake after = shared->take(QStringLiteral("after"));
        QVERIFY(!after.number);
        QVERIFY2(after.refusal.contains(QStringLiteral("1000 to 1319")), qPrintable(after.refusal));
        QCOMPARE(shared->counts().programmed, SerialNumber(320));
    }

    void programsTakingAtOnceNeverShareANumber()
    {
        QTemporaryDir dir;
        std::vector<std::unique_ptr<QProcess>> children;
        // All children are started before the first is waited for; starting and waiting in turn
        // would let them run one after another. No store is opened here beforehand, so they also
        // meet at the first opening of the folder's file.
        for (int c = 0; c < 8; ++c)
            children.emplace_back(startChild(dir.path(), 25));
        QSet<QString> all;
        for (auto& child : children) {
            QVERIFY(child->waitForFinished(60000));
            QCOMPARE(child->exitCode(), 0);
            const QStringList numbers =
                QString::fromLatin1(child->readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            QCOMPARE(numbers.size(), 25);
            for (const QString& number : numbers) {
                QVERIFY2(!all.contains(number), qPrintable(QStringLiteral("%1 handed out twice").arg(number)));
                all.insert(number);
            }
        }
        QCOMPARE(all.size(), 200);
        // 200 different numbers that include each of 1 to 200 leave no gap, so taking at once
        // skips none.
        for (int n = 1; n <= 200; ++n)
            QVERIFY(all.contains(QString::number(n)));
    }

    // A program killed between its take and its settle leaves the number taken: the next start
    // counts it, and no policy hands it out again.
    void numberOfAKilledProgramIsNeverHandedOutAgain_data()
    {
        // An empty policy stands for burn and is turned into that word for the child. For the
        // store opened afterwards it means reuseFailed is false, so both sides run under the same
        // policy.
        QTest::addColumn<QString>("policy");
        QTest::newRow("burn") << QString();
        QTest::newRow("reuse") << QStringLiteral("reuse");
    }
    void numberOfAKilledProgramIsNeverHandedOutAgain()
    {
        QFETCH(QString, policy);
        QTemporaryDir dir;
        std::unique_ptr<QProcess> child(
            startChild(dir.path(), 1, QStringLiteral("die"), policy.isEmpty() ? QStringLiteral("burn") : policy));
        QVERIFY(child->waitForFinished(60000));
        // A process ended by a signal is reported as CrashExit. This makes sure that the child
        // died at its kill and did not run on to the settle.
        QCOMPARE(child->exitStatus(), QProcess::CrashExit);
        const QString killed = QString::fromLatin1(child->readAllStandardOutput()).trimmed();
        QCOMPARE(killed, QStringLiteral("1"));

        LocalSerialStore store(dir.filePath(QStringLiteral("job.serials")), range(1, 100000, !policy.isEmpty()));
        QVERIFY(!store.open());
        // The one cut number is found on opening and counts as burnt too, under reuse as well: the
        // store cannot know how far the board got. The next take therefore gives 2.
        QCOMPARE(store.cutAtOpen(), SerialNumber(1));
        QVERIFY(cutNumbersText(store.cutAtOpen()).contains(QStringLiteral("never handed out again")));
        QCOMPARE(store.counts().cut, SerialNumber(1));
        QCOMPARE(store.counts().burnt, SerialNumber(1));
        const QList<SerialEntry> entries = store.entries();
        QCOMPARE(entries.size(), 1);
        QVERIFY(entries.first().cut);
        const SerialTake next = store.take(QStringLiteral("next"));
        QVERIFY(next.number && *next.number == 2);
    }

    void failedNumbersByPolicy_data()
    {
        QTest::addColumn<StoreFactory>("factory");
        QTest::addColumn<bool>("reuse");
        // The state travels as an int and is cast back to SerialState in the test.
        QTest::addColumn<int>("state"); // SerialState
        QTest::addColumn<bool>("boardMayHold");
        QTest::addColumn<bool>("handedOutAgain");
        std::vector<std::pair<const char*, StoreFactory>> stores{{"", StoreFactory(localStore)}};
#ifdef BL4410_LINE_STORE
        stores.emplace_back("line database: ", StoreFactory(lineStore));
#endif
        for (const auto& [prefix, local] : stores) {
            // prefix is copied under its own name because C++17 does not let a lambda capture a
            // structured binding directly. It also keeps the row names of the two stores apart.
            const auto row = [prefix = QString::fromLatin1(prefix)](const char* name) -> QTestData& {
                return QTest::newRow(qPrintable(prefix + QLatin1String(name)));
            };
            // The only row that gets its number back: it needs the reuse policy, a failed run and
            // a board that cannot hold the number. The other rows each break at least one of
            // these.
            row("reuse, failed before any line with it") << local << true << int(SerialState::Failed) << false << true;
            row("reuse, failed after a line with it") << local << true << int(SerialState::Failed) << true << false;
            row("reuse, unknown") << local << true << int(SerialState::Unknown) << false << false;
            row("burn, failed before any line with it") << local << false << int(SerialState::Failed) << false << false;
            row("burn, unknown") << local << false << int(SerialState::Unknown) << true << false;
            row("reuse, programmed") << local << true << int(SerialState::Programmed) << true << false;
        }
    }
    void failedNumbersByPolicy()
    {
        QFETCH(StoreFactory, factory);
        QFETCH(bool, reuse);
        QFETCH(int, state);
        QFETCH(bool, boardMayHold);
        QFETCH(bool, handedOutAgain);
        QTemporaryDir dir;
        // Three numbers, 10, 15 and 20, are just enough for the three takes. If 10 comes back the
        // order is 10, 10, 15; if not, it is 10, 15, 20.
        const SerialSpec spec = range(10, 20, reuse, 5);
        std::unique_ptr<SerialStore> store = factory(dir.path(), spec);
        QVERIFY(!store->open());
        const SerialTake first = store->take(QStringLiteral("slot 1"));
        QVERIFY(first.number && *first.number == 10);
        QVERIFY(!store->settle({first.number, SerialState(state), boardMayHold, QString()}));
        // Another program sees the same.
        std::unique_ptr<SerialStore> other = factory(dir.path(), spec);
        QVERIFY(!other->open());
        const SerialTake second = other->take(QStringLiteral("slot 2"));
        QVERIFY(second.number);
        QCOMPARE(*second.number == 10, handedOutAgain);
        QCOMPARE(second.reused, handedOutAgain);
        if (!handedOutAgain)
            QVERIFY(*second.number == 15);
        // The number handed out again is taken now, and not offered a third time.
        const SerialTake third = store->take(QStringLiteral("slot 3"));
        QVERIFY(third.number && *third.number == (handedOutAgain ? 15 : 20));
    }

    void usedUpRangeIsRefusedNamingIt()
    {
        QTemporaryDir dir;
        LocalSerialStore store(dir.filePath(QStringLiteral("job.serials")), range(7, 9));
        QVERIFY(!store.open());
        for (int n = 7; n <= 9; ++n) {
            const SerialTake take = store.take(QStringLiteral("x"));
            QVERIFY(take.number && *take.number == SerialNumber(n));
            // left goes down at the take, without waiting for a settle: 2 after number 7, 1 after
            // 8 and 0 after 9.
            QCOMPARE(store.counts().left, SerialNumber(9 - n));
        }
        const SerialTake refused = store.take(QStringLiteral("x"));
        QVERIFY(!refused.number);
        QCOMPARE(refused.refusal, QStringLiteral("the serial numbers 7 to 9 are used up; nothing was sent"));
        QVERIFY(!store.nextNumber());
    }

    // A job whose range grows keeps every number already handed out.
    void widenedRangeNeverRepeatsANumber()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("job.serials"));
        {
            LocalSerialStore store(path, range(1, 3));
            QVERIFY(!store.open());
            // None of the three is settled, so they are still only taken when the wider store
            // opens the file. Even so the next number is 4, the first one of the new part.
            for (int i = 0; i < 3; ++i)
                QVERIFY(store.take(QStringLiteral("x")).number);
        }
        LocalSerialStore wider(path, range(1, 6));
        QVERIFY(!wider.open());
        const SerialTake take = wider.take(QStringLiteral("x"));
        QVERIFY(take.number && *take.number == 4);
    }

    // One label, one board: a label noted in flight by one store object (a slot, a program) is
    // refused to another until it lands; the number a passed label was programmed with is kept.
    void labelInFlightUntilItLands_data()
    {
        stores_data();
    }
    void labelInFlightUntilItLands()
    {
        QFETCH(StoreFactory, factory);
        QTemporaryDir dir;
        const SerialSpec spec = range(1, 100);
        const std::unique_ptr<SerialStore> first = factory(dir.path(), spec);
        const std::unique_ptr<SerialStore> second = factory(dir.path(), spec);
        QVERIFY(!first->open());
        QVERIFY(!second->open());
        // The space and the slash check that a label is kept as it is, whatever the store writes
        // it to. SN 1/3 below differs in its last character alone and must not count as in flight.
        const QString label = QStringLiteral("SN 1/2");
        QVERIFY(first->claimLabel(label, QStringLiteral("gang"), QStringLiteral("slot 1")).claimed());
        const LabelClaim refused = second->claimLabel(label, QStringLiteral("cli"), QStringLiteral("port p"));
        QVERIFY(refused.heldBy);
        QCOMPARE(refused.heldBy->place, QStringLiteral("slot 1"));
        QCOMPARE(refused.heldBy->program, QStringLiteral("gang"));
        // Both stores live in this one process, so the holder's pid is our own. A claim therefore
        // belongs to the store object and not to the process, or two slots of one program could
        // take the same label.
        QCOMPARE(refused.heldBy->pid, QCoreApplication::applicationPid());
        QVERIFY(second->labelFlight(label));
        QVERIFY(!second->labelFlight(QStringLiteral("SN 1/3")));

        const SerialTake take = first->take(QStringLiteral("slot 1"));
        QVERIFY(take.number);
        // Settled before the label lands, so there is no moment in which another store finds the
        // label neither in flight nor with its number.
        QVERIFY(!first->settle({take.number, SerialState::Programmed, true, label}));
        first->landLabel(label);
        QVERIFY(!second->labelFlight(label));
        QCOMPARE(second->labelNumber(label), take.number);
        // A passed label can be claimed again: claimLabel guards only against two at once. Whether
        // it passed before is asked separately, with labelPassed.
        QVERIFY(second->claimLabel(label, QStringLiteral("cli"), QStringLiteral("port p")).claimed());
        second->landLabel(label);
    }

    // A program killed with a label in flight holds it no more.
    void labelOfAKilledProgramIsFree()
    {
        QTemporaryDir dir;
        // The count of 0 does not matter, as this mode claims its label and kills itself before
        // the loop that takes numbers.
        const std::unique_ptr<QProcess> child(startChild(dir.path(), 0, QStringLiteral("claim-die")));
        QVERIFY(child->waitForFinished(30000));
        QCOMPARE(child->exitStatus(), QProcess::CrashExit);
        LocalSerialStore store(dir.filePath(QStringLiteral("job.serials")), range(1, 100));
        QVERIFY(!store.open());
        QVERIFY(!store.labelFlight(QStringLiteral("SN-9")));
        QVERIFY(store.claimLabel(QStringLiteral("SN-9"), QStringLiteral("test"), QStringLiteral("slot 1")).claimed());
    }

    void passedLabelsAreRememberedForTheJob()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("job.serials"));
        // Without a spec the job has no serial numbers, but the store still remembers labels.
        // settle then takes a label with no number, and take gives none.
        LocalSerialStore store(path, std::nullopt);
        QVERIFY(!store.open());
        QVERIFY(!store.settle({std::nullopt, SerialState::Failed, true, QStringLiteral("L-1")}));
        QVERIFY(!store.settle({std::nullopt, SerialState::Programmed, true, QStringLiteral("L 2 with spaces")}));
        LocalSerialStore again(path, std::nullopt);
        QVERIFY(!again.open());
        // Only a board that was programmed makes its label passed; the failed L-1 stays open for
        // another try. Asking a second store object shows that this was written down and not just
        // held in memory.
        QVERIFY(!again.labelPassed(QStringLiteral("L-1")));
        QVERIFY(again.labelPassed(QStringLiteral("L 2 with spaces")));
        QVERIFY(!again.take(QStringLiteral("x")).number);
    }
};

// Written out instead of a QTest macro because the executable is also its own child. The argument
// must be looked at before qExec, which would try to read it as an option of its own.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (app.arguments().value(1) == QLatin1String("--child-take"))
        return childMain(app.arguments());
    TestSerialStore test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_serialstore.moc"
