// The production window programming simulated boards: all slots at once, each with its own
// outcome, Stop on one slot and on all, and the production log's records.

#include "app/alertanswerer.h"
#include "gangbench.h"
#include "support/testfiles.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

#include "app/verdictlabel.h"

using namespace bl4410;
using namespace bl4410::testfiles;

namespace {

constexpr int RunLimit = 120000; // milliseconds: eight boards on a loaded machine

// Also true before the first run starts, so wait on it only after runs have been started.
// Otherwise the wait ends at once and proves nothing.
bool allDone(GangWindow& window)
{
    return window.runningCount() == 0;
}

} // namespace

// Drives the window against simulated boards, one board to a slot. Each test starts its boards,
// opens a window on a generated file, starts the runs through a button or a direct call, and waits
// until no slot is running. It then compares what the window shows with what the boards or the
// production log hold. Slots and boards are numbered from 1, while the option lists given to
// startBoards start at index 0. The bench is declared before the window, so the window is
// destroyed first, while its boards' owner still exists.
class TestGangProgramming : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void eightSlotsProgramEightBoards();
    void eachSlotShowsItsOwnOutcome();
    void stopOneSlotThenAll();
    void fourOutcomesFourVerdictsAndATally();
    void boardAlreadyInItsBootloaderIsProgrammed();
    void everyRunLeavesItsRecord();
    void logThatCannotTakeRecordsStartsNoRun();
};

// Clicks the real button once and expects eight parallel runs, each ending with a full bar and a
// board image equal to the file.
void TestGangProgramming::eightSlotsProgramEightBoards()
{
    GangBench bench;
    QVERIFY(bench.startBoards(QList<QStringList>(8)));
    const QList<QByteArray> lines = hex::image(96);
    auto window = bench.open(bench.writeFile(lines));
    QVERIFY(window->fileReady());

    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("programall")), Qt::LeftButton);
    // Checked before waiting: had the click started nothing, allDone would already hold.
    QCOMPARE(window->runningCount(), 8);
    QTRY_VERIFY_WITH_TIMEOUT(allDone(*window), RunLimit);

    for (int slot = 1; slot <= 8; ++slot) {
        QCOMPARE(slotControl<QLabel>(*window, slot, "state")->text(), QStringLiteral("Passed"));
        const auto* progress = slotControl<QProgressBar>(*window, slot, "progress");
        // The bar counts lines of the file, the address record included, so its end is
        // lines.size() and not the 96 data records that the Ba counter shows.
        QCOMPARE(progress->value(), lines.size());
        QCOMPARE(progress->maximum(), lines.size());
        // The space after 96 is part of the match, so a longer number such as 960 does not pass.
        QVERIFY(slotControl<QLabel>(*window, slot, "counters")->text().contains(QStringLiteral("Ba 96 ")));
        QVERIFY(slotControl<QLabel>(*window, slot, "time")->text().endsWith(QStringLiteral(" s")));
        // The board is stopped before its image is compared; keep this order, so that the file is
        // read after the simulator's work has ended.
        bench.board(slot).stop();
        QVERIFY2(imageEquals(bench.board(slot).imagePath(), lines), qPrintable(QStringLiteral("slot %1").arg(slot)));
    }
}

