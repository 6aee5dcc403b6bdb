// What a run's end means for every front end, and what a line's answer counts as: the two tables
// every window, the gang, the command line and the production record read.

#include "programming/runend.h"
#include "programming/runstatistics.h"

#include <QtTest>

using namespace bl4410;

// The data tables carry these types through Qt's meta-type system: addColumn, the << of a row and
// QFETCH handle a cell by its type.
Q_DECLARE_METATYPE(bl4410::RunEnd)
Q_DECLARE_METATYPE(bl4410::Verdict)
Q_DECLARE_METATYPE(bl4410::ExitStatus)

class TestRunEnd : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void runEnds_data();
    void runEnds();
    void rejectedLinesCounted_data();
    void rejectedLinesCounted();
    void answersToCounters_data();
    void answersToCounters();
    void tallyAndYield();
};

// Each row gives one end with what is derived from it: words, verdict, label, exit status and
// record text. Cells are streamed in the order of the addColumn calls and must match their types.
// The table is written by hand, so a new RunEnd needs a row of its own here.
void TestRunEnd::runEnds_data()
{
    QTest::addColumn<RunEnd>("end");
    QTest::addColumn<QString>("words");
    QTest::addColumn<Verdict>("verdict");
    QTest::addColumn<QString>("line"); // the verdict label's text
    QTest::addColumn<ExitStatus>("exit");
    QTest::addColumn<QString>("record"); // empty: no record

    using E = RunEnd;
    using V = Verdict;
    using X = ExitStatus;
    // Words and label are read as UTF-8 because some of them hold a dash outside Latin-1, which
    // fromLatin1 would break into several characters. The record texts are plain ASCII.
    const auto row = [](const char* name, E end, const char* words, V verdict, const char* line, X exit,
                        const char* record) {
        QTest::newRow(name) << end << QString::fromUtf8(words) << verdict << QString::fromUtf8(line) << exit
                            << QString::fromLatin1(record);
    };
    // An empty last cell means that the run did not reach the board. The verdict does not follow
    // from it: this end and a cancel have no verdict and a blank label, while a refused file is a
    // failure, also without a record.
    row("no port", E::NotStarted, "port not open", V::None, "", X::PortFailure, "");
    row("cancelled", E::Cancelled, "no file", V::None, "", X::FileRefused, "");
    row("file refused", E::FileRefused, "file refused", V::Failed, "Failed: file refused", X::FileRefused, "");
    // A missing answer (entry, erase, line) exits with NoAnswer, whereas a refusal, a rejected
    // line or a stop exits with BoardErrors.
    row("entry timed out", E::EntryFailed, "no bootloader entry answer", V::Failed,
        "Failed: no bootloader entry answer", X::NoAnswer, "no bootloader entry answer");
    row("stopped in an exchange", E::ExchangeStopped, "stopped", V::Stopped, "Stopped", X::BoardErrors, "stopped");
    row("erase timed out", E::EraseFailed, "no erase answer", V::Failed, "Failed: no erase answer", X::NoAnswer,
        "no erase answer");
    row("erase refused", E::EraseRefused, "erase refused", V::Failed, "Failed: erase refused", X::BoardErrors,
        "erase refused");
    row("clean", E::Completed, "completed", V::Passed, "Passed", X::Success, "completed");
    // Older logs say "completed with errors"; log-summary counts both as they stand.
    row("rejected lines", E::CompletedWithRejectedLines, "completed with rejected lines", V::CompletedWithRejectedLines,
        "Completed with rejected lines", X::BoardErrors, "completed with errors");
    // Under a production job the same board is a failed one.
    row("rejected lines under a job", E::RejectedLinesFailed, "lines rejected \u2014 reject the board", V::Failed,
        "Failed: lines rejected \u2014 reject the board", X::BoardErrors, "lines rejected: board failed");
    row("early end of file", E::EndedEarly, "end of file answered before the last line", V::Failed,
        "Failed: end of file answered before the last line", X::BoardErrors,
        "end of file answered before the last line");
    // Words and label carry a full sentence here and the record a short form, so the record text
    // cannot be derived from the words.
    row("no end-of-file record", E::NoEndOfFile,
        "the file has no end-of-file record; the board was not told the image is complete", V::Failed,
        "Failed: the file has no end-of-file record; the board was not told the image is complete", X::BoardErrors,
        "no end-of-file record");
    row("stopped in the transfer", E::TransferStopped, "stopped", V::Stopped, "Stopped", X::BoardErrors, "stopped");
    row("line timed out", E::TransferTimedOut, "no answer to a line", V::Failed, "Failed: no answer to a line",
        X::NoAnswer, "no answer to a line");
    row("stop on error", E::DataErrorStop, "stopped at a rejected line", V::Failed,
        "Failed: stopped at a rejected line", X::BoardErrors, "stopped at a rejected line");
    row("entry done", E::EntryDone, "in the bootloader", V::Passed, "Passed", X::Success, "in the bootloader");
    // The exit status is that of a port that did not open, but here the board had been reached, so
    // there is a verdict and a record.
    row("port lost", E::PortFailed, "port lost", V::Failed, "Failed: port lost", X::PortFailure, "port lost");
}

