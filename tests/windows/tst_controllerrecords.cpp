// The controller window's production log: one record per run that reaches the board, written
// before the run is over, and no run at all while the log cannot take records.

#include "app/alertanswerer.h"
#include "production/outbox.h"
#include "windows/controllerbench.h"

#include "support/testfiles.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <mutex>

using namespace bl4410;
using namespace bl4410::testfiles;

namespace {

// Drives a real controller window against a simulated board and reads back what it left in the log
// file. Each test builds its own ControllerBench, starts the board, queues the files the dialog
// will hand out, sets the log path in the options, and only then opens the window and picks the
// port. The clicks use the button indices below, and a click returns once the run is over, so the
// log can be read straight after it. TestDestination stands at the far end of the outbox, where
// delivery is waited for instead.
constexpr int AppBootEntry = 0;
constexpr int AppWrite = 1;
constexpr int BootWrite = 2;

// A factory destination of the test's: one that takes every record (and keeps it), or one that is away.
class TestDestination final : public RecordDestination {
public:
    // The list is shared with the test, because the destination itself is handed over to the
    // outbox and the test keeps no pointer to it.
    TestDestination(bool away, std::shared_ptr<QList<QByteArray>> taken)
        : m_away(away)
        , m_taken(std::move(taken))
    {
    }
    Delivery deliver(const QByteArray& record) override
    {
        // Refusing comes before the list is touched, so a record held back for the away
        // destination can never be counted as taken.
        if (m_away)
            return {false, QStringLiteral("connection refused")};
        std::lock_guard guard(m_mutex);
        m_taken->append(record);
        return {true, {}};
    }
    static QList<QByteArray> taken(const std::shared_ptr<QList<QByteArray>>& list)
    {
        // The list is copied while the lock is held, so the caller can look through its copy even
        // if another delivery appends meanwhile. The mutex is static, which lets this function
        // share it with deliver() without having an instance.
        std::lock_guard guard(m_mutex);
        return *list;
    }

private:
    bool m_away;
    std::shared_ptr<QList<QByteArray>> m_taken;
    static inline std::mutex m_mutex;
};

} // namespace

class TstControllerRecords : public QObject {
    Q_OBJECT

private slots:
    void everyRunThatReachesTheBoardIsRecorded_data();
    void everyRunThatReachesTheBoardIsRecorded();
    void unwritableLogStopsTheRunBeforeAnythingIsSent();
    void recordsGoToTheFactoryAndWhatWaitsIsShown();
};

// The window's runs reach the station's outbox (handed in, as the program's main builds it): a
// destination that takes records gets the run's record, and one that is away keeps it waiting, which
// the window says under its recording line.
void TstControllerRecords::recordsGoToTheFactoryAndWhatWaitsIsShown()
{
    ControllerBench bench;
    QVERIFY(bench.startBoard(QStringLiteral("boot"), {}));
    bench.chooseFiles({writeHexFileIn(bench.dirPath(), QStringLiteral("board.hex"), hex::image(20))});
    const QString log = QDir(bench.dirPath()).filePath(QStringLiteral("records.jsonl"));
    const DestinationSpec taking{DestinationKind::Folder, QDir(bench.dirPath()).filePath(QStringLiteral("mes")), {}};
    const DestinationSpec away{DestinationKind::Folder, QDir(bench.dirPath()).filePath(QStringLiteral("away")), {}};
    auto taken = std::make_shared<QList<QByteArray>>();
    ControllerWindowOptions options = bench.options();
    // The log and the destinations have to be in the options before open(), since the window is
    // built from them.
    options.config->productionLog = log;
    options.config->recordDestinations = {taking, away};
    // The factory captures the spec and the list by value, so it stays valid however long the
    // outbox keeps it. Both folder specs come through here, and only the one equal to away yields
    // a destination that refuses.
    options.outbox = std::make_shared<Outbox>(
        [away, taken](const DestinationSpec& spec, const QString&) {
            return std::make_unique<TestDestination>(spec == away, taken);
        },
        QStringLiteral("test-station"));
    bench.open(options);
    QVERIFY(bench.choosePort(BenchPort));
    bench.click(BootWrite);
    const QList<QJsonObject> records = readRecords(log);
    QCOMPARE(records.size(), 1);
    // Delivery is not tied to the end of the click, unlike the log line, so this has to wait for
    // the record to arrive.
    QTRY_COMPARE(TestDestination::taken(taken).size(), 1);
    // Equal ids show that the delivered record is the one in the log, not a second one made for
    // the factory.
    QCOMPARE(QJsonDocument::fromJson(TestDestination::taken(taken).first()).object().value(QLatin1String("id")),
             records.first().value(QLatin1String("id")));
    QTRY_COMPARE(bench.text(QStringLiteral("lineWaiting")), QStringLiteral("1 record waiting for %1").arg(away.name()));
}