// Spoils two of eight boards in different ways and checks that each fault shows on its own slot
// alone: the six others must still pass with complete images.
void TestGangProgramming::eachSlotShowsItsOwnOutcome()
{
    constexpr int Rejecting = 3;
    constexpr int Unplugged = 6;
    QList<QStringList> options(8);
    // The constants are slot numbers, hence the minus one: slot 3 takes its options from index 2.
    options[Rejecting - 1] = {QStringLiteral("--bad-every"), QStringLiteral("10")};
    options[Unplugged - 1] = {QStringLiteral("--disconnect-after"), QStringLiteral("30")};
    GangBench bench;
    QVERIFY(bench.startBoards(options));
    const QList<QByteArray> lines = hex::image(96);
    auto window = bench.open(bench.writeFile(lines));

    window->programAll();
    QTRY_VERIFY_WITH_TIMEOUT(allDone(*window), RunLimit);

    QCOMPARE(window->stateText(Rejecting), QStringLiteral("Completed with rejected lines"));
    QVERIFY(window->lastResult(Rejecting)->statistics.dataerrors > 0);
    // With every tenth of 96 data records rejected, records 10, 20 and so on to 90 fail, which
    // makes nine.
    QVERIFY(slotControl<QLabel>(*window, Rejecting, "counters")->text().contains(QStringLiteral("err 9")));
    // Only the start is compared, because the reason goes on after these words; the full text is
    // printed if the check fails.
    QVERIFY2(window->stateText(Unplugged).startsWith(QStringLiteral("Failed: port lost")),
             qPrintable(window->stateText(Unplugged)));
    // The port is lost partway through the file, so the bar must stop short of its end.
    QVERIFY(slotControl<QProgressBar>(*window, Unplugged, "progress")->value() < lines.size());
    for (int slot = 1; slot <= 8; ++slot) {
        if (slot == Rejecting || slot == Unplugged)
            continue;
        QCOMPARE(window->stateText(slot), QStringLiteral("Passed"));
        bench.board(slot).stop();
        QVERIFY2(imageEquals(bench.board(slot).imagePath(), lines), qPrintable(QStringLiteral("slot %1").arg(slot)));
    }
}

// A clean run, one with rejected lines, a failed one and a stopped one: each slot's verdict in its
// words and colour, the failed slot's reason naming its port, the rejected lines one click away,
// and the session's tally.
void TestGangProgramming::fourOutcomesFourVerdictsAndATally()
{
    GangBench bench;
    // The order of these option lists is the order of the slots, and the verdicts list further
    // down must follow it: clean, rejecting, silent, slow.
    QVERIFY(bench.startBoards({{},
                               {QStringLiteral("--bad-every"), QStringLiteral("10")},
                               {QStringLiteral("--silent-after"), QStringLiteral("30")},
                               {QStringLiteral("--latency-ms"), QStringLiteral("20")}}));
    const QList<QByteArray> lines = hex::image(96);
    auto window = bench.open(bench.writeFile(lines));
    window->setSlotCount(4);
    window->programAll();
    // Slot 4 must have begun writing before it is stopped, so that the stop lands in the middle of
    // a run. The latency given to its board keeps it from finishing first.
    QTRY_VERIFY_WITH_TIMEOUT(slotControl<QProgressBar>(*window, 4, "progress")->value() > 0, RunLimit);
    window->stopSlot(4);
    QTRY_VERIFY_WITH_TIMEOUT(allDone(*window), RunLimit);

    const QList<Verdict> verdicts{Verdict::Passed, Verdict::CompletedWithRejectedLines, Verdict::Failed,
                                  Verdict::Stopped};
    for (int slot = 1; slot <= 4; ++slot) {
        const auto* state = slotControl<VerdictLabel>(*window, slot, "state");
        QCOMPARE(state->verdict(), verdicts.at(slot - 1));
        QVERIFY(state->styleSheet().contains(VerdictLabel::colourOf(verdicts.at(slot - 1)).name()));
    }
    QCOMPARE(window->stateText(2), QStringLiteral("Completed with rejected lines"));
    // A full bar is no pass: the bar takes the verdict's colour.
    QVERIFY(slotControl<QProgressBar>(*window, 2, "progress")
                ->styleSheet()
                .contains(VerdictLabel::colourOf(Verdict::CompletedWithRejectedLines).name()));
    QVERIFY2(window->stateText(3).startsWith(QStringLiteral("Failed: no answer to a line")),
             qPrintable(window->stateText(3)));
    QCOMPARE(window->stateText(4), QStringLiteral("Stopped"));
    // The yield leaves the stopped run out: 1 passed of 3 that ran to a verdict is 33.3%, whereas
    // 1 of 4 would give 25.0%.
    QCOMPARE(window->findChild<QLabel*>(QStringLiteral("tally"))->text(),
             QStringLiteral("This session: passed 1, with rejected lines 1, failed 1, stopped 1, yield 33.3%"));

    // A slot without rejected lines has nothing to list, so its button stays disabled.
    QVERIFY(!slotControl<QPushButton>(*window, 1, "errors")->isEnabled());
    QTest::mouseClick(slotControl<QPushButton>(*window, 2, "errors"), Qt::LeftButton);
    auto* dialog = window->findChild<QWidget*>(QStringLiteral("slot2errorlist"));
    // The null check comes first, and a failed QVERIFY returns from the test, so the lookup below
    // never runs on a missing dialog.
    QVERIFY(dialog && dialog->isVisible());
    const QStringList shown =
        dialog->findChild<QPlainTextEdit*>(QStringLiteral("errorlist"))->toPlainText().split(QLatin1Char('\n'));
    QCOMPARE(shown.size(), 9);
    // Every tenth data record is rejected; the address record is line 1.
    QVERIFY2(shown.first().startsWith(QStringLiteral("line 11: 01  s  ':nn' Checksum mismatch")),
             qPrintable(shown.first()));
}

