#include "core/wait.h"

#include <QTest>
#include <QTimer>

#include <thread>
#include <utility>
#include <vector>

using namespace bl4410;
using namespace std::chrono_literals;

class WaitTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup();
    void delayZeroReturnsWithoutRunningEvents();
    void delayNegativeRunsOnePassOfEvents();
    void delayWaitsItsTimeWhileEventsRun();
    void waitEndsOnConditionSetByTimer();
    void waitReportsPassedDeadline();
    void answerWaitingWhileHeldPastTheDeadlineCounts();
    void deadlineIsNotedBeforeThePassEventsRun();
    void waitBlocksInsteadOfSpinning_data();
    void waitBlocksInsteadOfSpinning();
};

void WaitTest::cleanup()
{
    // Leaves no zero-time callback of one test to run inside the next.
    QCoreApplication::processEvents();
}

void WaitTest::delayZeroReturnsWithoutRunningEvents()
{
    bool ran = false;
    QTimer::singleShot(0, this, [&ran] { ran = true; });
    Delay(0);
    QVERIFY(!ran);
    QTRY_VERIFY(ran);
}

void WaitTest::delayNegativeRunsOnePassOfEvents()
{
    bool ran = false;
    QTimer::singleShot(0, this, [&ran] { ran = true; });
    Delay(-1);
    QVERIFY(ran);
}

void WaitTest::delayWaitsItsTimeWhileEventsRun()
{
    bool queuedRan = false;
    bool timerRan = false;
    QTimer::singleShot(0, this, [&queuedRan] { queuedRan = true; });
    QTimer::singleShot(30, this, [&timerRan] { timerRan = true; });
    const auto start = Clock::now();
    Delay(10);
    const auto elapsed = Clock::now() - start;
    QVERIFY2(
        elapsed >= 100ms,
        qPrintable(
            QStringLiteral("returned after %1 ms").arg(std::chrono::duration<double, std::milli>(elapsed).count())));
    QVERIFY(queuedRan);
    QVERIFY(timerRan);
}

void WaitTest::waitEndsOnConditionSetByTimer()
{
    bool done = false;
    QTimer::singleShot(100, this, [&done] { done = true; });
    int passes = 0;
    const bool deadlinePassed = waitPasses(Clock::now() + 30s, [&](bool passed) {
        ++passes;
        return done || passed;
    });
    QVERIFY(done);
    QVERIFY(!deadlinePassed);
    QVERIFY(passes >= 1);
}

void WaitTest::waitReportsPassedDeadline()
{
    const auto start = Clock::now();
    const bool deadlinePassed = waitPasses(start + 50ms, [](bool passed) { return passed; });
    QVERIFY(deadlinePassed);
    QVERIFY(Clock::now() - start >= 50ms);
}

// The thread is held past the deadline (a long paint, a busy machine) while the answer already
// waits in the queue: the wait reads it before judging the deadline, so it came in time.
void WaitTest::answerWaitingWhileHeldPastTheDeadlineCounts()
{
    bool answered = false;
    QTimer::singleShot(0, this, [this, &answered] {
        QTimer::singleShot(0, this, [&answered] { answered = true; }); // arrives now...
        std::this_thread::sleep_for(800ms);                            // ...but nobody looks
    });
    std::vector<std::pair<bool, bool>> passes; // (deadline passed, answered) as each pass ends
    const bool deadlinePassed = waitPasses(Clock::now() + 500ms, [&](bool passed) {
        passes.emplace_back(passed, answered);
        return answered || passed || passes.size() > 5;
    });
    QVERIFY(!deadlinePassed);
    QVERIFY(answered);
}

// Once the clock is past the deadline and nothing had arrived, the deadline is noted before the
// next pass's events run: an answer handled in that pass is late.
void WaitTest::deadlineIsNotedBeforeThePassEventsRun()
{
    // A clock the test moves on, so the order of passes does not depend on the machine's speed.
    auto fakeNow = Clock::now();
    const auto deadline = fakeNow + 1h;
    bool answered = false;
    std::vector<std::pair<bool, bool>> passes;
    QTimer::singleShot(0, this, [&] { fakeNow = deadline + 1ms; });
    const bool deadlinePassed = waitPasses(
        deadline,
        [&](bool passed) {
            passes.emplace_back(passed, answered);
            if (passes.size() == 2) // the look at what had arrived, just before the deadline is noted
                QTimer::singleShot(0, this, [&answered] { answered = true; });
            return answered || passes.size() > 5;
        },
        [&] { return fakeNow; });
    const std::vector<std::pair<bool, bool>> expected{{false, false}, {false, false}, {true, true}};
    QCOMPARE(passes, expected);
    QVERIFY(deadlinePassed);
}

void WaitTest::waitBlocksInsteadOfSpinning_data()
{
    QTest::addColumn<bool>("endlessDeadline");
    QTest::newRow("until a deadline") << false;
    QTest::newRow("without deadline, ended by a timer") << true;
}

// A wait with nothing to do sleeps in the dispatcher: a spinning one would run thousands of
// passes. (The processor share it takes is bench_idle's figure.)
void WaitTest::waitBlocksInsteadOfSpinning()
{
    QFETCH(bool, endlessDeadline);
    bool done = false;
    QTimer::singleShot(300, this, [&done] { done = true; });
    const auto deadline = endlessDeadline ? Clock::time_point::max() : Clock::now() + 300ms;
    int passes = 0;
    const auto start = Clock::now();
    (void)waitPasses(deadline, [&](bool passed) {
        ++passes;
        return done || passed;
    });
    const auto wall = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
    QVERIFY(wall >= 250ms);
    QVERIFY2(passes <= 20, qPrintable(QStringLiteral("%1 passes in %2 us").arg(passes).arg(wall.count())));
}

QTEST_GUILESS_MAIN(WaitTest)
#include "tst_wait.moc"