void TstControllerRecords::everyRunThatReachesTheBoardIsRecorded_data()
{
    QTest::addColumn<QStringList>("board"); // start mode, then more options
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("run");
    QTest::addColumn<int>("blocks");
    QTest::addColumn<int>("dataerrors");
    QTest::addColumn<bool>("withFile");

    QTest::newRow("clean Boot Write") << QStringList{"boot"} << BootWrite << "completed"
                                      << "Boot Write" << 300 << 0 << true;
    // With every 100th line refused, 300 data records give 3 errors and 297 written blocks.
    QTest::newRow("App Write with rejected lines")
        << QStringList{"app", "--bad-every", "100"} << AppWrite << "completed with errors"
        << "App Write" << 297 << 3 << true;
    // The entry is skipped and the board programmed, as in every front end.
    QTest::newRow("App Write on a board in its bootloader") << QStringList{"boot"} << AppWrite << "completed"
                                                            << "App Write" << 300 << 0 << true;
    // The entry gets no answer, so no block is written, yet the attempt reached the board and must
    // leave a record with its single error.
    QTest::newRow("failed entry") << QStringList{"app", "--guard", "0000"} << AppWrite << "no bootloader entry answer"
                                  << "App Write" << 0 << 1 << true;
    QTest::newRow("unplugged board") << QStringList{"boot", "--disconnect-after", "50"} << BootWrite << "port lost"
                                     << "Boot Write" << 48 << 1 << true;
    QTest::newRow("entry alone") << QStringList{"app"} << AppBootEntry << "in the bootloader"
                                 << "entry only" << 0 << 0 << false;
}