// A tray programmed twice: the boards are in their bootloader already. App Write goes on with the
// erase, and the record says the entry was skipped and why.
void TestGangProgramming::boardAlreadyInItsBootloaderIsProgrammed()
{
    GangBench bench;
    QVERIFY(bench.startBoards({{QStringLiteral("--start"), QStringLiteral("boot")}}));
    // Set before open(), as in each test here that uses a log.
    bench.productionLog = QDir(bench.dir()).filePath(QStringLiteral("records.jsonl"));
    const QList<QByteArray> lines = hex::image(20);
    auto window = bench.open(bench.writeFile(lines));
    window->setSlotCount(1);
    window->programSlot(1);
    QTRY_VERIFY_WITH_TIMEOUT(allDone(*window), RunLimit);
    // The slot says why the entry went: the one rule for a board already in its bootloader.
    QCOMPARE(window->stateText(1), QStringLiteral("Passed\nalready in its bootloader: entry skipped"));
    bench.board(1).stop();
    QVERIFY(imageEquals(bench.board(1).imagePath(), lines));
    QFile log(bench.productionLog);
    QVERIFY(log.open(QIODevice::ReadOnly));
    // A record is one line holding one JSON object, and the single run leaves its record on the
    // first line. Text that does not parse gives an empty object, which fails the comparisons
    // below.
    const QJsonObject record = QJsonDocument::fromJson(log.readLine()).object();
    QCOMPARE(record.value(QLatin1String("result")).toString(), QStringLiteral("completed"));
    QCOMPARE(record.value(QLatin1String("entrySkipped")).toString(),
             QStringLiteral("the board answered Bf to the entry frame: already in its bootloader"));
}

// Stops one slot by its own button and then the rest by the common one, checking in between that
// the first stop left the other three running.
void TestGangProgramming::stopOneSlotThenAll()
{
    GangBench bench;
    // Slow boards and a file of 400 data records keep the runs going long enough for both stops to
    // meet them unfinished.
    QVERIFY(bench.startBoards(QList<QStringList>(4, {QStringLiteral("--latency-ms"), QStringLiteral("20")})));
    const QList<QByteArray> lines = hex::image(400);
    auto window = bench.open(bench.writeFile(lines));
    window->setSlotCount(4);
    window->programAll();
    QCOMPARE(window->runningCount(), 4);
    auto* progress2 = slotControl<QProgressBar>(*window, 2, "progress");
    QTRY_VERIFY_WITH_TIMEOUT(progress2->value() > 0, RunLimit);

    auto* button2 = slotControl<QPushButton>(*window, 2, "button");
    // One button both starts and stops its slot, and its accessible name tells which it does now.
    // The same pointer is read again after the stop to see the name change back.
    QCOMPARE(button2->accessibleName(), QStringLiteral("Slot 2 stop"));
    QTest::mouseClick(button2, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!window->isRunning(2), RunLimit);
    QCOMPARE(window->stateText(2), QStringLiteral("Stopped"));
    QCOMPARE(button2->accessibleName(), QStringLiteral("Slot 2 run"));
    for (int slot : {1, 3, 4})
        QVERIFY(window->isRunning(slot));

    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("stopall")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(allDone(*window), RunLimit);
    for (int slot = 1; slot <= 4; ++slot) {
        QCOMPARE(window->stateText(slot), QStringLiteral("Stopped"));
        // No slot may have reached the end of the file; a full bar would mean that the stop came
        // too late to test anything.
        QVERIFY(slotControl<QProgressBar>(*window, slot, "progress")->value() < lines.size());
    }
}

