// The report page of records made by real runs (bl4410-cli write against simulated boards with
// failures injected), read back from the DOM of a real headless Chromium with networking off: its
// numbers, no console message, nothing loaded; the live page served over HTTP; hostile texts.

#include "support/browserpage.h"
#include "support/clirun.h"
#include "support/heximage.h"
#include "support/simulator.h"
#include "support/testfiles.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QUuid>

#include <algorithm>
#include <memory>
#include <vector>

using namespace bl4410;
using namespace bl4410::testbrowser;
using namespace bl4410::testcli;
using namespace bl4410::testfiles;

namespace {

QString seconds(double value)
{
    return QString::number(value, 'f', 3) + QStringLiteral(" s");
}

// Of times recorded to the millisecond, counted in whole milliseconds as the page counts them, so
// a median halfway between two of them (0.0145 s) is rounded the same way on both sides.
double median(const QList<double>& values)
{
    QList<qint64> ms;
    for (double value : values)
        ms << qRound64(value * 1000);
    std::sort(ms.begin(), ms.end());
    const qsizetype n = ms.size();
    return (double(ms.at((n - 1) / 2)) + double(ms.at(n / 2))) / 2.0 / 1000.0;
}

// A board of the test's with its options.
std::unique_ptr<SimulatorProcess> board(const QStringList& options)
{
    auto sim =
        std::make_unique<SimulatorProcess>(QStringList{QStringLiteral("--start"), QStringLiteral("boot")} + options);
    return sim->start() ? std::move(sim) : nullptr;
}

// A record of a line of three stations, as the programs write them; `fields` over a completed run.
QByteArray lineRecord(const QString& station, const QString& port, const QString& start, const QString& end,
                      const QJsonObject& fields = {})
{
    QJsonObject record{{QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                       {QStringLiteral("start"), QStringLiteral("2026-12-17T%1.000Z").arg(start)},
                       {QStringLiteral("end"), QStringLiteral("2026-12-17T%1.000Z").arg(end)},
                       {QStringLiteral("station"), station},
                       {QStringLiteral("port"), port},
                       {QStringLiteral("job"), QJsonObject{{QStringLiteral("name"), QStringLiteral("app21")},
                                                           {QStringLiteral("sha256"), QString(64, QLatin1Char('b'))}}},
                       {QStringLiteral("file"), QStringLiteral("/fw/app.hex")},
                       {QStringLiteral("sha256"), QString(64, QLatin1Char('a'))},
                       {QStringLiteral("result"), QStringLiteral("completed")},
                       {QStringLiteral("programtime"), 4.0}};
    for (auto it = fields.begin(); it != fields.end(); ++it)
        record.insert(it.key(), it.value());
    return QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n';
}

QByteArray hostileRecord()
{
    const QJsonObject record{
        {QStringLiteral("start"), QStringLiteral("2026-12-17T08:00:00.000Z")},
        {QStringLiteral("station"), QStringLiteral("<b>bold</b>")},
        {QStringLiteral("port"), QStringLiteral("COM5\"><i>x</i>")},
        {QStringLiteral("file"), QStringLiteral("/fw/<i>app</i>.hex")},
        {QStringLiteral("sha256"), QString(64, QLatin1Char('c'))},
        {QStringLiteral("result"), QStringLiteral("<img src=x onerror=alert(2)>")},
        {QStringLiteral("label"), QStringLiteral("<script>document.title='owned'</script>")},
    };
    return QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace

class ReportPageTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void pageOfRealRunsShowsTheirFigures();
    void hostileTextsShowAsText();
    void figuresALeadAskedForShow();
    void browserCheckSeesALoadThePageTries();
    void servedPageAnswersABrowserAndRefusesWrites();
    void usage_data();
    void usage();

private:
    QTemporaryDir m_dir;
    QString m_firmware;
    QString m_stationA;
    QString m_stationB;
};

void ReportPageTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_firmware = m_dir.filePath(QStringLiteral("app.hex"));
    QVERIFY(hex::writeLines(m_firmware, hex::image(60)));
    m_stationA = m_dir.filePath(QStringLiteral("station-a.jsonl"));
    m_stationB = m_dir.filePath(QStringLiteral("station-b.jsonl"));

    // Station A: a good board, one that rejects every 25th data record, one that goes silent.
    // Station B: two good boards and one unplugged part-way.
    const QList<std::pair<QString, QList<QStringList>>> stations{
        {m_stationA,
         {{},
          {QStringLiteral("--bad-every"), QStringLiteral("25")},
          {QStringLiteral("--silent-after"), QStringLiteral("20")}}},
        {m_stationB, {{}, {}, {QStringLiteral("--disconnect-after"), QStringLiteral("30")}}},
    };
    for (const auto& [log, boards] : stations) {
        std::vector<std::unique_ptr<SimulatorProcess>> sims;
        QStringList write{QStringLiteral("write"), m_firmware, QStringLiteral("--log"), log};
        for (const QStringList& options : boards) {
            sims.push_back(board(options));
            QVERIFY(sims.back());
            write << QStringLiteral("--port") << sims.back()->devicePath();
        }
        const CliRun run = runCli(write);
        QVERIFY2(run.exitCode > 0, qPrintable(describe(run)));
        // Every record names its station, the host's name here; each log stands for a station of
        // its own, as two computers of a line would write them.
        QByteArray renamed;
        for (QJsonObject record : readRecords(log)) {
            record.insert(QStringLiteral("station"), QFileInfo(log).completeBaseName());
            renamed += QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n';
        }
        QFile file(log);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(renamed) == renamed.size());
    }
    // Records come in the order the runs ended.
    QStringList results;
    for (const QString& log : {m_stationA, m_stationB}) {
        QStringList station;
        for (const QJsonObject& record : readRecords(log))
            station << record.value(QLatin1String("result")).toString();
        station.sort();
        results += station;
    }
    QCOMPARE(results, (QStringList{QStringLiteral("completed"), QStringLiteral("completed with errors"),
                                   QStringLiteral("no answer to a line"), QStringLiteral("completed"),
                                   QStringLiteral("completed"), QStringLiteral("port lost")}));
}

