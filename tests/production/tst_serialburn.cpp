// Which numbers are burnt, under both `serial_failed` policies and in every state a number can be
// in: the one rule the stores, `line status`, the report and log-summary count by.

#include "production/serialburn.h"

#include <QTest>

using namespace bl4410;

Q_DECLARE_METATYPE(bl4410::SerialState)
Q_DECLARE_METATYPE(bl4410::NumberFate)

class SerialBurnTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fateOfEveryState_data()
    {
        QTest::addColumn<SerialState>("state");
        QTest::addColumn<bool>("boardMayHold");
        QTest::addColumn<bool>("takerGone");
        QTest::addColumn<NumberFate>("underBurn");
        QTest::addColumn<NumberFate>("underReuse");

        const auto row = [](const char* name, SerialState state, bool mayHold, bool gone, NumberFate burn,
                            NumberFate reuse) { QTest::newRow(name) << state << mayHold << gone << burn << reuse; };
        row("programmed", SerialState::Programmed, true, false, NumberFate::OnBoard, NumberFate::OnBoard);
        row("failed, the board may hold it", SerialState::Failed, true, false, NumberFate::Burnt, NumberFate::Burnt);
        row("failed, no line carried it", SerialState::Failed, false, false, NumberFate::Burnt, NumberFate::Left);
        row("unknown: the line lost under the run", SerialState::Unknown, true, false, NumberFate::Burnt,
            NumberFate::Burnt);
        row("unknown, no line carried it", SerialState::Unknown, false, false, NumberFate::Burnt, NumberFate::Burnt);
        row("taken by a run going on", SerialState::Taken, false, false, NumberFate::InFlight, NumberFate::InFlight);
        row("taken, its program gone: cut", SerialState::Taken, false, true, NumberFate::Burnt, NumberFate::Burnt);
        row("taken and cut, the board may hold it", SerialState::Taken, true, true, NumberFate::Burnt,
            NumberFate::Burnt);
    }
    void fateOfEveryState()
    {
        QFETCH(SerialState, state);
        QFETCH(bool, boardMayHold);
        QFETCH(bool, takerGone);
        QFETCH(NumberFate, underBurn);
        QFETCH(NumberFate, underReuse);
        const NumberStanding number{state, boardMayHold, takerGone};
        QCOMPARE(numberFate(number, false), underBurn);
        QCOMPARE(numberFate(number, true), underReuse);
        QCOMPARE(numberBurnt(number, false), underBurn == NumberFate::Burnt);
        QCOMPARE(numberBurnt(number, true), underReuse == NumberFate::Burnt);
    }

    // A record or a row that does not say whether the board may hold its number is counted as
    // holding it: never left on a guess.
    void standingThatDoesNotSayIsHeld()
    {
        QCOMPARE(numberFate(NumberStanding{SerialState::Failed}, true), NumberFate::Burnt);
    }
};

QTEST_GUILESS_MAIN(SerialBurnTest)
#include "tst_serialburn.moc"
