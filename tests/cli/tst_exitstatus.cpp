/*
 * Checks how the way a port's run ended becomes an exit status and a short outcome text.
 * perPort_data builds PortResult values in memory and pairs each with the status and text it must
 * give; perPort then puts each row through exitStatusOf and outcomeText. Two smaller tests cover
 * how the statuses of several ports are merged into one and how a hex file check maps onto the
 * same status type. The results are made by hand, so no port is opened.
 */
#include "cli/exitstatus.h"
#include "cli/portjob.h"
#include "programming/hexcheck.h"

#include <QTest>

using namespace bl4410;

// Lets addColumn and QFETCH carry an ExitStatus as a table cell. The macro has to stand at global
// scope, outside the namespace, so the type is named in full.
Q_DECLARE_METATYPE(bl4410::ExitStatus)

class ExitStatusTest : public QObject {
    Q_OBJECT

private slots:
    void perPort_data();
    void perPort();
    void severalPortsTakeTheHighest();
    void checkedFile();
};

void ExitStatusTest::perPort_data()
{
    QTest::addColumn<PortResult>("result");
    QTest::addColumn<ExitStatus>("status");
    QTest::addColumn<QString>("outcome");

    // `device`: the port opened (and, with a failure, was lost later).
    const auto run = [](RunEnd end, int dataerrors = 0, std::optional<FailureKind> failure = std::nullopt,
                        const char* device = "") {
        PortResult r;
        r.command = CliCommand::Write;
        r.port = QStringLiteral("COM1");
        r.device = QLatin1String(device);
        r.runEnd = end;
        r.statistics.dataerrors = dataerrors;
        // The text "failed" comes back in the rows where the port did not open, as "port did not
        // open: failed". With a device set, the expected text is "port lost" instead.
        if (failure)
            r.portFailure = Failure{1, QStringLiteral("failed"), *failure};
        return r;
    };
    const auto single = [](CliCommand command, bool answered, Rgb colour = AppYellow) {
        PortResult r;
        r.command = command;
        r.port = QStringLiteral("COM1");
        // For a reset, `answered` stands for the frame having gone out.
        r.answered = command != CliCommand::Reset && answered;
        // Ping with true gives answered true and sent false; Reset with true gives answered false
        // and sent true.
        r.sent = command == CliCommand::Reset && answered;
        r.display.colour = colour;
        return r;
    };

    QTest::newRow("clean transfer") << run(RunEnd::Completed) << ExitStatus::Success << "completed";
    QTest::newRow("transfer with data errors")
        << run(RunEnd::CompletedWithRejectedLines, 3) << ExitStatus::BoardErrors << "completed with rejected lines";
    QTest::newRow("end of file before the last line")
        << run(RunEnd::EndedEarly) << ExitStatus::BoardErrors << "end of file answered before the last line";
    QTest::newRow("stopped at a rejected line")
        << run(RunEnd::DataErrorStop, 1) << ExitStatus::BoardErrors << "stopped at a rejected line";
    QTest::newRow("erase refused") << run(RunEnd::EraseRefused) << ExitStatus::BoardErrors << "erase refused";
    // One data error is counted here too, yet the timeout decides: NoAnswer, not BoardErrors.
    QTest::newRow("entry timed out") << run(RunEnd::EntryFailed, 1) << ExitStatus::NoAnswer
                                     << "no bootloader entry answer";
    QTest::newRow("erase timed out") << run(RunEnd::EraseFailed, 1) << ExitStatus::NoAnswer << "no erase answer";
    QTest::newRow("line timed out") << run(RunEnd::TransferTimedOut, 1) << ExitStatus::NoAnswer
                                    << "no answer to a line";
    QTest::newRow("file refused") << run(RunEnd::FileRefused) << ExitStatus::FileRefused << "file refused";
    QTest::newRow("port failure outranks a timeout")
        << run(RunEnd::TransferTimedOut, 1, FailureKind::LineLost, "/dev/pts/9") << ExitStatus::PortFailure
        << "port lost";
    QTest::newRow("run ended on a port failure")
        << run(RunEnd::PortFailed, 0, FailureKind::LineLost, "/dev/pts/9") << ExitStatus::PortFailure << "port lost";
    QTest::newRow("port held by another program")
        << run(RunEnd::NotStarted, 0, FailureKind::Busy) << ExitStatus::PortFailure << "port did not open: failed";
    QTest::newRow("port of an unknown kind of failure")
        << run(RunEnd::NotStarted, 0, FailureKind::Other) << ExitStatus::PortFailure << "port did not open: failed";
    QTest::newRow("entry done") << run(RunEnd::EntryDone) << ExitStatus::Success << "in the bootloader";
    QTest::newRow("ping answered") << single(CliCommand::Ping, true) << ExitStatus::Success << "answered";
    QTest::newRow("ping unanswered") << single(CliCommand::Ping, false) << ExitStatus::NoAnswer << "no answer";
    // Both Send rows were answered; the colour alone tells them apart, RejectRed giving
    // BoardErrors and StatusBlue giving Success.
    QTest::newRow("send answered with a rejection")
        << single(CliCommand::Send, true, RejectRed) << ExitStatus::BoardErrors << "refused";
    QTest::newRow("send answered with a status")
        << single(CliCommand::Send, true, StatusBlue) << ExitStatus::Success << "answered";
    QTest::newRow("reset sent") << single(CliCommand::Reset, true) << ExitStatus::Success << "sent";
}

void ExitStatusTest::perPort()
{
    QFETCH(PortResult, result);
    QFETCH(ExitStatus, status);
    QFETCH(QString, outcome);

    QCOMPARE(exitStatusOf(result), status);
    QCOMPARE(outcomeText(result), outcome);
}

void ExitStatusTest::severalPortsTakeTheHighest()
{
    // With no ports there is nothing that failed, so an empty list counts as success.
    QCOMPARE(highest({}), ExitStatus::Success);
    // NoAnswer stands in the middle and still wins over the BoardErrors after it, so the result is
    // neither the first nor the last entry.
    QCOMPARE(highest({ExitStatus::Success, ExitStatus::NoAnswer, ExitStatus::BoardErrors}), ExitStatus::NoAnswer);
    QCOMPARE(highest({ExitStatus::PortFailure, ExitStatus::BoardErrors}), ExitStatus::PortFailure);
    QCOMPARE(exitCode(ExitStatus::NoAnswer), 5);
    QCOMPARE(exitCode(ExitStatus::Usage), 2);
}

void ExitStatusTest::checkedFile()
{
    // The Intel HEX end-of-file record: its bytes must add up to 0 modulo 256. 00+00+00+01+FF is
    // 0x100, which fits; with FE the sum is 0xFF and the file is refused.
    QCOMPARE(exitStatusOf(checkHexLines({":00000001FF"})), ExitStatus::Success);
    QCOMPARE(exitStatusOf(checkHexLines({":00000001FE"})), ExitStatus::FileRefused);
}

QTEST_GUILESS_MAIN(ExitStatusTest)
#include "tst_exitstatus.moc"