void ReportPageTest::pageOfRealRunsShowsTheirFigures()
{
    const QString page = m_dir.filePath(QStringLiteral("report.html"));
    const CliRun run = runCli({QStringLiteral("report"), m_stationA, m_stationB, QStringLiteral("-o"), page});
    QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
    const PageSeen seen = openInBrowser(QUrl::fromLocalFile(page).toString());
    QVERIFY2(seen.problem.isEmpty(), qPrintable(seen.problem));
    QVERIFY2(seen.console.isEmpty(), qPrintable(seen.console.join(QLatin1Char('\n'))));
    // Nothing the page could fetch: no source or link to anywhere but the page itself.
    QVERIFY(!seen.dom.contains(QLatin1String(" src=")));
    QVERIFY(!seen.dom.contains(QRegularExpression(QStringLiteral("href=\"(?!#)"))));

    // One firmware, no job: one group.
    QCOMPARE(seen.dom.count(QLatin1String("<section class=\"group\"")), 1);
    const QString group = part(seen.dom, QStringLiteral("<section class=\"group\""), QStringLiteral("section"));
    QVERIFY(group.contains(sha256Of(m_firmware)));
    const QString summary = part(group, QStringLiteral("<table class=\"summary\""), QStringLiteral("table"));
    const QList<std::pair<QString, QString>> expected{
        {QStringLiteral("runs"), QStringLiteral("6")},
        {QStringLiteral("passed"), QStringLiteral("3")},
        {QStringLiteral("rejected"), QStringLiteral("1")},
        {QStringLiteral("failed"), QStringLiteral("2")},
        {QStringLiteral("stopped"), QStringLiteral("0")},
        {QStringLiteral("yield"), QStringLiteral("50.0%")},
        // The records of these runs carry neither label nor serial number.
        {QStringLiteral("boards"), QStringLiteral("0")},
        {QStringLiteral("unidentified"), QStringLiteral("6")},
    };
    for (const auto& [name, value] : expected)
        QVERIFY2(figure(summary, name) == value, qPrintable(QStringLiteral("%1: %2").arg(name, figure(summary, name))));

    // Stations are the logs' names; each station's yield, and its slots'.
    const QString stations = part(group, QStringLiteral("data-table=\"stations\""), QStringLiteral("table"));
    QCOMPARE(figure(row(stations, QStringLiteral("station-a")), QStringLiteral("yield")), QStringLiteral("33.3%"));
    QCOMPARE(figure(row(stations, QStringLiteral("station-b")), QStringLiteral("yield")), QStringLiteral("66.7%"));
    QCOMPARE(figure(row(stations, QStringLiteral("station-b")), QStringLiteral("runs")), QStringLiteral("3"));
    const QString places = part(group, QStringLiteral("data-table=\"places\""), QStringLiteral("table"));
    QCOMPARE(places.count(QLatin1String("<tr data-place=")), 6);

    const QString failures = part(group, QStringLiteral("<table class=\"failures\""), QStringLiteral("table"));
    QCOMPARE(figure(part(failures, QStringLiteral("<tr data-reason=\"no answer to a line\""), QStringLiteral("tr")),
                    QStringLiteral("runs")),
             QStringLiteral("1"));
    QCOMPARE(figure(part(failures, QStringLiteral("<tr data-reason=\"port lost\""), QStringLiteral("tr")),
                    QStringLiteral("runs")),
             QStringLiteral("1"));
    QVERIFY2(failures.contains(QLatin1String("<tr data-reason=\"rejected line: Bs ")), qPrintable(failures));

    // Program times: the median and the slowest of each station's completed runs, as recorded.
    const QString times = part(group, QStringLiteral("<table class=\"times\""), QStringLiteral("table"));
    for (const QString& log : {m_stationA, m_stationB}) {
        QList<double> completed;
        for (const QJsonObject& record : readRecords(log)) {
            if (record.value(QLatin1String("result")).toString().startsWith(QLatin1String("completed")))
                completed << record.value(QLatin1String("programtime")).toDouble();
        }
        const QString station = QFileInfo(log).completeBaseName();
        QCOMPARE(figure(row(times, station), QStringLiteral("median")), seconds(median(completed)));
        QCOMPARE(figure(row(times, station), QStringLiteral("slowest")),
                 seconds(*std::max_element(completed.begin(), completed.end())));
    }
    QCOMPARE(figure(seen.dom, QStringLiteral("unread")), QStringLiteral("0"));
}

