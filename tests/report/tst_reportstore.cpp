// The report page from the line database: records made by real runs of a job (simulated boards,
// failures injected) that bl4410-cli sent to a PostgreSQL cluster the test makes itself, read
// back with --store and compared, through a real headless browser, with the page of the same
// records read from the station's log.

#include "support/browserpage.h"
#include "support/clirun.h"
#include "support/heximage.h"
#include "support/postgres.h"
#include "support/simulator.h"
#include "support/testfiles.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>
#include <vector>

using namespace bl4410;
using namespace bl4410::testbrowser;
using namespace bl4410::testcli;
using namespace bl4410::testfiles;

namespace {

const QString HostileLabel = QStringLiteral("<script>document.title='owned'</script>");

// The figures of every group as the browser shows them: from the end of the page's head to the
// records that were not read (the head names the sources and the time the page was made).
QString groupsOf(const QString& dom)
{
    const qsizetype from = dom.indexOf(QLatin1String("</header>"));
    const qsizetype to = dom.indexOf(QLatin1String("<section id=\"unread\""));
    return from < 0 || to < 0 ? QString() : dom.mid(from, to - from);
}

// "3 run(s)" of the command's last line.
int runsOf(const CliRun& run)
{
    return QRegularExpression(QStringLiteral(" (\\d+) run\\(s\\)")).match(run.out).captured(1).toInt();
}

} // namespace

class TestReportStore : public QObject {
    Q_OBJECT

