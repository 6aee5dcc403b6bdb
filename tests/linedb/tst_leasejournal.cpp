// A station's lease journal replayed without a line database: what each kind of line does to the
// numbers' standing, the programs, the labels, and the lines that do not read.

#include "linedb/leasejournalstate.h"
#include "production/serialjournal.h"

#include <QTest>

using namespace bl4410;

namespace {

using Local = LeaseJournalState::Local;

// Replays `lines`; false at the first line that does not read.
bool replay(LeaseJournalState& state, const QList<QByteArray>& lines)
{
    for (const QByteArray& line : lines) {
        if (!state.apply(line))
            return false;
    }
    return true;
}

Local standing(const LeaseJournalState& state, SerialNumber number)
{
    const auto found = state.numbers.find(number);
    return found == state.numbers.end() ? Local(-1) : found->second.local;
}

} // namespace

class LeaseJournalTest : public QObject {
    Q_OBJECT

private slots:
    void leasedNumbersMoveThroughTheirStandings();
    void laterLeaseStartsItsNumbersAnew();
    void programsOpenAndClose();
    void labelsInFlightAndLanded();
    void linesThatDoNotRead_data();
    void linesThatDoNotRead();
};

// A lease's numbers wait in the pool; a take, a settle, a return and a void each move one.
void LeaseJournalTest::leasedNumbersMoveThroughTheirStandings()
{
    LeaseJournalState state;
    QVERIFY(replay(state,
                   {QByteArray(LeaseJournalHeader) + "db.example:5432/line station s1",
                    "lease L1 5,6,7,8 2026-12-18T08:00:00.000Z", SerialJournal::takeLine(5, QStringLiteral("slot 1")),
                    SerialJournal::settleLine({5, SerialState::Programmed, true, QStringLiteral("SN-1")}),
                    SerialJournal::takeLine(6, QStringLiteral("slot 2")), "return 7", "void 8"}));
    QCOMPARE(state.owner, QByteArray("db.example:5432/line station s1"));
    QCOMPARE(state.leases, QSet<QByteArray>{"L1"});
    QCOMPARE(standing(state, 5), Local::Settled);
    QCOMPARE(standing(state, 6), Local::Taken);
    QCOMPARE(standing(state, 7), Local::Returned);
    QCOMPARE(standing(state, 8), Local::Returned);
    QCOMPARE(state.numbers.at(5).entry.state, SerialState::Programmed);
    QCOMPARE(state.numbers.at(6).pid, qint64(QCoreApplication::applicationPid()));
    QCOMPARE(state.passedLabels, QSet<QString>{QStringLiteral("SN-1")});
    QCOMPARE(state.labelNumbers.value(QStringLiteral("SN-1")), SerialNumber(5));
    // The lease's use: its newest line with a time, the take after the lease.
    QVERIFY(state.lastUse > QDateTime::fromString(QStringLiteral("2026-12-18T08:00:00.000Z"), Qt::ISODateWithMs));

    // A failed board's label is not a passed one.
    QVERIFY(state.apply(SerialJournal::settleLine({6, SerialState::Failed, true, QStringLiteral("SN-2")})));
    QVERIFY(!state.passedLabels.contains(QStringLiteral("SN-2")));
    QCOMPARE(standing(state, 6), Local::Settled);
}

// A number leased again (given back, then leased anew) starts in the pool; an older lease line
// without its time leaves the lease's use unknown.
void LeaseJournalTest::laterLeaseStartsItsNumbersAnew()
{
    LeaseJournalState state;
    QVERIFY(replay(state, {"lease L1 9,10", "return 9,10", "lease L2 10,11"}));
    QVERIFY(!state.lastUse.isValid());
    QCOMPARE(standing(state, 9), Local::Returned);
    QCOMPARE(standing(state, 10), Local::Pool);
    QCOMPARE(state.numbers.at(10).lease, QByteArray("L2"));
    QCOMPARE(state.leases, (QSet<QByteArray>{"L1", "L2"}));
    // A return of a number the journal never leased changes nothing.
    QVERIFY(state.apply("return 99"));
    QVERIFY(!state.numbers.count(99));
}

void LeaseJournalTest::programsOpenAndClose()
{
    LeaseJournalState state;
    QVERIFY(replay(state, {"open 100 host-a tokenA", "open 101 host-b tokenB", "close 100 host-a tokenA"}));
    QCOMPARE(state.programs.size(), size_t(1));
    QCOMPARE(state.programs.at("tokenB").first, qint64(101));
    QCOMPARE(state.programs.at("tokenB").second, QStringLiteral("host-b"));
}

void LeaseJournalTest::labelsInFlightAndLanded()
{
    LeaseJournalState state;
    QVERIFY(state.apply(LabelFlights::flightLine(QStringLiteral("SN-7"), QStringLiteral("bl4410-cli"),
                                                 QStringLiteral("port /dev/ttyUSB0"))));
    const std::optional<LabelFlight> flight = state.flights.live(QStringLiteral("SN-7"));
    QVERIFY(flight);
    QCOMPARE(flight->place, QStringLiteral("port /dev/ttyUSB0"));
    QVERIFY(state.apply(LabelFlights::landedLine(QStringLiteral("SN-7"))));
    QVERIFY(!state.flights.live(QStringLiteral("SN-7")));
}

void LeaseJournalTest::linesThatDoNotRead_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("an unknown word") << QByteArray("borrow 5,6");
    QTest::newRow("a lease's number that is none") << QByteArray("lease L1 5,x,7 2026-12-18T08:00:00.000Z");
    QTest::newRow("a returned number that is none") << QByteArray("return 5,-");
    QTest::newRow("a voided number that is none") << QByteArray("void 0x");
    QTest::newRow("a lease without numbers") << QByteArray("lease L1");
    QTest::newRow("an empty line") << QByteArray();
}

void LeaseJournalTest::linesThatDoNotRead()
{
    QFETCH(QByteArray, line);
    LeaseJournalState state;
    QVERIFY(!state.apply(line));
}

QTEST_GUILESS_MAIN(LeaseJournalTest)
#include "tst_leasejournal.moc"