void ReportPageTest::hostileTextsShowAsText()
{
    const QString log = m_dir.filePath(QStringLiteral("x<img src=q onerror=alert(1)>.jsonl"));
    QVERIFY(writeFile(log, hostileRecord() + "<script>not a record</script>\n"));
    const QString page = m_dir.filePath(QStringLiteral("hostile.html"));
    const CliRun run = runCli({QStringLiteral("report"), log, QStringLiteral("-o"), page});
    QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
    const PageSeen seen = openInBrowser(QUrl::fromLocalFile(page).toString());
    QVERIFY2(seen.problem.isEmpty(), qPrintable(seen.problem));
    QVERIFY2(seen.console.isEmpty(), qPrintable(seen.console.join(QLatin1Char('\n'))));
    // Not one element came from a record: every one of those texts is text.
    for (const QString& element :
         {QStringLiteral("<script"), QStringLiteral("<img"), QStringLiteral("<b>"), QStringLiteral("<i>")})
        QVERIFY2(!seen.dom.contains(element), qPrintable(element));
    QVERIFY(seen.dom.contains(QLatin1String("<title>Production report</title>")));
    for (const QString& text :
         {QStringLiteral("&lt;script&gt;document.title='owned'&lt;/script&gt;"),
          QStringLiteral("&lt;b&gt;bold&lt;/b&gt;"), QStringLiteral("/fw/&lt;i&gt;app&lt;/i&gt;.hex"),
          QStringLiteral("&lt;img src=x onerror=alert(2)&gt;"),
          QStringLiteral("x&lt;img src=q onerror=alert(1)&gt;.jsonl line 2: not a JSON object")})
        QVERIFY2(seen.dom.contains(text), qPrintable(text));
    QCOMPARE(figure(seen.dom, QStringLiteral("board")),
             QStringLiteral("&lt;script&gt;document.title='owned'&lt;/script&gt;"));
}