    test::PostgresCluster m_cluster;
    QTemporaryDir m_dir;
    QString m_url;
    QString m_firmware;
    QString m_job;
    QString m_log;

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PGUSER"), QStringLiteral("postgres"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.path());
        env.insert(QStringLiteral("BL4410_CONFIG"), m_dir.filePath(QStringLiteral("bl4410.conf")));
        return env;
    }
    CliRun cli(const QStringList& args) const { return runCli(args, cliProgram(), environment()); }

    QString sql(const QString& text)
    {
        QString out;
        const QString failure = m_cluster.psql(text, QStringLiteral("line"), &out);
        return failure.isEmpty() ? out : QStringLiteral("FAILED: ") + failure;
    }

    // Programs one board a simulator of `options` plays, through the job; its record goes to the log
    // and the line database.
    void write(const QStringList& boardOptions, const QStringList& more = {})
    {
        std::vector<std::unique_ptr<SimulatorProcess>> boards;
        QStringList args{QStringLiteral("write"), QStringLiteral("--job"), m_job};
        for (const QString& options : boardOptions) {
            boards.push_back(
                std::make_unique<SimulatorProcess>(QStringList{QStringLiteral("--start"), QStringLiteral("boot")} +
                                                   options.split(QLatin1Char(' '), Qt::SkipEmptyParts)));
            QVERIFY(boards.back()->start());
            args << QStringLiteral("--port") << boards.back()->devicePath();
        }
        const CliRun run = cli(args + more);
        QVERIFY2(run.exitCode >= 0 && !run.err.contains(QLatin1String("waiting for the line database")),
                 qPrintable(describe(run)));
    }

    PageSeen page(const QStringList& sources, const QString& name, CliRun* run = nullptr)
    {
        const QString path = m_dir.filePath(name);
        const CliRun made =
            cli(QStringList{QStringLiteral("report")} + sources + QStringList{QStringLiteral("-o"), path});
        if (run)
            *run = made;
        if (made.exitCode != 0)
            return PageSeen{{}, {}, describe(made)};
        return openInBrowser(QUrl::fromLocalFile(path).toString());
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString failure = m_cluster.createWithDatabase();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        m_url = m_cluster.url();
        // The station is the computer's, named in its bl4410.conf.
        QVERIFY(writeFile(m_dir.filePath(QStringLiteral("bl4410.conf")), "station = line-a\n"));
        const CliRun init = cli({QStringLiteral("line"), QStringLiteral("init"), m_url});
        QVERIFY2(init.exitCode == 0, qPrintable(describe(init)));

        m_firmware = m_dir.filePath(QStringLiteral("app.hex"));
        QVERIFY(hex::writeLines(m_firmware, hex::image(60)));
        m_job = m_dir.filePath(QStringLiteral("WIDGET.bl4410job"));
        m_log = m_dir.filePath(QStringLiteral("line-a.jsonl"));
        QVERIFY(writeFile(m_job, "firmware = " + m_firmware.toUtf8() +
                                     "\nfirmware_sha256 = " + sha256Of(m_firmware).toLatin1() +
                                     "\nentry = no\nrecord_store = " + m_url.toUtf8() +
                                     "\nproduction_log = " + m_log.toUtf8() + '\n'));

        // A gang of a good board, one that rejects every 25th data record and one that goes silent;
        // then a board with a hostile label unplugged part-way.
        write({QString(), QStringLiteral("--bad-every 25"), QStringLiteral("--silent-after 20")});
        write({QStringLiteral("--disconnect-after 30")}, {QStringLiteral("--label"), HostileLabel});
        // A record of an older program, without an id, in the log; the next run sends it along.
        QJsonObject old;
        for (const QJsonObject& record : readRecords(m_log)) {
            if (record.value(QLatin1String("result")).toString() == QLatin1String("completed"))
                old = record;
        }
        QVERIFY(!old.isEmpty());
        old.remove(QStringLiteral("id"));
        old.insert(QStringLiteral("start"),
                   QDateTime::currentDateTimeUtc().addDays(-1).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")));
        QFile log(m_log);
        QVERIFY(log.open(QIODevice::Append));
        log.write(QJsonDocument(old).toJson(QJsonDocument::Compact) + '\n');
        log.close();
        write({QString()});

        QCOMPARE(readRecords(m_log).size(), 6);
        QCOMPARE(sql(QStringLiteral("SELECT count(*) FROM bl4410_records")), QStringLiteral("6"));
        QCOMPARE(sql(QStringLiteral("SELECT count(*) FROM bl4410_records WHERE id LIKE 'sha256:%'")),
                 QStringLiteral("1"));
    }

    // The page from the line database shows what the page from the log shows; both together count
    // each record once.
    void storeGivesTheFiguresOfTheLog()
    {
        CliRun fromLog, fromStore, fromBoth;
        const PageSeen logPage = page({m_log}, QStringLiteral("log.html"), &fromLog);
        const PageSeen storePage = page({QStringLiteral("--store"), m_url}, QStringLiteral("store.html"), &fromStore);
        const PageSeen bothPage =
            page({m_log, QStringLiteral("--store"), m_url}, QStringLiteral("both.html"), &fromBoth);
        for (const PageSeen* seen : {&logPage, &storePage, &bothPage}) {
            QVERIFY2(seen->problem.isEmpty(), qPrintable(seen->problem));
            QVERIFY2(seen->console.isEmpty(), qPrintable(seen->console.join(QLatin1Char('\n'))));
        }
        const QString groups = groupsOf(logPage.dom);
        const QString summary = part(groups, QStringLiteral("<table class=\"summary\""), QStringLiteral("table"));
        QCOMPARE(figure(summary, QStringLiteral("runs")), QStringLiteral("6"));
        QCOMPARE(figure(summary, QStringLiteral("passed")), QStringLiteral("3"));
        // The board with rejected lines ran under the job: a failed board, not an amber one.
        QCOMPARE(figure(summary, QStringLiteral("rejected")), QStringLiteral("0"));
        QCOMPARE(figure(summary, QStringLiteral("failed")), QStringLiteral("3"));
        QCOMPARE(figure(summary, QStringLiteral("boards")), QStringLiteral("1"));
        QCOMPARE(groupsOf(storePage.dom), groups);
        QCOMPARE(groupsOf(bothPage.dom), groups);
        // Each record of the log is also in the database: none counted twice, none called a duplicate.
        QCOMPARE(runsOf(fromLog), 6);
        QCOMPARE(runsOf(fromStore), 6);
        QCOMPARE(runsOf(fromBoth), 6);
        QCOMPARE(figure(bothPage.dom, QStringLiteral("duplicates")), QStringLiteral("0"));
        QVERIFY(bothPage.dom.contains(m_url));

        // A job and a period the query picks: the same figures as the log's under them.
        const QStringList period{
            QStringLiteral("--job"), QStringLiteral("WIDGET"), QStringLiteral("--since"),
            QDateTime::currentDateTimeUtc().addSecs(-3600).toString(QStringLiteral("yyyy-MM-ddTHH:mm")) +
                QLatin1Char('Z')};
        const PageSeen logPeriod = page(QStringList{m_log} + period, QStringLiteral("log-period.html"), &fromLog);
        const PageSeen storePeriod = page(QStringList{QStringLiteral("--store"), m_url} + period,
                                          QStringLiteral("store-period.html"), &fromStore);
        QVERIFY2(storePeriod.problem.isEmpty(), qPrintable(storePeriod.problem));
        QCOMPARE(runsOf(fromLog), 5);
        QCOMPARE(runsOf(fromStore), 5);
        QCOMPARE(groupsOf(storePeriod.dom), groupsOf(logPeriod.dom));
    }

    // A label sent by a station and a row that is no record, both hostile, show as text; the row
    // is named by its id.
    void hostileLabelFromTheStoreShowsAsText()
    {
        QCOMPARE(sql(QStringLiteral("INSERT INTO bl4410_records (id, station, body) VALUES "
                                    "('x<b>1</b>', 'line-a', '<script>document.title=''row''</script>')")),
                 QString());
        const PageSeen seen = page({QStringLiteral("--store"), m_url}, QStringLiteral("hostile.html"));
        QVERIFY2(seen.problem.isEmpty(), qPrintable(seen.problem));
        QVERIFY(!seen.dom.contains(QLatin1String("<script")));
        QVERIFY(seen.dom.contains(QLatin1String("<title>Production report</title>")));
        QCOMPARE(sql(QStringLiteral("SELECT count(*) FROM bl4410_records WHERE body LIKE '%\"label\":\"<script>%'")),
                 QStringLiteral("1"));
        QCOMPARE(figure(seen.dom, QStringLiteral("board")),
                 QStringLiteral("&lt;script&gt;document.title='owned'&lt;/script&gt;"));
        QCOMPARE(figure(seen.dom, QStringLiteral("unread")), QStringLiteral("1"));
        QVERIFY(seen.dom.contains(QLatin1String("record x&lt;b&gt;1&lt;/b&gt;: not a JSON object")));
    }

    // A line database the report cannot use is named, with the line command's exit status, and
    // no page is written.
    void unusableDatabase_data()
    {
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("setup"); // SQL run in the database first
        QTest::addColumn<QString>("message");
        QTest::newRow("missing database") << "nosuch"
                                          << ""
                                          << "the database nosuch does not exist";
        QTest::newRow("no tables") << "empty"
                                   << ""
                                   << "has no bl4410 tables; bl4410-cli line init";
        QTest::newRow("older tables")
            << "older"
            << "CREATE TABLE bl4410_schema (version integer PRIMARY KEY, applied timestamptz);"
               "INSERT INTO bl4410_schema (version) VALUES (1)"
            << "are of version 1, older than this program's";
        QTest::newRow("server not there") << ""
                                          << ""
                                          << "cannot be reached";
    }
    void unusableDatabase()
    {
        QFETCH(QString, database);
        QFETCH(QString, setup);
        QFETCH(QString, message);
        QString url = m_cluster.url(database);
        if (database.isEmpty()) {
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
            url = QStringLiteral("postgresql://127.0.0.1:%1/line").arg(closed.serverPort());
        } else if (database != QLatin1String("nosuch")) {
            QVERIFY(m_cluster.psql(QStringLiteral("CREATE DATABASE ") + database).isEmpty());
            if (!setup.isEmpty())
                QVERIFY(m_cluster.psql(setup, database).isEmpty());
        }
        const QString path = m_dir.filePath(QStringLiteral("unusable.html"));
        const CliRun run =
            cli({QStringLiteral("report"), m_log, QStringLiteral("--store"), url, QStringLiteral("-o"), path});
        QCOMPARE(run.exitCode, 3);
        QVERIFY2(run.err.contains(message), qPrintable(describe(run)));
        QVERIFY(!QFile::exists(path));
    }

    // Served live from the database: a record another run sends shows within a refresh.
    void servedPageFollowsTheStore()
    {
        QProcess server;
        server.setProcessEnvironment(testEnvironment(environment()));
        QString why;
        const QUrl url = startServing(server, cliProgram(),
                                      {QStringLiteral("report"), QStringLiteral("--store"), m_url,
                                       QStringLiteral("--serve"), QStringLiteral("0")},
                                      &why);
        QVERIFY2(url.isValid(), qPrintable(why));
        QNetworkAccessManager network;
        const auto figures = [&] {
            QNetworkReply* reply = network.get(QNetworkRequest(url.resolved(QUrl(QStringLiteral("/figures.json")))));
            QEventLoop loop;
            QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
            loop.exec();
            const QJsonObject object = QJsonDocument::fromJson(reply->readAll()).object();
            reply->deleteLater();
            return object;
        };
        const auto unread = [&] { return figures().value(QLatin1String("unread")).toInt(); };
        const auto runs = [&] {
            int total = 0;
            for (const QJsonValue& group : figures().value(QLatin1String("groups")).toArray())
                total +=
                    group.toObject().value(QLatin1String("counts")).toObject().value(QLatin1String("runs")).toInt();
            return total;
        };
        QCOMPARE(runs(), 6);
        write({QString()});
        QDeadlineTimer arrived(60000);
        while (runs() != 7 && !arrived.hasExpired())
            QTest::qWait(200);
        QCOMPARE(runs(), 7);
        // Each refresh reads again what the database received lately (every record here): counted
        // twice, the count would pass 8 before it showed 8.
        write({QString()});
        int seen = 0;
        QDeadlineTimer again(60000);
        while ((seen = runs()) < 8 && !again.hasExpired())
            QTest::qWait(200);
        QCOMPARE(seen, 8);
        // The row that is no record, read again at each refresh, is counted once.
        QCOMPARE(unread(), 1);
        server.terminate();
        QVERIFY(server.waitForFinished(30000));
        QCOMPARE(server.exitCode(), 130);
    }
};

QTEST_GUILESS_MAIN(TestReportStore)
#include "tst_reportstore.moc"
