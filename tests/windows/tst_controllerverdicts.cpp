// What the controller window shows when a run ends, and the prompts that guard a run: the verdict
// in words and colour with its sound, a board already in its bootloader, the file box, the close
// question during a run and the recording line.

#include "app/alertanswerer.h"
#include "app/beeper.h"
#include "app/verdictlabel.h"
#include "serial/operatorstation.h"
#include "windows/controllerbench.h"

#include <QLabel>
#include <QProgressBar>

using namespace bl4410;

namespace {

constexpr int AppBootEntry = 0;
constexpr int AppWrite = 1;
constexpr int BootWrite = 2;
constexpr int StopButton = 3;

VerdictLabel* verdictOf(ControllerBench& bench)
{
    return bench.control<VerdictLabel>(QStringLiteral("verdict"));
}

} // namespace

Q_DECLARE_METATYPE(bl4410::Verdict)

class TstControllerVerdicts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void verdictInWordsAndColour_data();
    void verdictInWordsAndColour();
    void progressSaysWhereABadRunEnded();
    void refusedFileTouchesNothingAndSaysSo();
    void anotherPortClearsTheVerdict();
    void closingDuringARunAsksAndKeepRunningGoesOn();
    void closeQuestionGoesWhenTheRunEnds();
    void recordingLine_data();
    void recordingLine();
};

void TstControllerVerdicts::verdictInWordsAndColour_data()
{
    QTest::addColumn<QStringList>("board");
    QTest::addColumn<bool>("stop"); // Stop is clicked during the transfer
    QTest::addColumn<QString>("text");
    QTest::addColumn<Verdict>("verdict");
    QTest::addColumn<int>("sound"); // Beeper::Sound

    QTest::newRow("clean") << QStringList{"boot"} << false << "Passed" << Verdict::Passed << int(Beeper::Sound::Pass);
    QTest::newRow("rejected lines") << QStringList{"boot", "--bad-every", "100"} << false
                                    << "Completed with rejected lines" << Verdict::CompletedWithRejectedLines
                                    << int(Beeper::Sound::Fail);
    QTest::newRow("failed") << QStringList{"boot", "--silent-after", "50"} << false << "Failed: no answer to a line"
                            << Verdict::Failed << int(Beeper::Sound::Fail);
    QTest::newRow("stopped") << QStringList{"boot", "--latency-ms", "3"} << true << "Stopped" << Verdict::Stopped
                             << int(Beeper::Sound::None);
}

void TstControllerVerdicts::verdictInWordsAndColour()
{
    QFETCH(QStringList, board);
    QFETCH(bool, stop);
    QFETCH(Verdict, verdict);
    QFETCH(int, sound);

    ControllerBench bench;
    QVERIFY(bench.startBoard(board.first(), board.mid(1)));
    bench.chooseFiles({writeHexFileIn(bench.dirPath(), QStringLiteral("board.hex"), hex::image(300))});
    bench.open();
    QVERIFY(bench.choosePort(BenchPort));
    QCOMPARE(verdictOf(bench)->text(), QString());
    std::optional<WhenThen> stopIt;
    if (stop)
        stopIt.emplace([&] { return bench.loggedFrames().size() >= 40; }, [&] { bench.click(StopButton); });
    const int passes = Beeper::soundCount(Beeper::Sound::Pass);
    const int fails = Beeper::soundCount(Beeper::Sound::Fail);

    bench.click(BootWrite);

    QTEST(verdictOf(bench)->text(), "text");
    QCOMPARE(verdictOf(bench)->verdict(), verdict);
    QVERIFY2(verdictOf(bench)->styleSheet().contains(VerdictLabel::colourOf(verdict).name()),
             qPrintable(verdictOf(bench)->styleSheet()));
    QCOMPARE(Beeper::soundCount(Beeper::Sound::Pass) - passes, sound == int(Beeper::Sound::Pass) ? 1 : 0);
    QCOMPARE(Beeper::soundCount(Beeper::Sound::Fail) - fails, sound == int(Beeper::Sound::Fail) ? 1 : 0);
    // Read at arm's length: larger than the window's own text.
    QVERIFY(verdictOf(bench)->font().pointSizeF() > bench.window().font().pointSizeF() * 1.5);
}

// A run that does not pass leaves no success-looking bar: the bar says where the run ended, with
// no time left, in the verdict's colour.
void TstControllerVerdicts::progressSaysWhereABadRunEnded()
{
    ControllerBench bench;
    QVERIFY(bench.startBoard(QStringLiteral("boot"), {QStringLiteral("--silent-after"), QStringLiteral("30")}));
    bench.chooseFiles({writeHexFileIn(bench.dirPath(), QStringLiteral("board.hex"), hex::image(300))});
    bench.open();
    QVERIFY(bench.choosePort(BenchPort));

    bench.click(BootWrite);

    auto* bar = bench.control<QProgressBar>(QStringLiteral("progress"));
    QCOMPARE(bar->text(), QStringLiteral("29 of %1 lines: no answer to a line").arg(bar->maximum()));
    QVERIFY2(bar->styleSheet().contains(VerdictLabel::colourOf(Verdict::Failed).name()), qPrintable(bar->styleSheet()));
}