void ReportPageTest::figuresALeadAskedForShow()
{
    const QJsonObject failed{{QStringLiteral("result"), QStringLiteral("port lost")}};
    const auto refusal = [](const QString& kind) {
        return QJsonObject{{QStringLiteral("result"), QStringLiteral("refused")},
                           {QStringLiteral("refusal"), kind},
                           {QStringLiteral("refusalText"), QStringLiteral("not now")}};
    };
    const auto event = [](const QString& time, const QString& what) {
        const QJsonObject object{
            {QStringLiteral("event"), what},
            {QStringLiteral("time"), QStringLiteral("2026-12-17T%1.000Z").arg(time)},
            {QStringLiteral("station"), QStringLiteral("line7-a")},
            {QStringLiteral("job"), QJsonObject{{QStringLiteral("name"), QStringLiteral("app21")}}}};
        return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
    };
    // line7-a: two runs, both failed (0%), two refused while its line database was away for
    // 20 minutes, one refused label. line7-b: three passed runs on COM6 ending 30 s and 50 s
    // apart. line7-c: one of two passed (50%).
    const QString logA = m_dir.filePath(QStringLiteral("line7-a.jsonl"));
    const QString logB = m_dir.filePath(QStringLiteral("line7-b.jsonl"));
    const QString logC = m_dir.filePath(QStringLiteral("line7-c.jsonl"));
    QVERIFY(
        writeFile(logA, event(QStringLiteral("07:50:00"), QStringLiteral("line database away")) +
                            lineRecord(QStringLiteral("line7-a"), QStringLiteral("COM5"), QStringLiteral("07:55:00"),
                                       QStringLiteral("07:55:00"), refusal(QStringLiteral("line database away"))) +
                            lineRecord(QStringLiteral("line7-a"), QStringLiteral("COM5"), QStringLiteral("07:56:00"),
                                       QStringLiteral("07:56:00"), refusal(QStringLiteral("line database away"))) +
                            event(QStringLiteral("08:10:00"), QStringLiteral("line database back")) +
                            lineRecord(QStringLiteral("line7-a"), QStringLiteral("COM5"), QStringLiteral("08:11:00"),
                                       QStringLiteral("08:11:00"), refusal(QStringLiteral("label passed"))) +
                            lineRecord(QStringLiteral("line7-a"), QStringLiteral("COM5"), QStringLiteral("08:12:00"),
                                       QStringLiteral("08:12:05"), failed) +
                            lineRecord(QStringLiteral("line7-a"), QStringLiteral("COM5"), QStringLiteral("08:13:00"),
                                       QStringLiteral("08:13:05"), failed)));
    QVERIFY(writeFile(logB, lineRecord(QStringLiteral("line7-b"), QStringLiteral("COM6"), QStringLiteral("08:00:00"),
                                       QStringLiteral("08:00:05")) +
                                lineRecord(QStringLiteral("line7-b"), QStringLiteral("COM6"),
                                           QStringLiteral("08:00:30"), QStringLiteral("08:00:35")) +
                                lineRecord(QStringLiteral("line7-b"), QStringLiteral("COM6"),
                                           QStringLiteral("08:01:20"), QStringLiteral("08:01:25"))));
    QVERIFY(writeFile(logC, lineRecord(QStringLiteral("line7-c"), QStringLiteral("COM7"), QStringLiteral("08:05:00"),
                                       QStringLiteral("08:05:05")) +
                                lineRecord(QStringLiteral("line7-c"), QStringLiteral("COM7"),
                                           QStringLiteral("08:06:00"), QStringLiteral("08:06:05"), failed)));
    const QString page = m_dir.filePath(QStringLiteral("line.html"));
    const CliRun run = runCli({QStringLiteral("report"), logA, logB, logC, QStringLiteral("-o"), page});
    QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
    const PageSeen seen = openInBrowser(QUrl::fromLocalFile(page).toString());
    QVERIFY2(seen.problem.isEmpty(), qPrintable(seen.problem));
    QVERIFY2(seen.console.isEmpty(), qPrintable(seen.console.join(QLatin1Char('\n'))));
    QCOMPARE(figure(seen.dom, QStringLiteral("unread")), QStringLiteral("0"));

    // Each figure named for what it counts: runs are runs, refused runs none of them, boards apart.
    const QString summary = part(seen.dom, QStringLiteral("<table class=\"summary\""), QStringLiteral("table"));
    QCOMPARE(figure(summary, QStringLiteral("runs")), QStringLiteral("7"));
    QCOMPARE(figure(summary, QStringLiteral("passed")), QStringLiteral("4"));
    QCOMPARE(figure(summary, QStringLiteral("refused")), QStringLiteral("3"));
    QVERIFY(!summary.contains(QLatin1String("boards programmed (runs)")));

    // The worst station first, in the table and as the first bar, a bar of its own at 0%.
    const QString stations = part(seen.dom, QStringLiteral("data-table=\"stations\""), QStringLiteral("table"));
    const QRegularExpression rowName(QStringLiteral("<tr data-place=\"([^\"]+)\""));
    QStringList order;
    for (const QRegularExpressionMatch& match : rowName.globalMatch(stations))
        order << match.captured(1);
    QCOMPARE(order, (QStringList{QStringLiteral("line7-a"), QStringLiteral("line7-c"), QStringLiteral("line7-b")}));
    QCOMPARE(figure(row(stations, QStringLiteral("line7-a")), QStringLiteral("yield")), QStringLiteral("0.0%"));
    const QString chart = part(seen.dom, QStringLiteral("<h3>Yield per station</h3>"), QStringLiteral("svg"));
    const QRegularExpressionMatch firstBar =
        QRegularExpression(QStringLiteral("<rect [^>]*width=\"([0-9.]+)\"[^>]*fill=\"(#(?!eeeeee)[0-9a-f]{6})\""))
            .match(chart);
    QVERIFY2(firstBar.hasMatch(), qPrintable(chart));
    QVERIFY2(firstBar.captured(1).toDouble() >= 4, qPrintable(firstBar.captured(0)));
    QCOMPARE(firstBar.captured(2), QStringLiteral("#c62828"));
    QVERIFY(chart.indexOf(QLatin1String(">line7-a<")) < chart.indexOf(QLatin1String(">line7-c<")));

    // Refused runs per station and kind, and the time without the line database.
    const QString stops = row(part(seen.dom, QStringLiteral("<table class=\"stops\""), QStringLiteral("table")),
                              QStringLiteral("line7-a"));
    QCOMPARE(figure(stops, QStringLiteral("refused")), QStringLiteral("3"));
    QCOMPARE(figure(stops, QStringLiteral("refused line database away")), QStringLiteral("2"));
    QCOMPARE(figure(stops, QStringLiteral("refused label passed")), QStringLiteral("1"));
    QCOMPARE(figure(stops, QStringLiteral("database-away")), QStringLiteral("0:20:00"));
    QCOMPARE(figure(stops, QStringLiteral("database-away-spans")), QStringLiteral("1"));

    // Throughput and cycle time.
    const QString throughput = part(seen.dom, QStringLiteral("<table class=\"throughput\""), QStringLiteral("table"));
    QCOMPARE(figure(row(throughput, QStringLiteral("line7-b")), QStringLiteral("per-hour")), QStringLiteral("3.0"));
    QCOMPARE(figure(row(throughput, QStringLiteral("line7-a")), QStringLiteral("per-hour")), QStringLiteral("0.0"));
    const QString cycles = row(part(seen.dom, QStringLiteral("<table class=\"cycles\""), QStringLiteral("table")),
                               QStringLiteral("line7-b / COM6"));
    QCOMPARE(figure(cycles, QStringLiteral("cycles")), QStringLiteral("2"));
    QCOMPARE(figure(cycles, QStringLiteral("median-cycle")), QStringLiteral("40.000 s"));
    QCOMPARE(figure(cycles, QStringLiteral("slowest-cycle")), QStringLiteral("50.000 s"));
    const QString quarters = part(seen.dom, QStringLiteral("<table class=\"quarters\""), QStringLiteral("table"));
    QCOMPARE(quarters.count(QLatin1String("<tr data-quarter=")), 32);
    qint64 ended = 0;
    for (const QRegularExpressionMatch& match :
         QRegularExpression(QStringLiteral("data-figure=\"runs\">(\\d+)<")).globalMatch(quarters))
        ended += match.captured(1).toLongLong();
    QCOMPARE(ended, 7);
}

