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
    auto sim = std::make_unique<SimulatorProcess>(QStringList{QStringLiteral("--start"), QStringLiteral("boot")} + options);
    return sim->start() ? std::move(sim) : nullptr;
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
         {{}, {QStringLiteral("--bad-every"), QStringLiteral("25")}, {QStringLiteral("--silent-after"), QStringLiteral("20")}}},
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
        {QStringLiteral("programmed"), QStringLiteral("6")}, {QStringLiteral("passed"), QStringLiteral("3")},
        {QStringLiteral("rejected"), QStringLiteral("1")},   {QStringLiteral("failed"), QStringLiteral("2")},
        {QStringLiteral("stopped"), QStringLiteral("0")},    {QStringLiteral("yield"), QStringLiteral("50.0%")},
        // The records of these runs carry neither label nor serial number.
        {QStringLiteral("boards"), QStringLiteral("0")},     {QStringLiteral("unidentified"), QStringLiteral("6")},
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
    for (const QString& element : {QStringLiteral("<script"), QStringLiteral("<img"), QStringLiteral("<b>"),
                                   QStringLiteral("<i>")})
        QVERIFY2(!seen.dom.contains(element), qPrintable(element));
    QVERIFY(seen.dom.contains(QLatin1String("<title>Production report</title>")));
    for (const QString& text : {QStringLiteral("&lt;script&gt;document.title='owned'&lt;/script&gt;"),
                                QStringLiteral("&lt;b&gt;bold&lt;/b&gt;"), QStringLiteral("/fw/&lt;i&gt;app&lt;/i&gt;.hex"),
                                QStringLiteral("&lt;img src=x onerror=alert(2)&gt;"),
                                QStringLiteral("x&lt;img src=q onerror=alert(1)&gt;.jsonl line 2: not a JSON object")})
        QVERIFY2(seen.dom.contains(text), qPrintable(text));
    QCOMPARE(figure(seen.dom, QStringLiteral("board")), QStringLiteral("&lt;script&gt;document.title='owned'&lt;/script&gt;"));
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
    const QUrl url = startServing(server, cliProgram(), {QStringLiteral("report"), log, QStringLiteral("--serve"),
                                                         QStringLiteral("0")}, &why);
    QVERIFY2(url.isValid(), qPrintable(why));

    const PageSeen seen = openInBrowser(url.toString());
    QVERIFY2(seen.problem.isEmpty(), qPrintable(seen.problem));
    QVERIFY2(seen.console.isEmpty(), qPrintable(seen.console.join(QLatin1Char('\n'))));
    QVERIFY(seen.dom.contains(QLatin1String("<meta http-equiv=\"refresh\" content=\"5\">")));
    QCOMPARE(figure(part(seen.dom, QStringLiteral("<table class=\"summary\""), QStringLiteral("table")),
                    QStringLiteral("programmed")),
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
        const QJsonObject figures = QJsonDocument::fromJson(ask("GET", QStringLiteral("/figures.json"), &status)).object();
        return figures.value(QLatin1String("groups")).toArray().at(0).toObject().value(QLatin1String("counts"))
            .toObject().value(QLatin1String("runs")).toInt();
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
    QTest::newRow("both a page and a server") << QStringList{"LOG", "-o", "r.html", "--serve", "0"} << 2
                                              << "needs -o FILE or --serve";
    QTest::newRow("a time that is not one") << QStringList{"LOG", "--since", "monday", "-o", "r.html"} << 2
                                            << "--since 'monday' is not a date or time";
    QTest::newRow("a period that ends before it starts")
        << QStringList{"LOG", "--since", "2026-12-17", "--until", "2026-12-16", "-o", "r.html"} << 2
        << "--until must come after --since";
    QTest::newRow("a host name to serve on") << QStringList{"LOG", "--serve", "example.com:8080"} << 2
                                             << "'example.com' is not an IP address";
    QTest::newRow("the page over a log it reads") << QStringList{"LOG", "-o", "LOG"} << 2 << "is one of the logs";
    QTest::newRow("a log that is not there: the page is written, naming it")
        << QStringList{"LOG", "none.jsonl", "-o", "r.html"} << 4 << "none.jsonl: not read";
    QTest::newRow("a job file that is not there") << QStringList{"LOG", "--job", "none.bl4410job", "-o", "r.html"}
                                                  << 4 << "none.bl4410job: not read";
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