void TstControllerRecords::everyRunThatReachesTheBoardIsRecorded()
{
    QFETCH(QStringList, board);
    QFETCH(int, button);
    QFETCH(QString, result);
    QFETCH(QString, run);
    QFETCH(int, blocks);
    QFETCH(int, dataerrors);
    QFETCH(bool, withFile);

    AlertAnswerer answerer; // the unplugged board's port alert
    ControllerBench bench;
    QVERIFY(bench.startBoard(board.first(), board.mid(1)));
    const QString file = writeHexFileIn(bench.dirPath(), QStringLiteral("line 3/board.hex"), hex::image(300));
    // The file is queued for the entry-only row too. That run must not ask for it, which is why
    // its file fields are expected to be null further down.
    bench.chooseFiles({file});
    const QString log = QDir(bench.dirPath()).filePath(QStringLiteral("records.jsonl"));
    ControllerWindowOptions options = bench.options();
    options.config->productionLog = log;
    bench.open(options);
    QVERIFY(bench.choosePort(BenchPort));

    // One millisecond is taken off so that a start stamped in the same millisecond as the click
    // still counts as after it.
    const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
    bench.click(button);
    // The click returns when the run is over; by then its record is on the disk.
    const QList<QJsonObject> records = readRecords(log);
    QCOMPARE(records.size(), 1);
    const QJsonObject record = records.first();
    const auto text = [&](const char* key) { return record.value(QLatin1String(key)).toString(); };
    QCOMPARE(text("result"), result);
    QCOMPARE(text("run"), run);
    QCOMPARE(record.value(QLatin1String("entry")).toBool(), button != BootWrite);
    // The entry and erase fields follow from the button, not from how far the run got: the row
    // with the failed entry still expects erase to be true although nothing was written.
    QCOMPARE(record.value(QLatin1String("erase")).toBool(), button != AppBootEntry);
    QCOMPARE(record.value(QLatin1String("blockswritten")).toInt(), blocks);
    QCOMPARE(record.value(QLatin1String("dataerrors")).toInt(), dataerrors);
    // The count and the list must agree, so the three rejected lines have three entries and a
    // clean run has an empty array.
    QCOMPARE(record.value(QLatin1String("errorlist")).toArray().size(), qsizetype(dataerrors));
    QCOMPARE(text("program"), QStringLiteral("bl4410"));
    QCOMPARE(text("window"), QStringLiteral("controller"));
    // isNull() is false for a missing key, which reads as undefined. The record must therefore
    // contain the key with an explicit null, and the same holds for the file fields of an
    // entry-only run.
    QVERIFY(record.value(QLatin1String("commandLine")).isNull());
    QCOMPARE(text("port"), BenchPort);
    QCOMPARE(text("device"), bench.board().devicePath());
    QCOMPARE(text("adapter"), QStringLiteral("pseudo-terminal"));
    const QDateTime start = QDateTime::fromString(text("start"), Qt::ISODateWithMs);
    const QDateTime end = QDateTime::fromString(text("end"), Qt::ISODateWithMs);
    QVERIFY2(before <= start && start <= end && end <= QDateTime::currentDateTimeUtc(),
             qPrintable(text("start") + " " + text("end")));
    if (withFile) {
        QCOMPARE(text("file"), QDir::toNativeSeparators(file));
        QCOMPARE(record.value(QLatin1String("fileSize")).toInteger(), QFileInfo(file).size());
        QCOMPARE(text("sha256"), sha256Of(file));
    } else {
        for (const char* none : {"file", "fileSize", "sha256"})
            QVERIFY2(record.value(QLatin1String(none)).isNull(), none);
    }
}

void TstControllerRecords::unwritableLogStopsTheRunBeforeAnythingIsSent()
{
    AlertAnswerer answerer;
    ControllerBench bench;
    QVERIFY(bench.startBoard(QStringLiteral("boot")));
    bench.chooseFiles({writeHexFileIn(bench.dirPath(), QStringLiteral("board.hex"), hex::image(10))});
    // The folder in this path does not exist, so opening the log fails. The check at the end also
    // shows that the run does not create the file.
    const QString log = QDir(bench.dirPath()).filePath(QStringLiteral("no folder/records.jsonl"));
    ControllerWindowOptions options = bench.options();
    options.config->productionLog = log;
    bench.open(options);
    QVERIFY(bench.choosePort(BenchPort));

    // Each button starts a different kind of run, and each must be stopped by its own alert,
    // giving three in all. App Boot Entry is included although it writes no file.
    for (int button : {BootWrite, AppWrite, AppBootEntry})
        bench.click(button);
    QCOMPARE(answerer.seen().size(), 3);
    for (const SeenAlert& alert : answerer.seen()) {
        QCOMPARE(alert.title, QStringLiteral("Production log error"));
        QVERIFY2(alert.message.contains(QStringLiteral("production log %1 cannot be opened").arg(log)),
                 qPrintable(alert.message));
    }
    QVERIFY(bench.choices().isEmpty()); // not even the file dialog
    QCOMPARE(bench.loggedFrames(), QStringList());
    QVERIFY(!QFileInfo::exists(log));
}

QTEST_MAIN(TstControllerRecords)
#include "tst_controllerrecords.moc"