void ReportPageTest::browserCheckSeesALoadThePageTries()
{
    // The checks above rest on this: a page under the report's policy that tries to load something
    // leaves a message in the console.
    const QString page = m_dir.filePath(QStringLiteral("loads.html"));
    QVERIFY(writeFile(page, "<!DOCTYPE html><html><head><meta http-equiv=\"Content-Security-Policy\" "
                            "content=\"default-src 'none'; style-src 'unsafe-inline'\"><title>t</title></head>"
                            "<body><img alt=\"\" src=\"http://example.com/a.png\"></body></html>"));
    const PageSeen seen = openInBrowser(QUrl::fromLocalFile(page).toString());
    QVERIFY2(seen.problem.isEmpty(), qPrintable(seen.problem));
    QVERIFY2(seen.console.join(QLatin1Char('\n')).contains(QLatin1String("http://example.com/a.png")),
             qPrintable(seen.console.join(QLatin1Char('\n'))));
}

void ReportPageTest::servedPageAnswersABrowserAndRefusesWrites()
{
    const QString log = m_dir.filePath(QStringLiteral("live.jsonl"));
    QVERIFY(QFile::copy(m_stationA, log));
    QProcess server;
    QString why;
    const QUrl url = startServing(
        server, cliProgram(), {QStringLiteral("report"), log, QStringLiteral("--serve"), QStringLiteral("0")}, &why);
    QVERIFY2(url.isValid(), qPrintable(why));

    const PageSeen seen = openInBrowser(url.toString());
    QVERIFY2(seen.problem.isEmpty(), qPrintable(seen.problem));
    QVERIFY2(seen.console.isEmpty(), qPrintable(seen.console.join(QLatin1Char('\n'))));
    QVERIFY(seen.dom.contains(QLatin1String("<meta http-equiv=\"refresh\" content=\"5\">")));
    QCOMPARE(figure(part(seen.dom, QStringLiteral("<table class=\"summary\""), QStringLiteral("table")),
                    QStringLiteral("runs")),
             QStringLiteral("3"));

    QNetworkAccessManager network;
    const auto ask = [&](const QByteArray& method, const QString& path, int* status, QByteArray* allow = nullptr) {
        QNetworkRequest request(url.resolved(QUrl(path)));
        QNetworkReply* reply = network.sendCustomRequest(request, method, QByteArray("x=1"));
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (allow)
            *allow = reply->rawHeader("Allow");
        const QByteArray body = reply->readAll();
        reply->deleteLater();
        return body;
    };
    int status = 0;
    QByteArray allow;
    for (const QByteArray& method : {QByteArray("POST"), QByteArray("PUT"), QByteArray("DELETE")}) {
        ask(method, QStringLiteral("/"), &status, &allow);
        QCOMPARE(status, 405);
        QCOMPARE(allow, QByteArray("GET"));
    }
    ask("POST", QStringLiteral("/figures.json"), &status);
    QCOMPARE(status, 405);
    ask("GET", QStringLiteral("/log"), &status);
    QCOMPARE(status, 404);

    // Records that arrive are on the page within a few seconds; the test waits for them to show.
    const auto runs = [&] {
        const QJsonObject figures =
            QJsonDocument::fromJson(ask("GET", QStringLiteral("/figures.json"), &status)).object();
        return figures.value(QLatin1String("groups"))
            .toArray()
            .at(0)
            .toObject()
            .value(QLatin1String("counts"))
            .toObject()
            .value(QLatin1String("runs"))
            .toInt();
    };
    QCOMPARE(runs(), 3);
    QFile file(log);
    QVERIFY(file.open(QIODevice::Append));
    file.write(readFile(m_stationB));
    file.close();
    QDeadlineTimer arrived(60000);
    while (runs() != 6 && !arrived.hasExpired())
        QTest::qWait(200);
    QCOMPARE(runs(), 6);

    server.terminate();
    QVERIFY(server.waitForFinished(30000));
    QCOMPARE(server.exitCode(), 130);
}