// Runs two of three slots and compares each record with what the window was given and shows: slot,
// port, file, checksum and counts.
void TestGangProgramming::everyRunLeavesItsRecord()
{
    GangBench bench;
    QVERIFY(bench.startBoards({{}, {QStringLiteral("--bad-every"), QStringLiteral("10")}, {}}));
    bench.productionLog = QDir(bench.dir()).filePath(QStringLiteral("production.jsonl"));
    const QList<QByteArray> lines = hex::image(40);
    const QString file = bench.writeFile(lines);
    auto window = bench.open(file);
    window->setSlotCount(3);
    window->setSlotPort(3, QString()); // a slot without a port runs nothing and records nothing
    window->programAll();
    QTRY_VERIFY_WITH_TIMEOUT(allDone(*window), RunLimit);

    const QList<QJsonObject> records = readRecords(bench.productionLog);
    // The count is checked before the map is filled, since a second record for the same slot would
    // replace the first there and go unnoticed.
    QCOMPARE(records.size(), 2);
    QMap<QString, QJsonObject> bySlot;
    for (const QJsonObject& record : records)
        bySlot.insert(record.value(QStringLiteral("window")).toString(), record);
    // Runs may finish in either order; QMap returns its keys sorted, so this comparison does not
    // depend on it.
    QCOMPARE(bySlot.keys(), (QStringList{QStringLiteral("Slot 1"), QStringLiteral("Slot 2")}));
    // The label's first word is dropped, and everything after the first space is compared with the
    // record.
    const QString sha256 =
        window->findChild<QLabel*>(QStringLiteral("filesha256"))->text().section(QLatin1Char(' '), 1);
    struct Expected {
        const char* slot;
        const char* port;
        const char* result;
    };
    for (const Expected& e :
         {Expected{"Slot 1", "COM1", "completed"}, Expected{"Slot 2", "COM2", "completed with errors"}}) {
        const QJsonObject record = bySlot.value(QLatin1String(e.slot));
        QCOMPARE(record.value(QStringLiteral("program")).toString(), QStringLiteral("bl4410-gang"));
        // The record carries the port name set in the slot, such as COM1, not the path of the
        // simulator's device.
        QCOMPARE(record.value(QStringLiteral("port")).toString(), QLatin1String(e.port));
        QCOMPARE(record.value(QStringLiteral("result")).toString(), QLatin1String(e.result));
        QCOMPARE(record.value(QStringLiteral("run")).toString(), QStringLiteral("App Write"));
        QCOMPARE(record.value(QStringLiteral("file")).toString(), QDir::toNativeSeparators(file));
        QCOMPARE(record.value(QStringLiteral("sha256")).toString(), sha256);
        // Each data record is counted once, as written or as rejected: 40 + 0 for slot 1, and 36 +
        // 4 for slot 2, where records 10, 20, 30 and 40 are refused.
        QCOMPARE(record.value(QStringLiteral("blockswritten")).toInt() +
                     record.value(QStringLiteral("dataerrors")).toInt(),
                 40);
    }
}

// The log's folder does not exist, so no record could be written. The window must say so and leave
// the boards alone instead of programming them unrecorded.
void TestGangProgramming::logThatCannotTakeRecordsStartsNoRun()
{
    GangBench bench;
    QVERIFY(bench.startBoards(QList<QStringList>(2)));
    bench.productionLog = QDir(bench.dir()).filePath(QStringLiteral("no-such-folder/production.jsonl"));
    auto window = bench.open(bench.writeFile(hex::image(8)));
    window->setSlotCount(2);
    // Created before programAll(), because the alert comes up during that call and needs its
    // answer there.
    AlertAnswerer answerer({AlertAnswer::Ok});
    window->programAll();
    // One alert for the whole set, not one for each of the two slots.
    QCOMPARE(answerer.seen().size(), 1);
    QVERIFY(answerer.seen().first().message.contains(bench.productionLog));
    // Read without waiting: the refusal comes before any run starts, so the slots below still show
    // their idle text.
    QCOMPARE(window->runningCount(), 0);
    for (int slot = 1; slot <= 2; ++slot)
        QCOMPARE(window->stateText(slot), QStringLiteral("idle"));
}

QTEST_MAIN(TestGangProgramming)
#include "tst_gangprogramming.moc"