// "Don't program" at the faulty-file alert: a plain word that the board was not touched, nothing
// of the run before beside it, and no sound of a failure.
void TstControllerVerdicts::refusedFileTouchesNothingAndSaysSo()
{
    ControllerBench bench;
    QVERIFY(bench.startBoard(QStringLiteral("boot")));
    const QString good = writeHexFileIn(bench.dirPath(), QStringLiteral("good.hex"), hex::image(10));
    QList<QByteArray> faulty = hex::image(10);
    faulty.removeLast(); // no end-of-file record
    const QString bad = writeHexFileIn(bench.dirPath(), QStringLiteral("bad.hex"), faulty);
    bench.chooseFiles({good, bad});
    bench.open();
    QVERIFY(bench.choosePort(BenchPort));
    bench.click(BootWrite);
    QCOMPARE(verdictOf(bench)->text(), QStringLiteral("Passed"));
    const qsizetype framesBefore = bench.loggedFrames().size();
    AlertAnswerer answerer({AlertAnswer::Cancel}); // "Don't program"
    const int fails = Beeper::soundCount(Beeper::Sound::Fail);

    bench.click(BootWrite);

    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(verdictOf(bench)->text(), QStringLiteral("Not programmed: bad.hex refused, the board was not touched"));
    QCOMPARE(verdictOf(bench)->verdict(), Verdict::None);
    QCOMPARE(Beeper::soundCount(Beeper::Sound::Fail), fails);
    QCOMPARE(bench.text(QStringLiteral("blockswritten")), QStringLiteral("0"));
    QCOMPARE(bench.text(QStringLiteral("programtime")), QStringLiteral("---"));
    QCOMPARE(bench.text(QStringLiteral("errorlist")), QString());
    QCOMPARE(bench.text(QStringLiteral("codefilename")), QString());
    QCOMPARE(bench.board().endAndReadLog().size(), framesBefore);
}

// A verdict belongs to the board on one port: choosing the port anew (another board may be behind
// it) clears it; "Select" alone does not.
void TstControllerVerdicts::anotherPortClearsTheVerdict()
{
    ControllerBench bench;
    QVERIFY(bench.startBoard(QStringLiteral("boot")));
    bench.chooseFiles({writeHexFileIn(bench.dirPath(), QStringLiteral("board.hex"), hex::image(10))});
    bench.open();
    QVERIFY(bench.choosePort(BenchPort));
    bench.click(BootWrite);
    QCOMPARE(verdictOf(bench)->text(), QStringLiteral("Passed"));

    QVERIFY(bench.choosePort(QStringLiteral("Select")));
    QCOMPARE(verdictOf(bench)->text(), QStringLiteral("Passed"));
    QVERIFY(bench.choosePort(BenchPort));
    QCOMPARE(verdictOf(bench)->text(), QString());
}

void TstControllerVerdicts::closingDuringARunAsksAndKeepRunningGoesOn()
{
    ControllerBench bench;
    QVERIFY(bench.startBoard(QStringLiteral("boot"), {QStringLiteral("--latency-ms"), QStringLiteral("3")}));
    const QList<QByteArray> lines = hex::image(300);
    bench.chooseFiles({writeHexFileIn(bench.dirPath(), QStringLiteral("board.hex"), lines)});
    ControllerWindow& window = bench.open();
    QVERIFY(bench.choosePort(BenchPort));
    // Enter answers the question: it keeps the run.
    AlertAnswerer answerer({AlertAnswer::EnterKey});
    WhenThen closeIt([&] { return bench.loggedFrames().size() >= 40; }, [&] { window.close(); });

    bench.click(BootWrite);

    QVERIFY(closeIt.done());
    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.seen().first().title, QStringLiteral("RMX Bootloader controller"));
    QVERIFY(window.isVisible());
    QCOMPARE(verdictOf(bench)->text(), QStringLiteral("Passed"));
    QTRY_COMPARE(bench.loggedFrames().size(), qsizetype(lines.size() + 1));
}

// Nobody answers the question about closing during a run; when the run ends it goes by itself,
// and the window stays.
void TstControllerVerdicts::closeQuestionGoesWhenTheRunEnds()
{
    ControllerBench bench;
    QVERIFY(bench.startBoard(QStringLiteral("boot"), {QStringLiteral("--latency-ms"), QStringLiteral("3")}));
    bench.chooseFiles({writeHexFileIn(bench.dirPath(), QStringLiteral("board.hex"), hex::image(300))});
    ControllerWindow& window = bench.open();
    QVERIFY(bench.choosePort(BenchPort));
    bool asked = false;
    WhenThen closeIt([&] { return bench.loggedFrames().size() >= 40; },
                     [&] {
                         window.close();
                         asked = AlertAnswerer::visibleAlerts().size() == 1;
                     });

    bench.click(BootWrite);

    QVERIFY(closeIt.done());
    QVERIFY(asked);
    QTRY_VERIFY(AlertAnswerer::visibleAlerts().isEmpty());
    QVERIFY(window.isVisible());
    QCOMPARE(verdictOf(bench)->text(), QStringLiteral("Passed"));
}

void TstControllerVerdicts::recordingLine_data()
{
    QTest::addColumn<bool>("withLog");
    QTest::newRow("production log set") << true;
    QTest::newRow("no production log") << false;
}

void TstControllerVerdicts::recordingLine()
{
    QFETCH(bool, withLog);
    ControllerBench bench;
    ControllerWindowOptions options = bench.options();
    const QString log = QDir(bench.dirPath()).filePath(QStringLiteral("records.jsonl"));
    if (withLog)
        options.config->productionLog = log;
    bench.open(options);
    const QString shown = bench.control<QLabel>(QStringLiteral("recording"))->text();
    if (withLog)
        QCOMPARE(shown, QStringLiteral("Recording runs to %1").arg(QDir::toNativeSeparators(log)));
    else
        QVERIFY2(shown.startsWith(QStringLiteral("Not recording runs")), qPrintable(shown));
}

QTEST_MAIN(TstControllerVerdicts)
#include "tst_controllerverdicts.moc"