void ReportPageTest::usage_data()
{
    QTest::addColumn<QStringList>("args"); // after "report"; LOG stands for station A's log
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    QTest::newRow("a line database URL with a password in it")
        << QStringList{"LOG", "--store", "postgresql://ops:secret@line7/records", "-o", "r.html"} << 2
        << "--store: 'postgresql://...' names a user or password";
    QTest::newRow("no log") << QStringList{"-o", "r.html"} << 2 << "report needs LOG or --store URL";
    QTest::newRow("neither a page nor a server") << QStringList{"LOG"} << 2 << "needs -o FILE or --serve";
    QTest::newRow("both a page and a server")
        << QStringList{"LOG", "-o", "r.html", "--serve", "0"} << 2 << "needs -o FILE or --serve";
    QTest::newRow("a time that is not one")
        << QStringList{"LOG", "--since", "monday", "-o", "r.html"} << 2 << "--since 'monday' is not a date or time";
    QTest::newRow("a period that ends before it starts")
        << QStringList{"LOG", "--since", "2026-12-17", "--until", "2026-12-16", "-o", "r.html"} << 2
        << "--until must come after --since";
    QTest::newRow("a host name to serve on")
        << QStringList{"LOG", "--serve", "example.com:8080"} << 2 << "'example.com' is not an IP address";
    QTest::newRow("the page over a log it reads") << QStringList{"LOG", "-o", "LOG"} << 2 << "is one of the logs";
    QTest::newRow("a log that is not there: the page is written, naming it")
        << QStringList{"LOG", "none.jsonl", "-o", "r.html"} << 4 << "none.jsonl: not read";
    QTest::newRow("a job file that is not there")
        << QStringList{"LOG", "--job", "none.bl4410job", "-o", "r.html"} << 4 << "none.bl4410job: not read";
    // Read as the programs read a job: one they refuse is refused with their words.
    QTest::newRow("a job without its firmware's hash")
        << QStringList{"LOG", "--job", "unpinned.bl4410job", "-o", "r.html"} << 4
        << "unpinned.bl4410job: no firmware_sha256 line";
}

void ReportPageTest::usage()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    for (QString& arg : args) {
        if (arg == QLatin1String("LOG"))
            arg = m_stationA;
        else if (arg.endsWith(QLatin1String(".html")) || arg.startsWith(QLatin1String("none")) ||
                 arg.endsWith(QLatin1String(".bl4410job")))
            arg = m_dir.filePath(arg);
    }
    QFile unpinned(m_dir.filePath(QStringLiteral("unpinned.bl4410job")));
    QVERIFY(unpinned.open(QIODevice::WriteOnly) && unpinned.write("firmware = app.hex\n") > 0);
    unpinned.close();
    QFile::remove(m_dir.filePath(QStringLiteral("r.html")));
    const CliRun run = runCli(QStringList{QStringLiteral("report")} + args);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.err.contains(message), qPrintable(describe(run)));
    if (exitCode == 4 && args.contains(m_dir.filePath(QStringLiteral("none.jsonl"))))
        QVERIFY(readFile(m_dir.filePath(QStringLiteral("r.html"))).contains("none.jsonl"));
}

QTEST_GUILESS_MAIN(ReportPageTest)
#include "tst_reportpage.moc"
