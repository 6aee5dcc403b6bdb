// The line's figures from production logs, read from real files: counts, yields, boards, failure
// reasons, serial numbers, program times, the period and the zone, and the lines that are not records.

#include "report/linelogs.h"
#include "report/markupwriter.h"
#include "report/reportpage.h"
#include "report/reporttime.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

using namespace bl4410;

namespace {

// 64 characters, the length of a SHA-256 in hexadecimal. ShaA is the file hash record() gives by
// default; ShaB is used for job files and for a second firmware file.
const QString ShaA = QString(64, QLatin1Char('a'));
const QString ShaB = QString(64, QLatin1Char('b'));

// A record as the programs write it, with `fields` over a completed run of /fw/app.hex.
QByteArray record(const QJsonObject& fields)
{
    QJsonObject object{
        {QStringLiteral("start"), QStringLiteral("2026-12-17T08:00:00.000Z")},
        {QStringLiteral("end"), QStringLiteral("2026-12-17T08:00:05.000Z")},
        {QStringLiteral("host"), QStringLiteral("bench")},
        {QStringLiteral("port"), QStringLiteral("COM5")},
        {QStringLiteral("window"), QJsonValue()},
        {QStringLiteral("file"), QStringLiteral("/fw/app.hex")},
        {QStringLiteral("sha256"), ShaA},
        {QStringLiteral("run"), QStringLiteral("App Write")},
        {QStringLiteral("result"), QStringLiteral("completed")},
        {QStringLiteral("errorlist"), QJsonArray()},
        {QStringLiteral("programtime"), 4.0},
    };
    // insert() replaces a default of the same key. A field given as QJsonValue() is therefore
    // written as null; it does not remove the key.
    for (auto it = fields.begin(); it != fields.end(); ++it)
        object.insert(it.key(), it.value());
    // Compact JSON holds no line breaks, so the record is one line, and the newline marks it as
    // finished. growingLogIsFollowed() depends on that ending.
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

QJsonObject job(const QString& name)
{
    return {{QStringLiteral("name"), name}, {QStringLiteral("sha256"), ShaB}};
}

// Only the number varies; bytes and address are the same for all serial numbers here.
QJsonObject serial(const QString& number)
{
    return {{QStringLiteral("number"), number},
            {QStringLiteral("bytes"), QStringLiteral("00")},
            {QStringLiteral("address"), QStringLiteral("0x0000F000")}};
}

// "HH:mm" or "HH:mm:ss" on the day the records are of, UTC.
QString at(const QString& time)
{
    // One colon means the seconds are missing: "08:00" becomes 2026-12-17T08:00:00.000Z, while
    // "08:00:10" has two colons and gets nothing added.
    return QStringLiteral("2026-12-17T%1%2.000Z")
        .arg(time, time.count(QLatin1Char(':')) == 1 ? QStringLiteral(":00") : QString());
}

// Owns the temporary folder the logs lie in. The folder is deleted with this object, so it has to
// live as long as something still reads the files.
class Logs {
public:
    // Writes each log (file name, content) into a folder of its own.
    QStringList write(const QList<std::pair<QString, QByteArray>>& logs)
    {
        QStringList paths;
        for (const auto& [name, content] : logs) {
            const QString path = m_dir.filePath(name);
            QFile file(path);
            // A short write counts as a failure too. qFatal ends the program because the QTest
            // macros return without a value, which a function returning a list cannot do. The file
            // closes at the end of each turn, so its content is written out before a reader opens
            // it.
            if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
                qFatal("cannot write %s", qPrintable(path));
            paths << path;
        }
        return paths;
    }
    // Gives a path in the folder without creating the file, which is how a test names a log that
    // is missing.
    QString path(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

// Writes the logs, reads them once and returns the report by value, since both the reader and the
// folder are gone when the function returns. The zone defaults to UTC so that hours do not depend
// on the machine the test runs on.
LineReport reportOf(const QList<std::pair<QString, QByteArray>>& logs, const ReportFilter& filter = {},
                    std::optional<JobRange> range = std::nullopt, const QTimeZone& zone = QTimeZone::utc())
{
    Logs files;
    LineLogs lineLogs(files.write(logs), filter, std::move(range), zone);
    lineLogs.update(true);
    return lineLogs.report();
}

const GroupFigures* findGroup(const LineReport& report, const QString& job, const QString& sha256 = {})
{
    for (const GroupFigures& group : report.groups) {
        // With a job name the hash is not looked at; without one the group is a plain firmware
        // file and is found by its hash. The pointer leads into the report's own list, so the
        // report must outlive it; nullptr means no such group.
        if (group.job == job && (job.isEmpty() ? group.sha256 == sha256 : true))
            return &group;
    }
    return nullptr;
}

// Names the order of the four tallies: "completed" is passed, "completed with errors" is rejected,
// "stopped" is stopped, and other results of a programming run are failed.
RunTally counts(int passed, int rejected, int failed, int stopped)
{
    return {passed, rejected, failed, stopped};
}

} // namespace

// The tests go from log text to figures: records are written to files, read by LineLogs, and the
// LineReport is compared with numbers worked out by hand from the records. A slot with a twin
// ending in _data runs once per row of that twin.
class LineFiguresTest : public QObject {
    Q_OBJECT

private slots:
    void verdictsPerGroupStationAndPlace();
    void boardsByLabelThenSerialNumber();
    void sameRecordInTwoLogsCountsOnce();
    void filter_data();
    void filter();
    void failureReasonsRankedByRuns();
    void serialNumbers_data();
    void serialNumbers();
    void jobRangeAsTheProgramsReadIt_data();
    void jobRangeAsTheProgramsReadIt();
    void programTimesPerStation();
    void linesThatAreNotRecordsAreNamed();
    void growingLogIsFollowed();
    void refusedBoardsAndStationEventsAreNoRuns();
    void hoursInTheStationsZone();
    void reportTime_data();
    void reportTime();
    void htmlTextEscapesEveryMarkupCharacter();
    void markupWriterEscapesAndClosesByConstruction();
    void refusalsAndTimeWithoutTheLineDatabase();
    void throughputCyclesAndTheLastShift();
    void groupsOnTheSamePlacesKeepTheirOwnFigures();
    void lowestYieldFirst_data();
    void lowestYieldFirst();
};

void LineFiguresTest::verdictsPerGroupStationAndPlace()
{
    // Seven records without a station: one passed, one rejected, one failed on a gang slot, one
    // stopped, two failed by their words, and one that only entered the bootloader and has no
    // firmware file.
    const QByteArray a = record({}) + record({{QStringLiteral("result"), QStringLiteral("completed with errors")}}) +
                         record({{QStringLiteral("result"), QStringLiteral("no answer to a line")},
                                 {QStringLiteral("window"), QStringLiteral("Slot 2")},
                                 {QStringLiteral("port"), QStringLiteral("COM6")}}) +
                         record({{QStringLiteral("result"), QStringLiteral("stopped")}}) +
                         // Older words, and words this program never wrote: both failures.
                         record({{QStringLiteral("result"), QStringLiteral("port failure")}}) +
                         record({{QStringLiteral("result"), QStringLiteral("smoke")}}) +
                         record({{QStringLiteral("run"), QStringLiteral("entry only")},
                                 {QStringLiteral("file"), QJsonValue()},
                                 {QStringLiteral("sha256"), QJsonValue()},
                                 {QStringLiteral("result"), QStringLiteral("in the bootloader")}});
    // Three records for three groups: the first joins /fw/app.hex from another station, the second
    // has its own file, and the third goes to its job although it carries the same file and hash
    // as the first.
    const QByteArray b =
        record({{QStringLiteral("station"), QStringLiteral("line7-c")}}) +
        record({{QStringLiteral("sha256"), ShaB}, {QStringLiteral("file"), QStringLiteral("/fw/b.hex")}}) +
        record({{QStringLiteral("job"), job(QStringLiteral("app21"))}});
    const LineReport report = reportOf({{QStringLiteral("line7-a.jsonl"), a}, {QStringLiteral("line7-b.log"), b}});

    // The entry-only run is counted here and makes no group, otherwise there would be four.
    QCOMPARE(report.entryOnlyRuns, 1);
    QCOMPARE(report.groups.size(), 3);
    // Jobs first, then files by path.
    QCOMPARE(report.groups.at(0).job, QStringLiteral("app21"));
    QCOMPARE(report.groups.at(1).file, QStringLiteral("/fw/app.hex"));
    QCOMPARE(report.groups.at(2).file, QStringLiteral("/fw/b.hex"));

    const GroupFigures* app = findGroup(report, {}, ShaA);
    QVERIFY(app);
    QCOMPARE(app->counts, counts(2, 1, 3, 1));
    // Stopped runs are left out of the yield: 2 passed of 2 + 1 + 3 = 6, not of 7.
    QCOMPARE(*app->counts.yield(), 100.0 * 2 / 6);
    QCOMPARE(app->stations.size(), 2);
    // A record without a station is the station its log is named after.
    QCOMPARE(app->stations.at(0).station, QStringLiteral("line7-a"));
    QCOMPARE(app->stations.at(0).counts, counts(1, 1, 3, 1));
    QCOMPARE(app->stations.at(1).station, QStringLiteral("line7-c"));
    QCOMPARE(app->stations.at(1).counts, counts(1, 0, 0, 0));
    // A gang slot is a place of its own, named with its port.
    QStringList places;
    for (const PlaceFigures& place : app->places)
        places << place.station + QLatin1Char('/') + place.place;
    QCOMPARE(places, (QStringList{QStringLiteral("line7-a/COM5"), QStringLiteral("line7-a/Slot 2 (COM6)"),
                                  QStringLiteral("line7-c/COM5")}));
    // The gang slot holds just the "no answer to a line" run; the station's other runs stay with
    // COM5.
    QCOMPARE(app->places.at(1).counts, counts(0, 0, 1, 0));
}

// A board's runs are put in order of time across both logs; its first run decides the first-pass
// yield and its last run the final yield. A board is known by its label, or by its serial number
// when it has no label.
void LineFiguresTest::boardsByLabelThenSerialNumber()
{
    // The fields are copied because start and result are set over whatever the caller passed.
    const auto run = [](const QString& time, const QString& result, const QJsonObject& more) {
        QJsonObject fields = more;
        fields.insert(QStringLiteral("start"), at(time));
        fields.insert(QStringLiteral("result"), result);
        return record(fields);
    };
    const QString passed = QStringLiteral("completed");
    const QString failed = QStringLiteral("erase refused");
    const QJsonObject labelA{{QStringLiteral("label"), QStringLiteral("PCB-1")}};
    const QJsonObject labelB{{QStringLiteral("label"), QStringLiteral("PCB-2")}};
    // The label wins over the serial number: a board programmed again gets a new number.
    const QJsonObject labelC1{{QStringLiteral("label"), QStringLiteral("PCB-3")},
                              {QStringLiteral("serial"), serial("7")}};
    const QJsonObject labelC2{{QStringLiteral("label"), QStringLiteral("PCB-3")},
                              {QStringLiteral("serial"), serial("8")}};
    const QJsonObject serialD{{QStringLiteral("serial"), serial("9")}};
    // The retest comes in the first log, the board's first run in the second: time decides.
    const QByteArray first = run(QStringLiteral("09:00"), passed, labelA) +
                             run(QStringLiteral("08:10"), passed, labelB) +
                             run(QStringLiteral("09:30"), failed, labelC2) +
                             run(QStringLiteral("08:20"), passed, serialD) + run(QStringLiteral("08:30"), failed, {});
    // PCB-1 failed at 08:00 here and passed at 09:00 in the first log; PCB-3 passed at 08:40 here
    // and failed at 09:30 there. Going by the order of reading would turn both boards round.
    const QByteArray second =
        run(QStringLiteral("08:00"), failed, labelA) + run(QStringLiteral("08:40"), passed, labelC1);
    const LineReport report = reportOf({{QStringLiteral("a.jsonl"), first}, {QStringLiteral("b.jsonl"), second}});

    const BoardYield& boards = report.groups.at(0).boards;
    QCOMPARE(boards.boards, 4);          // PCB-1, PCB-2, PCB-3, serial 9
    QCOMPARE(boards.passedFirstTime, 3); // PCB-2, PCB-3, serial 9
    QCOMPARE(boards.passedAtLast, 3);    // PCB-1, PCB-2, serial 9
    // Six runs have a label or a serial number and belong to four boards, which leaves two
    // retests, one each for PCB-1 and PCB-3.
    QCOMPARE(boards.retests, 2);
    // The run at 08:30 has neither label nor serial number, so it belongs to no board and stays
    // out of both yields.
    QCOMPARE(boards.unidentifiedRuns, 1);
    // Both yields are 3 of 4, but from different boards: PCB-1 is missing from the first and PCB-3
    // from the second.
    QCOMPARE(*boards.firstPassYield(), 75.0);
    QCOMPARE(*boards.finalYield(), 75.0);
}

void LineFiguresTest::sameRecordInTwoLogsCountsOnce()
{
    const QByteArray shared = record({{QStringLiteral("id"), QStringLiteral("3f1c")}});
    // The two records without an id are identical byte for byte, yet both have to count.
    const QByteArray own = record({{QStringLiteral("id"), QStringLiteral("9a2b")}}) + record({}) + record({});
    const LineReport report =
        reportOf({{QStringLiteral("a.jsonl"), shared + own}, {QStringLiteral("copy.jsonl"), shared}});
    // Five lines are read: the one with id 3f1c twice, 9a2b once and two without an id. One is
    // dropped as a duplicate and four runs remain.
    QCOMPARE(report.duplicates, 1);
    // Records without an id are never taken for one another.
    QCOMPARE(report.groups.at(0).counts.runs(), 4);
}

void LineFiguresTest::filter_data()
{
    // The numbers in the rows are wrapped in qint64() because a streamed value must have exactly
    // the type of its column.
    QTest::addColumn<QString>("jobName");
    QTest::addColumn<QString>("since");
    QTest::addColumn<QString>("until");
    QTest::addColumn<qint64>("counted");
    QTest::addColumn<qint64>("filteredOut");

    // Runs at 07:59:59.999, 08:00, 12:00 (job app21), next day 00:30.
    QTest::newRow("everything") << ""
                                << ""
                                << "" << qint64(4) << qint64(0);
    // The run at 08:00 itself counts and the one a millisecond earlier does not.
    QTest::newRow("from a time on, the bound taken in") << ""
                                                        << "2026-12-17T08:00Z"
                                                        << "" << qint64(3) << qint64(1);
    // The run at 12:00 sharp falls out, and so does the one on the next day, leaving 07:59:59.999
    // and 08:00.
    QTest::newRow("before a time, the bound left out") << ""
                                                       << ""
                                                       << "2026-12-17T12:00Z" << qint64(2) << qint64(2);
    // As a lower bound the date means its own midnight, as an upper bound the midnight after it.
    // The three runs of the 17th count and the one at 00:30 on the 18th does not.
    QTest::newRow("a date alone as the upper bound takes in the day") << ""
                                                                      << "2026-12-17"
                                                                      << "2026-12-17" << qint64(3) << qint64(1);
    QTest::newRow("one job") << "app21"
                             << ""
                             << "" << qint64(1) << qint64(3);
    // A job without records is no error: nothing is counted and all four runs are reported as
    // filtered out.
    QTest::newRow("a job no record names") << "other"
                                           << ""
                                           << "" << qint64(0) << qint64(4);
}

void LineFiguresTest::filter()
{
    QFETCH(QString, jobName);
    QFETCH(QString, since);
    QFETCH(QString, until);
    QFETCH(qint64, counted);
    QFETCH(qint64, filteredOut);
    const QByteArray log = record({{QStringLiteral("start"), QStringLiteral("2026-12-17T07:59:59.999Z")}}) +
                           record({{QStringLiteral("start"), at(QStringLiteral("08:00"))}}) +
                           record({{QStringLiteral("start"), at(QStringLiteral("12:00"))},
                                   {QStringLiteral("job"), job(QStringLiteral("app21"))}}) +
                           record({{QStringLiteral("start"), QStringLiteral("2026-12-18T00:30:00.000Z")}});
    ReportFilter filter;
    filter.job = jobName;
    const QTimeZone utc = QTimeZone::utc();
    // An empty cell leaves the bound unset. The last argument of parseReportTime is true for the
    // upper bound alone, so that a bare date takes in the whole day.
    if (!since.isEmpty())
        filter.since = parseReportTime(since, utc, false);
    if (!until.isEmpty())
        filter.until = parseReportTime(until, utc, true);
    const LineReport report = reportOf({{QStringLiteral("a.jsonl"), log}}, filter);
    // Summed over the groups, because the app21 run has a group of its own, and because there may
    // be no group at all when nothing passes the filter.
    qint64 runs = 0;
    for (const GroupFigures& group : report.groups)
        runs += group.counts.runs();
    QCOMPARE(runs, counted);
    QCOMPARE(report.filteredOut, filteredOut);
}

// Each run counts once for a reason, however often the reason stands in its error list. Reasons
// come most runs first, and the two with one run each stand in order of their text.
void LineFiguresTest::failureReasonsRankedByRuns()
{
    // Builds a run that completed with errors and carries the given error list.
    const auto rejected = [](const QStringList& entries) {
        QJsonArray list;
        for (const QString& entry : entries)
            list << entry;
        return record(
            {{QStringLiteral("result"), QStringLiteral("completed with errors")}, {QStringLiteral("errorlist"), list}});
    };
    // bs and bs1 differ in the leading number alone. That number and the quoted line at the end
    // are left out of the reason, so both count as the same one, with the run of blanks gone.
    const QString bs = QStringLiteral("02  s  ':nn' Checksum mismatch, frame rejected         $:10...[cr]");
    const QString bs1 = QStringLiteral("01  s  ':nn' Checksum mismatch, frame rejected         $:10...[cr]");
    const QString bf = QStringLiteral("01  f  Frame format error                              $:10...[cr]");
    // The Bs answer occurs in two runs, twice in the first. The "Bootload fail" entry beside it in
    // the second run gives no reason of its own, and the passed run at the end adds nothing.
    const QByteArray log = rejected({bs, bs1}) +
                           rejected({bs1, QStringLiteral("Bootload fail: Wrong erase response Bq")}) + rejected({bf}) +
                           record({{QStringLiteral("result"), QStringLiteral("port lost")}}) +
                           record({{QStringLiteral("result"), QStringLiteral("port lost")}}) +
                           record({{QStringLiteral("result"), QStringLiteral("port lost")}}) +
                           record({{QStringLiteral("result"), QStringLiteral("erase refused")}}) + record({});
    const LineReport report = reportOf({{QStringLiteral("a.jsonl"), log}});
    QList<std::pair<QString, qint64>> ranked;
    // Reduced to pairs so that one comparison checks the texts, the counts and the order.
    for (const FailureReason& failure : report.groups.at(0).failures)
        ranked << std::pair(failure.reason, failure.runs);
    const QList<std::pair<QString, qint64>> expected{
        {QStringLiteral("port lost"), 3},
        // Two answers "Bs" in one run cost that run once.
        {QStringLiteral("rejected line: Bs ':nn' Checksum mismatch, frame rejected"), 2},
        {QStringLiteral("erase refused"), 1},
        {QStringLiteral("rejected line: Bf Frame format error"), 1},
    };
    QCOMPARE(ranked, expected);
}

void LineFiguresTest::serialNumbers_data()
{
    QTest::addColumn<QString>("policy");   // empty: no job file
    QTest::addColumn<QByteArray>("range"); // the job's serial_first, serial_last and serial_step lines
    QTest::addColumn<qint64>("burnt");     // -1: not shown
    QTest::addColumn<qint64>("left");

    // Range 100 to 118 step 2: 10 numbers. 100, 102, 106 programmed; 104 failed before a line carried
    // it, 108 failed after; 110 cut off; 112 failed before a line carried it, then programmed.
    const QByteArray decimal = "serial_first = 100\nserial_last = 119\nserial_step = 2\n";
    // The same three values as in decimal: 0x64 is 100, 0x77 is 119 and 0x2 is 2. The last value
    // is off the step in both, so the range ends at 118.
    const QByteArray hex = "serial_first = 0x64\nserial_last = 0x77\nserial_step = 0x2\n";
    // Programmed are 100, 102, 106 and 112. Under burn 104, 108 and 110 are lost, which leaves 10
    // - 4 - 3 = 3 numbers: 114, 116 and 118.
    QTest::newRow("burn: failed and unknown numbers are gone") << "burn" << decimal << qint64(3) << qint64(3);
    // Under reuse 104 is free again because no line carried it, so 108 and 110 are burnt and four
    // numbers are left: 104, 114, 116 and 118.
    QTest::newRow("reuse: a failed number no line carried comes again") << "reuse" << decimal << qint64(2) << qint64(4);
    QTest::newRow("reuse, the range in hexadecimal") << "reuse" << hex << qint64(2) << qint64(4);
    // Without a job file burnt and left stay empty; value_or(-1) in the test turns that into the
    // -1 given here.
    QTest::newRow("no job file: nothing said about the range") << "" << decimal << qint64(-1) << qint64(-1);
}

void LineFiguresTest::serialNumbers()
{
    QFETCH(QString, policy);
    QFETCH(QByteArray, range);
    QFETCH(qint64, burnt);
    QFETCH(qint64, left);
    struct Run {
        const char* number;
        QJsonValue state;
        QJsonValue mayHold; // as the store settled it; none: a record that does not say
        const char* start;
    };
    // The two runs of 112 stand in reverse: programmed at 08:07 comes before failed at 08:06. A
    // count that let the last line decide would take 112 for a failed number.
    const QList<Run> runs{{"100", QStringLiteral("programmed"), true, "08:00"},
                          {"102", QStringLiteral("programmed"), QJsonValue(), "08:01"},
                          {"104", QStringLiteral("failed"), false, "08:02"},
                          {"106", QStringLiteral("programmed"), true, "08:03"},
                          {"108", QStringLiteral("failed"), true, "08:04"},
                          {"110", QJsonValue(), QJsonValue(), "08:05"},
                          {"112", QStringLiteral("programmed"), true, "08:07"},
                          {"112", QStringLiteral("failed"), false, "08:06"}};
    QByteArray log;
    // A state or mayHold without a value is written as null: 110 has no known outcome, and 102
    // does not say whether the board may hold the number.
    for (const Run& run : runs)
        log += record({{QStringLiteral("job"), job(QStringLiteral("app21"))},
                       {QStringLiteral("start"), at(QLatin1String(run.start))},
                       {QStringLiteral("serial"), serial(QLatin1String(run.number))},
                       {QStringLiteral("serial_state"), run.state},
                       {QStringLiteral("serial_may_hold"), run.mayHold}});
    Logs files;
    std::optional<JobRange> jobRange;
    if (!policy.isEmpty()) {
        // The firmware it names is not there: a report reads the range alone.
        const QStringList paths =
            files.write({{QStringLiteral("app21.bl4410job"),
                          "firmware = app.hex  # the released one\nfirmware_sha256 = " + QByteArray(64, 'a') +
                              "\nserial_address = 0xF000\nserial_format = le\nserial_size = 4\n" + range +
                              "serial_failed = " + policy.toUtf8() + "\n"}});
        // The result holds either the range or the text of what is wrong. The text is looked at
        // first, since std::get<JobRange> throws when there is no range.
        const std::variant<JobRange, QString> read = readJobRange(paths.first());
        if (const QString* problem = std::get_if<QString>(&read))
            QFAIL(qPrintable(*problem));
        jobRange = std::get<JobRange>(read);
        QCOMPARE(jobRange->name, QStringLiteral("app21"));
        // 100, 102 and so on up to 118; the 119 of the file is not reached in steps of 2.
        QVERIFY(jobRange->size() == 10);
    }
    const LineReport report = reportOf({{QStringLiteral("a.jsonl"), log}}, {}, jobRange);
    const SerialFigures& serials = report.groups.at(0).serials;
    // These three count runs, not numbers: 112 is in both programmed and failed, so they add up to
    // the eight records.
    QCOMPARE(serials.programmed, 4);
    QCOMPARE(serials.failed, 3);
    QCOMPARE(serials.unknown, 1);
    QCOMPARE(serials.burnt.value_or(-1), burnt);
    QCOMPARE(serials.left.value_or(-1), left);
}

// The range is read by the job parser the programs use: sizes past 64 bits, and the jobs they
// refuse refused with their words.
void LineFiguresTest::jobRangeAsTheProgramsReadIt_data()
{
    // A row expects either a size or a refusal: an empty size means the job has to be refused, and
    // the refusal cell then holds words the message must contain.
    QTest::addColumn<bool>("pinned");     // the job has its firmware_sha256 line
    QTest::addColumn<QByteArray>("keys"); // after the firmware lines
    QTest::addColumn<QString>("size");    // of the range; empty: refused
    QTest::addColumn<QString>("refusal");

    const QByteArray ascii32 = "serial_address = 0xF000\nserial_format = ascii\nserial_size = 32\n";
    // From 1 to 2 to the power of 96 in steps of 1, the step when no serial_step is given, makes
    // 79228162514264337593543950336 numbers, too many for a 64-bit count.
    QTest::newRow("a range past 64 bits")
        << true << ascii32 + "serial_first = 1\nserial_last = 0x1000000000000000000000000\n"
        << QStringLiteral("79228162514264337593543950336") << QString();
    // A job without serial keys is valid and has a range of size 0, which is not the same as being
    // refused.
    QTest::newRow("no serial numbers") << true << QByteArray() << QStringLiteral("0") << QString();
    QTest::newRow("no firmware_sha256") << false << QByteArray() << QString()
                                        << QStringLiteral("no firmware_sha256 line");
    QTest::newRow("serial keys half given") << true << QByteArray("serial_first = 1\nserial_last = 9\n") << QString()
                                            << QStringLiteral("a serial number needs serial_address");
    // A misspelt key is refused by name and not passed over, as it would otherwise silently leave
    // the range without its first number.
    QTest::newRow("a key no job knows") << true << QByteArray("serial_frist = 1\n") << QString()
                                        << QStringLiteral("'serial_frist' is not a key a job knows");
    // The keys are given in hexadecimal, but the refusal names them in decimal: 0x1F is 31 and
    // 0x20 is 32.
    QTest::newRow("the last below the first") << true << ascii32 + "serial_first = 0x20\nserial_last = 0x1F\n"
                                              << QString() << QStringLiteral("serial_last 31 is below serial_first 32");
}

void LineFiguresTest::jobRangeAsTheProgramsReadIt()
{
    QFETCH(bool, pinned);
    QFETCH(QByteArray, keys);
    QFETCH(QString, size);
    QFETCH(QString, refusal);
    QByteArray content = "firmware = /nowhere/app.hex\n";
    if (pinned)
        content += "firmware_sha256 = " + QByteArray(64, 'a') + '\n';
    Logs files;
    const QString path = files.write({{QStringLiteral("w.bl4410job"), content + keys}}).first();
    const std::variant<JobRange, QString> read = readJobRange(path);
    // The message is searched and not compared as a whole, since it must also name the job file by
    // its path.
    if (size.isEmpty()) {
        const QString* problem = std::get_if<QString>(&read);
        QVERIFY(problem);
        QVERIFY2(problem->contains(refusal), qPrintable(*problem));
        QVERIFY2(problem->contains(path), qPrintable(*problem));
        return;
    }
    if (const QString* problem = std::get_if<QString>(&read))
        QFAIL(qPrintable(*problem));
    // Compared as text, because the largest size here does not fit an integer column.
    QCOMPARE(serialText(std::get<JobRange>(read).size()), size);
}

void LineFiguresTest::programTimesPerStation()
{
    // A run with the given station, program time and result; the result defaults to a passed run.
    const auto timed = [](const QString& station, double seconds, const QString& result = QStringLiteral("completed")) {
        return record({{QStringLiteral("station"), station},
                       {QStringLiteral("programtime"), seconds},
                       {QStringLiteral("result"), result}});
    };
    const QByteArray log =
        timed(QStringLiteral("a"), 4.0) + timed(QStringLiteral("a"), 4.5) + timed(QStringLiteral("a"), 6.25) +
        timed(QStringLiteral("a"), 5.0, QStringLiteral("completed with errors")) +
        // A run that failed or was stopped part-way says nothing of a board's time.
        timed(QStringLiteral("a"), 0.8, QStringLiteral("no answer to a line")) +
        timed(QStringLiteral("a"), 60.0, QStringLiteral("stopped")) + timed(QStringLiteral("b"), 4.321);
    // Station a keeps 4.0, 4.5, 5.0 and 6.25 s. With an even count the median is the mean of the
    // middle two, (4.5 + 5.0) / 2 = 4.75. The 60 s of the stopped run would otherwise be the
    // slowest.
    const LineReport report = reportOf({{QStringLiteral("a.jsonl"), log}});
    const QList<ProgramTimes>& times = report.groups.at(0).programTimes;
    QCOMPARE(times.size(), 2);
    QCOMPARE(times.at(0).station, QStringLiteral("a"));
    QCOMPARE(times.at(0).runs, 4);
    QCOMPARE(*times.at(0).medianSeconds, 4.75);
    QCOMPARE(*times.at(0).slowestSeconds, 6.25);
    // With a single run the median is that run's time.
    QCOMPARE(*times.at(1).medianSeconds, 4.321);
}

void LineFiguresTest::linesThatAreNotRecordsAreNamed()
{
    const QByteArray log = record({}) + "\n   \n" + "{\"start\":\"2026-12-17T08:00:00Z\"\n" +
                           "{\"start\":\"yesterday\",\"result\":\"completed\"}\n" +
                           "{\"start\":\"2026-12-17T08:00:00.000Z\"}\n" + "[1,2]\n" + record({});
    Logs files;
    const QStringList paths = files.write({{QStringLiteral("a.jsonl"), log}});
    // The second path was never written. It must not stop the first log from being read.
    LineLogs logs(paths + QStringList{files.path(QStringLiteral("missing.jsonl"))}, {}, std::nullopt);
    logs.update(true);
    const LineReport report = logs.report();
    QCOMPARE(report.groups.at(0).counts.runs(), 2);
    QCOMPARE(report.unreadTotal, 4);
    QStringList named;
    for (const UnreadRecord& unread : report.unread)
        named << QStringLiteral("%1: %2").arg(unread.line).arg(unread.reason);
    QCOMPARE(named, (QStringList{QStringLiteral("4: not a JSON object"), QStringLiteral("5: no valid start time"),
                                 QStringLiteral("6: no result"), QStringLiteral("7: not a JSON object")}));
    // The logs are reported in the order of the paths given, so the missing one is at index 1.
    QCOMPARE(report.logs.at(0).unread, 4);
    QCOMPARE(report.logs.at(1).records, 0);
    QVERIFY2(!report.logs.at(1).failure.isEmpty(), "a missing log is named with why");
}

// One LineLogs object is kept through all the steps, since it has to remember how far it read the
// file between one update() and the next.
void LineFiguresTest::growingLogIsFollowed()
{
    Logs files;
    const QString path = files.write({{QStringLiteral("a.jsonl"), record({})}}).first();
    LineLogs logs({path}, {}, std::nullopt);
    logs.update();
    QCOMPARE(logs.report().groups.at(0).counts.runs(), 1);

    // A record its writer has not ended yet is neither counted nor taken for a broken line.
    const QByteArray next = record({{QStringLiteral("result"), QStringLiteral("erase refused")}});
    // The file stays open across the next update(), like that of a program halfway through writing
    // a record.
    QFile file(path);
    QVERIFY(file.open(QIODevice::Append));
    // 40 bytes end inside the JSON text, before the newline. Without flush() they would stay in
    // QFile's buffer and the update below would see no change at all.
    file.write(next.left(40));
    file.flush();
    logs.update();
    QCOMPARE(logs.report().groups.at(0).counts.runs(), 1);
    QCOMPARE(logs.report().unreadTotal, 0);
    // Brings the rest together with the newline that completes the record; close() writes it out
    // before the next update().
    file.write(next.mid(40));
    file.close();
    logs.update();
    QCOMPARE(logs.report().groups.at(0).counts, counts(1, 0, 1, 0));
    // Only what arrived since the read before was read.
    QCOMPARE(logs.report().lastRead.bytes, next.size() - 40);
    QVERIFY(!logs.report().lastRead.whole);

    // Rotated: a new, shorter file at the path is read from its start, nothing counted twice.
    QVERIFY(QFile::remove(path));
    // The folder is the same, so the new file gets the same path. It holds one record where the
    // old one held two, and the figures of the old file must be gone: one failed run and nothing
    // passed.
    files.write({{QStringLiteral("a.jsonl"), record({{QStringLiteral("result"), QStringLiteral("port lost")}})}});
    logs.update();
    QCOMPARE(logs.report().groups.at(0).counts, counts(0, 0, 1, 0));
    QVERIFY(logs.report().lastRead.whole);
}

void LineFiguresTest::refusedBoardsAndStationEventsAreNoRuns()
{
    // Written out as raw text, independent of the helpers. The job's sha256 is "b" here, while
    // job() gives 64 of them; the lines still share one group, as a job's group goes by its name.
    const QByteArray refused =
        R"({"id":"r1","start":"2026-12-17T08:00:00.000Z","end":"2026-12-17T08:00:00.000Z",)"
        R"("program":"bl4410-gang","station":"a","port":"COM5","job":{"name":"app21","sha256":"b"},)"
        R"("label":"PCB-1","result":"refused","refusal":"label passed","refusalText":"passed before"})"
        "\n";
    const QByteArray away = R"({"id":"e1","event":"line database away","time":"2026-12-17T08:01:00.000Z",)"
                            R"("program":"bl4410-gang","station":"a","job":{"name":"app21","sha256":"b"}})"
                            "\n";
    // The same lines in a second log (a copy) count once, by their ids, in their job's figures.
    const QByteArray run = record(
        {{QStringLiteral("station"), QStringLiteral("a")}, {QStringLiteral("job"), job(QStringLiteral("app21"))}});
    const LineReport report =
        reportOf({{QStringLiteral("a.jsonl"), refused + run + away}, {QStringLiteral("copy.jsonl"), refused + away}});
    QCOMPARE(report.groups.size(), 1);
    QCOMPARE(report.groups.at(0).counts.runs(), 1);
    // The refused board has a label but was not programmed, so it makes no board, and the run
    // itself has neither label nor serial number.
    QCOMPARE(report.groups.at(0).boards.boards, 0);
    QCOMPARE(report.unreadTotal, 0);
    // The refusal and the event each stand in both logs and count once, because their ids are the
    // same.
    QCOMPARE(report.refusedRuns, 1);
    QCOMPARE(report.stationEvents, 1);
    QCOMPARE(report.groups.at(0).stops.size(), 1);
    QCOMPARE(report.groups.at(0).stops.at(0).refused, 1);
    // The database is not reported back in these logs; a span still open counts as one all the
    // same.
    QCOMPARE(report.groups.at(0).stops.at(0).databaseAwaySpans, 1);
}

void LineFiguresTest::hoursInTheStationsZone()
{
    // India is 5:30 ahead of UTC: 02:20Z and 02:40Z are 07:50 and 08:10 there, two hours apart in
    // the table though one hour in UTC; the hour between 08:00 and 11:00 local without runs is shown empty.
    const QByteArray log = record({{QStringLiteral("start"), at(QStringLiteral("02:20"))}}) +
                           record({{QStringLiteral("start"), at(QStringLiteral("02:40"))},
                                   {QStringLiteral("result"), QStringLiteral("no answer to a line")}}) +
                           record({{QStringLiteral("start"), at(QStringLiteral("05:35"))}});
    // Qt looks the zone up in the time zone data of the system, so it is checked before it is
    // used; an invalid zone would only show up as wrong hours.
    const QTimeZone india(QByteArrayLiteral("Asia/Kolkata"));
    QVERIFY(india.isValid());
    const LineReport report = reportOf({{QStringLiteral("a.jsonl"), log}}, {}, std::nullopt, india);
    const QList<HourFigures>& hours = report.groups.at(0).hours;
    QStringList shown;
    // Each hour is shown as its local start and passed/runs. 05:35Z is 11:05 in India, so the list
    // runs from 07:00 to 11:00 with the two empty hours in between.
    for (const HourFigures& hour : hours)
        shown << QDateTime::fromMSecsSinceEpoch(hour.startMs, india).toString(QStringLiteral("HH:mm")) +
                     QStringLiteral(" %1/%2").arg(hour.counts.passed).arg(hour.counts.runs());
    QCOMPARE(shown, (QStringList{QStringLiteral("07:00 1/1"), QStringLiteral("08:00 0/1"), QStringLiteral("09:00 0/0"),
                                 QStringLiteral("10:00 0/0"), QStringLiteral("11:00 1/1")}));
}

void LineFiguresTest::reportTime_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("endOfDay");
    QTest::addColumn<QString>("utc"); // empty: refused

    // The station's zone here is Europe/Berlin, one hour ahead of UTC in December.
    QTest::newRow("a date is its local midnight") << "2026-12-17" << false << "2026-12-16T23:00:00.000Z";
    // The 17th as an upper bound means midnight at the start of the 18th in Berlin, which is
    // 23:00Z on the 17th.
    QTest::newRow("a date as an upper bound is the next midnight")
        << "2026-12-17" << true << "2026-12-17T23:00:00.000Z";
    // endOfDay is true here and changes nothing: it matters for a date alone, and a time that is
    // given stays as it is.
    QTest::newRow("local minutes") << "2026-12-17T08:30" << true << "2026-12-17T07:30:00.000Z";
    QTest::newRow("a space for the T, seconds") << "2026-12-17 08:30:15" << false << "2026-12-17T07:30:15.000Z";
    // A time with its own Z or offset is taken as it stands, and the station's zone plays no part:
    // 08:30+05:30 in the next row is 03:00Z.
    QTest::newRow("UTC given") << "2026-12-17T08:30Z" << false << "2026-12-17T08:30:00.000Z";
    QTest::newRow("an offset given") << "2026-12-17T08:30+05:30" << false << "2026-12-17T03:00:00.000Z";
    // A day the calendar does not have is refused, not carried over into March.
    QTest::newRow("no such day") << "2026-02-30" << false << "";
    QTest::newRow("words") << "yesterday" << false << "";
    QTest::newRow("a time alone") << "08:30" << false << "";
}

void LineFiguresTest::reportTime()
{
    QFETCH(QString, text);
    QFETCH(bool, endOfDay);
    QFETCH(QString, utc);
    const std::optional<qint64> time = parseReportTime(text, QTimeZone(QByteArrayLiteral("Europe/Berlin")), endOfDay);
    // A refused text becomes an empty string, which equals the empty cell of the row.
    QCOMPARE(time ? QDateTime::fromMSecsSinceEpoch(*time, Qt::UTC).toString(Qt::ISODateWithMs) : QString(), utc);
}

void LineFiguresTest::htmlTextEscapesEveryMarkupCharacter()
{
    // Has all five characters with a meaning in markup, both kinds of quote among them, so the
    // text fits an attribute as well as an element. The ampersands the escaping brings in must not
    // be escaped a second time.
    QCOMPARE(htmlText(u"<script>alert('x & \"y\"')</script>"),
             QStringLiteral("&lt;script&gt;alert(&#39;x &amp; &quot;y&quot;&#39;)&lt;/script&gt;"));
}

void LineFiguresTest::markupWriterEscapesAndClosesByConstruction()
{
    MarkupWriter out;
    // literal() puts its argument out unchanged; it is for fixed markup, while values go through
    // text(), element() or attribute().
    out.literal("<!DOCTYPE html>");
    out.start("html");
    out.start("meta");
    out.attribute("content", u"a\"b' <c> & d");
    // end() takes no name: it closes the element opened last that is still open. Each start()
    // therefore needs its own end(), and element() opens and closes in one call.
    out.end();
    out.start("td");
    out.attribute("data-figure", QStringLiteral("runs"));
    out.end();
    out.start("svg");
    // Text that tries to close the title and open a script has to come out as plain characters
    // inside the title.
    out.element("title", QStringLiteral("</title><script>x</script>"));
    out.start("rect");
    // The last argument is the number of decimals, so 4.0 is written as "4.0".
    out.attribute("width", 4.0, 1);
    out.attribute("y", qint64(-3));
    // These two calls close rect and then svg; the text that follows is a child of html again.
    out.end();
    out.end();
    out.text(QStringLiteral("1 < 2 & 3 > 2"));
    out.end();
    // A void element has no end tag, an empty HTML element has one, an empty SVG one closes itself,
    // and no text came in as markup.
    QCOMPARE(out.take(), QStringLiteral("<!DOCTYPE html><html><meta content=\"a&quot;b&#39; &lt;c&gt; &amp; d\">"
                                        "<td data-figure=\"runs\"></td><svg><title>&lt;/title&gt;&lt;script&gt;x"
                                        "&lt;/script&gt;</title><rect width=\"4.0\" y=\"-3\"/></svg>"
                                        "1 &lt; 2 &amp; 3 &gt; 2</html>"));
}

namespace {

// A refused run as the job runner writes it.
QByteArray refused(const QString& station, const QString& time, const QJsonValue& kind)
{
    // Each call makes a new id, so two refusals alike in all else are not dropped as duplicates.
    QJsonObject object{{QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                       {QStringLiteral("start"), at(time)},
                       {QStringLiteral("end"), at(time)},
                       {QStringLiteral("program"), QStringLiteral("bl4410-gang")},
                       {QStringLiteral("station"), station},
                       {QStringLiteral("window"), QStringLiteral("Slot 1")},
                       {QStringLiteral("port"), QStringLiteral("COM5")},
                       {QStringLiteral("job"), job(QStringLiteral("app21"))},
                       {QStringLiteral("label"), QStringLiteral("PCB-9")},
                       {QStringLiteral("result"), QStringLiteral("refused")},
                       {QStringLiteral("refusalText"), QStringLiteral("the label PCB-9 passed before")}};
    // A null kind leaves the key out altogether, which is a refusal that names no kind.
    if (!kind.isNull())
        object.insert(QStringLiteral("refusal"), kind);
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

// A change of the line database a station saw.
QByteArray lineEvent(const QString& station, const QString& time, const QString& what)
{
    // An event has its moment under "time" and carries neither start nor result, which is how it
    // differs from a record of a run.
    const QJsonObject object{{QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                             {QStringLiteral("event"), what},
                             {QStringLiteral("time"), at(time)},
                             {QStringLiteral("program"), QStringLiteral("bl4410-gang")},
                             {QStringLiteral("station"), station},
                             {QStringLiteral("job"), job(QStringLiteral("app21"))}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

// A run of job app21 with its own start and end. It has no label, serial number or id, so it
// counts as a run of an unidentified board and is not matched with another record.
QByteArray run(const QString& station, const QString& port, const QString& start, const QString& end,
               const QString& result = QStringLiteral("completed"))
{
    return record({{QStringLiteral("station"), station},
                   {QStringLiteral("port"), port},
                   {QStringLiteral("job"), job(QStringLiteral("app21"))},
                   {QStringLiteral("start"), at(start)},
                   {QStringLiteral("end"), at(end)},
                   {QStringLiteral("result"), result}});
}

} // namespace

void LineFiguresTest::refusalsAndTimeWithoutTheLineDatabase()
{
    const QString a = QStringLiteral("line7-a");
    const QString b = QStringLiteral("line7-b");
    // Station a: away 08:00 to 08:30, away again 09:00 (said twice) and not back by its last line
    // at 09:45:30: 30 min + 45:30. A "back" with nothing away is nothing.
    const QByteArray logA = lineEvent(a, QStringLiteral("07:30"), QStringLiteral("line database back")) +
                            run(a, QStringLiteral("COM5"), QStringLiteral("07:40"), QStringLiteral("07:41")) +
                            lineEvent(a, QStringLiteral("08:00"), QStringLiteral("line database away")) +
                            refused(a, QStringLiteral("08:10"), QStringLiteral("line database away")) +
                            refused(a, QStringLiteral("08:11"), QStringLiteral("line database away")) +
                            lineEvent(a, QStringLiteral("08:30"), QStringLiteral("line database back")) +
                            refused(a, QStringLiteral("08:40"), QStringLiteral("label passed")) +
                            lineEvent(a, QStringLiteral("09:00"), QStringLiteral("line database away")) +
                            lineEvent(a, QStringLiteral("09:10"), QStringLiteral("line database away")) +
                            run(a, QStringLiteral("COM5"), QStringLiteral("09:45"), QStringLiteral("09:45:30"));
    // Station b: five minutes away; a refusal of no kind named; an event of a later program.
    const QByteArray logB = lineEvent(b, QStringLiteral("10:00"), QStringLiteral("line database away")) +
                            lineEvent(b, QStringLiteral("10:05"), QStringLiteral("line database back")) +
                            refused(b, QStringLiteral("10:06"), QJsonValue()) +
                            lineEvent(b, QStringLiteral("10:07"), QStringLiteral("lid opened")) +
                            run(b, QStringLiteral("COM6"), QStringLiteral("10:20"), QStringLiteral("10:21")) +
                            "{\"event\":\"line database away\",\"time\":\"soon\",\"station\":\"line7-b\"}\n";
    const LineReport report = reportOf({{QStringLiteral("a.jsonl"), logA}, {QStringLiteral("b.jsonl"), logB}});

    // Both stations work on app21, so there is one group, with the stations apart in its stops.
    QCOMPARE(report.groups.size(), 1);
    const GroupFigures& group = report.groups.at(0);
    // Refusals and events are neither runs, nor boards, nor lines unread; an event without its time is.
    QCOMPARE(group.counts, counts(3, 0, 0, 0));
    // The three runs come from 07:40, 09:45 and 10:20. The refusals carry the label PCB-9 and
    // still make no board.
    QCOMPARE(group.boards.unidentifiedRuns, 3);
    QCOMPARE(group.failures.size(), 0);
    // The event whose time is "soon" is the one unread line. It opens no span either, as station b
    // is not away at its end.
    QCOMPARE(report.unreadTotal, 1);
    QCOMPARE(report.unread.at(0).reason, QStringLiteral("no valid event time"));
    QCOMPARE(report.entryOnlyRuns, 0);

    QCOMPARE(group.stops.size(), 2);
    const StationStops& stopsA = group.stops.at(0);
    QCOMPARE(stopsA.station, a);
    QCOMPARE(stopsA.refused, 3);
    // Kinds are ranked by how often they occur: two refusals for the database being away, one for
    // the label.
    QCOMPARE(stopsA.refusals, (QList<std::pair<QString, qint64>>{{QStringLiteral("line database away"), 2},
                                                                 {QStringLiteral("label passed"), 1}}));
    // 08:00 to 08:30 is 30 minutes. The second span runs from 09:00 to the end of the station's
    // last run at 09:45:30, and the repeated "away" at 09:10 neither restarts it nor adds a third.
    QCOMPARE(stopsA.databaseAwayMs, (30 + 45) * 60000 + 30000);
    QCOMPARE(stopsA.databaseAwaySpans, 2);
    QVERIFY(stopsA.databaseAwayAtEnd);
    const StationStops& stopsB = group.stops.at(1);
    QCOMPARE(stopsB.station, b);
    QCOMPARE(stopsB.refused, 1);
    // The refusal without a kind is counted under "other", so the kinds still add up to the
    // refused total.
    QCOMPARE(stopsB.refusals, (QList<std::pair<QString, qint64>>{{QStringLiteral("other"), 1}}));
    QCOMPARE(stopsB.databaseAwayMs, 5 * 60000);
    // The "lid opened" event is read without complaint and touches no span.
    QCOMPARE(stopsB.databaseAwaySpans, 1);
    QVERIFY(!stopsB.databaseAwayAtEnd);
}

void LineFiguresTest::throughputCyclesAndTheLastShift()
{
    const QString a = QStringLiteral("a");
    // COM5 ends runs at 08:00:10, 08:00:40, 08:01:30, 08:01:50 and 09:00:00: cycles of 30, 50 and
    // 20 s, then a pause. The run ending 08:01:30 comes from a log read after the others.
    const QByteArray first = run(a, QStringLiteral("COM5"), QStringLiteral("08:00:05"), QStringLiteral("08:00:10")) +
                             run(a, QStringLiteral("COM5"), QStringLiteral("08:00:35"), QStringLiteral("08:00:40")) +
                             run(a, QStringLiteral("COM5"), QStringLiteral("08:01:45"), QStringLiteral("08:01:50"),
                                 QStringLiteral("port lost")) +
                             run(a, QStringLiteral("COM5"), QStringLiteral("08:59:55"), QStringLiteral("09:00:00")) +
                             run(a, QStringLiteral("COM6"), QStringLiteral("08:20"), QStringLiteral("08:21"));
    // Read last but ended between two runs of the first log. Cycles must be taken from the ends in
    // order of time, or 08:00:40 to 08:01:50 would look like one cycle of 70 s.
    const QByteArray later = run(a, QStringLiteral("COM5"), QStringLiteral("08:01:25"), QStringLiteral("08:01:30"));
    const QByteArray other = run(QStringLiteral("b"), QStringLiteral("COM5"), QStringLiteral("08:30"),
                                 QStringLiteral("08:31"), QStringLiteral("stopped"));
    const LineReport report = reportOf(
        {{QStringLiteral("a.jsonl"), first}, {QStringLiteral("b.jsonl"), other}, {QStringLiteral("c.jsonl"), later}});
    const GroupFigures& group = report.groups.at(0);

    // Boards per hour: runs passed over the hours the station ran in (08:00 and 08:59).
    QCOMPARE(group.throughput.size(), 2);
    QCOMPARE(group.throughput.at(0).station, a);
    // Four passed on COM5 and one on COM6; the run that lost its port does not count.
    QCOMPARE(group.throughput.at(0).runsPassed, 5);
    // The last run started at 08:59:55 and ended at 09:00:00. Hours go by the start, so it adds no
    // second hour.
    QCOMPARE(group.throughput.at(0).hoursWithRuns, 1);
    QCOMPARE(*group.throughput.at(0).passedPerHour(), 5.0);
    // Station b has an hour with a run, though a stopped one, so its rate is 0 and not empty.
    QCOMPARE(group.throughput.at(1).runsPassed, 0);
    QCOMPARE(*group.throughput.at(1).passedPerHour(), 0.0);

    QCOMPARE(group.cycles.size(), 3);
    const PlaceCycles& com5 = group.cycles.at(0);
    QCOMPARE(com5.place, QStringLiteral("COM5"));
    // The ends give gaps of 30, 50 and 20 s, median 30. The failed run at 08:01:50 ends a cycle
    // like any other, and the 58 minutes to 09:00:00 are a pause, left out of the median and the
    // slowest.
    QCOMPARE(com5.cycles, 3);
    QCOMPARE(com5.pauses, 1);
    QCOMPARE(*com5.medianSeconds, 30.0);
    QCOMPARE(*com5.slowestSeconds, 50.0);
    // One run on a place: no cycle.
    QCOMPARE(group.cycles.at(1).place, QStringLiteral("COM6"));
    QCOMPARE(group.cycles.at(1).cycles, 0);
    // With no cycle there is no median; an empty value keeps that apart from 0 seconds.
    QVERIFY(!group.cycles.at(1).medianSeconds);

    // 32 quarters up to the one of the latest end (09:00), empty ones too; a run counts where it ended.
    QCOMPARE(group.lastShift.size(), ShiftQuarters);
    // The last quarter starts at 09:00, and 31 quarters before it is 7 hours 45 minutes earlier,
    // 01:15.
    QCOMPARE(QDateTime::fromMSecsSinceEpoch(group.lastShift.first().startMs, Qt::UTC),
             QDateTime(QDate(2026, 12, 17), QTime(1, 15), Qt::UTC));
    QCOMPARE(QDateTime::fromMSecsSinceEpoch(group.lastShift.last().startMs, Qt::UTC),
             QDateTime(QDate(2026, 12, 17), QTime(9, 0), Qt::UTC));
    // Counted back from the end: -1 is 09:00, -2 is 08:45, and so on to -5 for 08:00. Stations and
    // places are added together here.
    QCOMPARE(group.lastShift.at(ShiftQuarters - 5).counts, counts(3, 0, 1, 0)); // 08:00
    QCOMPARE(group.lastShift.at(ShiftQuarters - 4).counts, counts(1, 0, 0, 0)); // 08:15
    QCOMPARE(group.lastShift.at(ShiftQuarters - 3).counts, counts(0, 0, 0, 1)); // 08:30
    // A run ending exactly at 09:00:00 belongs to the quarter that begins then, not to the one
    // before.
    QCOMPARE(group.lastShift.last().counts, counts(1, 0, 0, 0));
}

void LineFiguresTest::lowestYieldFirst_data()
{
    QTest::addColumn<QList<RunTally>>("places"); // places "p0", "p1", ... of one station
    QTest::addColumn<QStringList>("order");

    // The yields are 50%, 0%, 100% and 90% for p0 to p3.
    QTest::newRow("the lowest yield first, 0% before all")
        << QList<RunTally>{counts(1, 0, 1, 0), counts(0, 0, 3, 0), counts(5, 0, 0, 0), counts(9, 0, 1, 0)}
        << QStringList{"p1", "p0", "p3", "p2"};
    // p0 has stopped runs alone and therefore no yield, which must not pass for 0%. p1 and p2 both
    // have a yield of 0% and are ordered by name.
    QTest::newRow("ties by name; only stopped runs (no yield) last")
        << QList<RunTally>{counts(0, 0, 0, 2), counts(0, 1, 0, 0), counts(0, 0, 1, 0)} << QStringList{"p1", "p2", "p0"};
}

void LineFiguresTest::lowestYieldFirst()
{
    QFETCH(QList<RunTally>, places);
    QFETCH(QStringList, order);
    QList<PlaceFigures> figures;
    for (qsizetype i = 0; i < places.size(); ++i)
        figures << PlaceFigures{QStringLiteral("s"), QStringLiteral("p%1").arg(i), places.at(i)};
    QStringList sorted;
    // The namespace has to be written out: inside the class the test slot of the same name hides
    // the function.
    for (const PlaceFigures& place : bl4410::lowestYieldFirst(figures))
        sorted << place.place;
    QCOMPARE(sorted, order);
}

void LineFiguresTest::groupsOnTheSamePlacesKeepTheirOwnFigures()
{
    // Two jobs take turns on one gang slot, the hour going from 08 to 09 and, in a log read
    // later, back to 08: each place's figures are found once and must stay the job's own.
    const auto slotRun = [](const QString& name, const QString& start, const QString& result) {
        // The end is 30 seconds after the start: at() gets "08:00:30" and leaves the seconds as
        // they are.
        return record({{QStringLiteral("station"), QStringLiteral("a")},
                       {QStringLiteral("window"), QStringLiteral("Slot 1")},
                       {QStringLiteral("port"), QStringLiteral("COM5")},
                       {QStringLiteral("job"), job(name)},
                       {QStringLiteral("start"), at(start)},
                       {QStringLiteral("end"), at(start + QStringLiteral(":30"))},
                       {QStringLiteral("result"), result}});
    };
    const QString one = QStringLiteral("one"), two = QStringLiteral("two");
    const QString passed = QStringLiteral("completed"), lost = QStringLiteral("port lost");
    QByteArray first;
    // Six starts from 08:00 to 08:50, padded to two digits. Both jobs get a record for each, so
    // the place stays the same from line to line while the group changes.
    for (int minute = 0; minute < 6; ++minute) {
        const QString start = QStringLiteral("08:%1").arg(minute * 10, 2, 10, QLatin1Char('0'));
        first += slotRun(one, start, passed) + slotRun(two, start, lost);
    }
    first += slotRun(one, QStringLiteral("09:00"), passed);
    // Takes job one back to 08:05 after its 09:00 run, and gives job two its only passed run and
    // its first one in the hour of 09.
    const QByteArray later =
        slotRun(one, QStringLiteral("08:05"), lost) + slotRun(two, QStringLiteral("09:10"), passed);
    const LineReport report = reportOf({{QStringLiteral("a.jsonl"), first}, {QStringLiteral("a-later.jsonl"), later}});

    QCOMPARE(report.groups.size(), 2);
    const GroupFigures* jobOne = findGroup(report, one);
    const GroupFigures* jobTwo = findGroup(report, two);
    QVERIFY(jobOne && jobTwo);
    // Job one has 6 + 1 passed and the late one lost; job two has 6 lost and the late one passed.
    // Swapped or shared figures would show up at once.
    QCOMPARE(jobOne->counts, counts(7, 0, 1, 0));
    QCOMPARE(jobTwo->counts, counts(1, 0, 6, 0));
    QCOMPARE(jobOne->hours.size(), 2);
    QCOMPARE(jobOne->hours.at(0).counts, counts(6, 0, 1, 0));
    QCOMPARE(jobOne->hours.at(1).counts, counts(1, 0, 0, 0));
    QCOMPARE(jobTwo->hours.at(0).counts, counts(0, 0, 6, 0));
    QCOMPARE(jobTwo->hours.at(1).counts, counts(1, 0, 0, 0));
    for (const GroupFigures* group : {jobOne, jobTwo}) {
        QCOMPARE(group->places.size(), 1);
        QCOMPARE(group->places.at(0).place, QStringLiteral("Slot 1 (COM5)"));
        // All runs of a job were on one slot of one station, so place, station and group must
        // agree exactly.
        QCOMPARE(group->places.at(0).counts, group->counts);
        QCOMPARE(group->stations.at(0).counts, group->counts);
        QCOMPARE(group->throughput.at(0).hoursWithRuns, 2);
        // Runs one after another on a place have one gap fewer than there are runs, and each gap
        // is either a cycle or a pause. The sum holds for both jobs wherever the line between the
        // two is drawn.
        QCOMPARE(group->cycles.at(0).cycles + group->cycles.at(0).pauses, group->counts.runs() - 1);
    }
    // The run read later on job one's slot falls between its 08:00 and 08:10 runs.
    QCOMPARE(jobOne->cycles.at(0).cycles, 7);
    QCOMPARE(jobOne->cycles.at(0).pauses, 0);
    // Job one's ends are 5, 5, 10, 10, 10, 10 and 10 minutes apart, so the median is 10 minutes.
    // Job two's runs on the same slot at the same times must not come between them.
    QCOMPARE(*jobOne->cycles.at(0).medianSeconds, 600.0);
}

QTEST_GUILESS_MAIN(LineFiguresTest)
#include "tst_linefigures.moc"