// QTEST fetches the expected value from the column named in its second argument, so those strings
// must match the addColumn names. The end and the record are fetched by hand because the code
// below uses them as values.
void TestRunEnd::runEnds()
{
    QFETCH(RunEnd, end);
    QFETCH(QString, record);
    // The row found must name the end it was looked up by; a table out of step with the enum shows
    // here, before its texts are compared.
    QCOMPARE(runEndRow(end).end, end);
    QTEST(runEndText(end), "words");
    QTEST(verdictOf(end), "verdict");
    QTEST(verdictLine(end), "line");
    QTEST(runEndRow(end).exit, "exit");
    // The record column serves twice: whether it is empty is the expected answer of reachedBoard,
    // and its text is what runRecordText must return for an end that reached the board.
    QCOMPARE(reachedBoard(end), !record.isEmpty());
    if (reachedBoard(end))
        QCOMPARE(runRecordText(end), record);
}

// The count changes the label for one of these two ends: 1 gives "1 line", 2 gives "2 lines". In
// runEnds no count is passed, and the same end reads "lines rejected" without a number.
void TestRunEnd::rejectedLinesCounted_data()
{
    QTest::addColumn<RunEnd>("end");
    QTest::addColumn<int>("rejected");
    QTest::addColumn<QString>("line");
    QTest::newRow("one line") << RunEnd::RejectedLinesFailed << 1
                              << QStringLiteral("Failed: 1 line rejected \u2014 reject the board");
    QTest::newRow("two lines") << RunEnd::RejectedLinesFailed << 2
                               << QStringLiteral("Failed: 2 lines rejected \u2014 reject the board");
    // Without a job the amber verdict stands, however many lines the board rejected.
    QTest::newRow("no job") << RunEnd::CompletedWithRejectedLines << 2
                            << QStringLiteral("Completed with rejected lines");
}

void TestRunEnd::rejectedLinesCounted()
{
    QFETCH(RunEnd, end);
    QFETCH(int, rejected);
    QTEST(verdictLine(end, rejected), "line");
}

// Counters are compared by name. Five answers have a counter of their own; the other rows land in
// dataerrors, whether the answer is a rejection code or no line answer at all.
void TestRunEnd::answersToCounters_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("counter");
    QTest::newRow("Ba") << QByteArray("Ba") << "blockswritten";
    QTest::newRow("Bx") << QByteArray("Bx") << "highrompointers";
    QTest::newRow("Bh") << QByteArray("Bh") << "highromblocks";
    QTest::newRow("Bi") << QByteArray("Bi") << "commentlines";
    QTest::newRow("Bc") << QByteArray("Bc") << "eofrecords";
    for (const char* rejected : {"Bs", "Bf", "Bz", "Bu", "Bo", "Bl", "Bb", "Be", "Bw", "Br"})
        QTest::newRow(rejected) << QByteArray(rejected) << "dataerrors";
    QTest::newRow("application reply") << QByteArray("0000BL4410-APP") << "dataerrors";
    // The whole answer has to match, case included: neither "ba" nor "Bax" counts as a written
    // block.
    QTest::newRow("lower case") << QByteArray("ba") << "dataerrors";
    QTest::newRow("code with more behind it") << QByteArray("Bax") << "dataerrors";
}

void TestRunEnd::answersToCounters()
{
    QFETCH(QByteArray, answer);
    QTEST(QString::fromLatin1(counterForLineAnswer(answer).name), "counter");
}

void TestRunEnd::tallyAndYield()
{
    RunTally tally;
    // With no run counted there is nothing to divide by, so the yield is empty and the text shows
    // dashes for it.
    QCOMPARE(tally.yield(), std::nullopt);
    QCOMPARE(tally.text(), QStringLiteral("passed 0, with rejected lines 0, failed 0, stopped 0, yield ---"));
    // Seven verdicts go in and six are counted: Verdict::None changes no figure in the text below.
    for (const Verdict v : {Verdict::Passed, Verdict::Passed, Verdict::Passed, Verdict::CompletedWithRejectedLines,
                            Verdict::Failed, Verdict::Stopped, Verdict::None})
        tally.add(v);
    QCOMPARE(tally.passed, 3);
    // The yield of 60 is 3 passed out of 5 (3 passed, 1 with rejected lines, 1 failed); with the
    // stopped run in the divisor it would be 50. An empty yield would compare as -1 and fail.
    QCOMPARE(tally.stopped, 1);
    // Stopped runs are the operator's own; they do not lower the yield.
    QCOMPARE(tally.yield().value_or(-1), 60.0);
    QCOMPARE(tally.text(), QStringLiteral("passed 3, with rejected lines 1, failed 1, stopped 1, yield 60.0%"));
    // Members left out of the initializer print as 0. The figure behind err is dataerrors, and the
    // unset programtime leaves no trace in the row.
    QCOMPARE(countersRowText(
                 RunStatistics{.blockswritten = 3, .eofrecords = 1, .dataerrors = 2, .programtime = std::nullopt}),
             QStringLiteral("Ba 3  Bx 0  Bh 0  Bi 0  Bc 1  err 2"));
}

// The generated main uses QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is declared in a .cpp.
QTEST_GUILESS_MAIN(TestRunEnd)
#include "tst_runend.moc"
