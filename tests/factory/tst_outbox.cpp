// The outbox and the factory's folder and command destinations, on real files and real programs.

#include "core/appconfig.h"
#include "factory/destinationfactory.h"
#include "factory/recordcommand.h"
#include "outboxstate.h"
#include "production/outbox.h"
#include "production/productionjob.h"
#include "production/productionrecord.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace bl4410;
using namespace std::chrono_literals;

namespace {

// Generous: a loaded machine may take a while; the outbox retries within seconds.
constexpr int DeliveryMs = 60000;

ProductionRecord recordFor(int n, const QString& result = QStringLiteral("completed"))
{
    ProductionRecord record;
    record.start = QDateTime::currentDateTimeUtc();
    record.end = record.start;
    record.program = QStringLiteral("bl4410-cli");
    record.port = QStringLiteral("COM%1").arg(n);
    record.result = result;
    record.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    record.station = QStringLiteral("station-7");
    record.label = QStringLiteral("LBL-%1").arg(n);
    record.serial = RecordedSerial{QString::number(200000 + n), QByteArray(4, '\0'), 0x1000};
    record.job = RecordedJob{QStringLiteral("widget"), QByteArray(64, 'a')};
    return record;
}

// Appends as a run does, so the outbox is woken the way a run wakes it.
QList<QByteArray> appendRecords(const QString& logPath, int count, int from = 0)
{
    AppendLog log;
    if (log.open(logPath))
        return {};
    QList<QByteArray> lines;
    for (int n = from; n < from + count; ++n) {
        const ProductionRecord record = recordFor(n);
        if (appendProductionRecord(log, record))
            return {};
        lines << record.json();
    }
    return lines;
}

QString idOf(const QByteArray& line)
{
    return QJsonDocument::fromJson(line).object().value(QStringLiteral("id")).toString();
}

DestinationSpec spec(DestinationKind kind, const QString& value)
{
    DestinationSpec spec;
    spec.kind = kind;
    spec.value = value;
    return spec;
}

bool writeScript(const QString& path, const QByteArray& body)
{
    return testfiles::writeFile(path, "#!/bin/sh\n" + body) &&
           QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

class OutboxTest : public QObject {
    Q_OBJECT

private slots:
    void destinationLinesRefusedWhenRead_data();
    void destinationLinesRefusedWhenRead();
    void folderWatcherSeesOnlyWholeRecords();
    void folderAwayIsNamedAndRetried();
    void commandFailsTwiceThenDelivers();
    void commandBounded_data();
    void commandBounded();
    void cursorKeepsWhatWasDeliveredAcrossPrograms();
    void recordRefusedAmongManyKeepsThoseBeforeIt();
    void waitingIsSaidPerDestination();

private:
    QTemporaryDir m_dir;
};

void OutboxTest::destinationLinesRefusedWhenRead_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QString>("value");   // %1: the test's folder
    QTest::addColumn<QString>("refusal"); // empty: taken

    QTest::newRow("folder") << QByteArray("record_folder") << "%1/units" << QString();
    QTest::newRow("folder not there yet") << QByteArray("record_folder") << "%1/later" << QString();
    QTest::newRow("folder is a link") << QByteArray("record_folder") << "%1/link"
                                      << "is a link, not a folder";
    QTest::newRow("folder is a FIFO") << QByteArray("record_folder") << "%1/fifo"
                                      << "is a FIFO, not a folder";
    QTest::newRow("folder is a file") << QByteArray("record_folder") << "%1/file"
                                      << "is a file, not a folder";
    QTest::newRow("command") << QByteArray("record_command") << "/usr/local/bin/to-mes" << QString();
    QTest::newRow("mqtt") << QByteArray("record_mqtt") << "mqtt://127.0.0.1:1884/plant/line1" << QString();
    QTest::newRow("mqtt IPv6") << QByteArray("record_mqtt") << "mqtt://[::1]/plant" << QString();
    QTest::newRow("mqtt without prefix") << QByteArray("record_mqtt") << "mqtt://broker"
                                         << "is not mqtt://";
    QTest::newRow("mqtt with a password") << QByteArray("record_mqtt") << "mqtt://u:secret@broker/p"
                                          << "names a user or password";
    QTest::newRow("mqtt wildcard") << QByteArray("record_mqtt") << "mqtt://broker/plant/#"
                                   << "is not mqtt://";
    QTest::newRow("mqtt port too large") << QByteArray("record_mqtt") << "mqtt://broker:70000/p"
                                         << "1 to 65535";
    QTest::newRow("mqtt scheme for cfx") << QByteArray("record_cfx") << "mqtt://broker/q"
                                         << "is not amqp://";
    QTest::newRow("cfx") << QByteArray("record_cfx") << "amqp://127.0.0.1:5672/cfx.line1" << QString();
    QTest::newRow("cfx with a query") << QByteArray("record_cfx") << "amqp://broker/q?x=1"
                                      << "is not amqp://";
    QTest::newRow("empty") << QByteArray("record_command") << ""
                           << "names nothing";
}

// A value that cannot work is refused where it is read, naming its line, by bl4410.conf and by a job.
void OutboxTest::destinationLinesRefusedWhenRead()
{
    QFETCH(QByteArray, key);
    QFETCH(QString, value);
    QFETCH(QString, refusal);
    const QString base = m_dir.filePath(QStringLiteral("refusals"));
    if (!QDir(base).exists()) {
        QVERIFY(QDir().mkpath(base + QStringLiteral("/units")));
        QVERIFY(QFile::link(base + QStringLiteral("/units"), base + QStringLiteral("/link")));
        QCOMPARE(::mkfifo(QFile::encodeName(base + QStringLiteral("/fifo")).constData(), 0644), 0);
        QVERIFY(testfiles::writeFile(base + QStringLiteral("/file"), "x"));
    }
    const QByteArray line = key + " = " + value.arg(base).toUtf8() + '\n';

    const AppConfig config = AppConfig::parse("# a station\n" + line, QStringLiteral("bl4410.conf"));
    const QString jobPath = base + QStringLiteral("/widget.bl4410job");
    const JobLoad job = parseJob("firmware = w.hex\nfirmware_sha256 = " + QByteArray(64, 'a') + '\n' + line, jobPath);
    if (refusal.isEmpty()) {
        QVERIFY2(config.problems.isEmpty(), qPrintable(config.problems.join(u'\n')));
        QCOMPARE(config.recordDestinations.size(), 1);
        QCOMPARE(config.recordDestinations.first().key().toUtf8(), key);
        QVERIFY2(job.job, qPrintable(job.problems.join(u'\n')));
        QCOMPARE(job.job->recordDestinations, config.recordDestinations);
        return;
    }
    QCOMPARE(config.recordDestinations.size(), 0);
    QCOMPARE(config.problems.size(), 1);
    QVERIFY2(config.problems.first().startsWith(QStringLiteral("bl4410.conf line 2: ") + QString::fromUtf8(key)),
             qPrintable(config.problems.first()));
    QVERIFY2(config.problems.first().contains(refusal), qPrintable(config.problems.first()));
    QVERIFY(!job.job);
    QCOMPARE(job.problems.size(), 1);
    QVERIFY2(job.problems.first().startsWith(jobPath + QStringLiteral(" line 3: ")), qPrintable(job.problems.first()));
    QVERIFY2(job.problems.first().contains(refusal), qPrintable(job.problems.first()));
}

// A program watching the folder (inotify) only ever sees whole records under their .json names:
// each file it is told of holds exactly the record's line as the log holds it.
void OutboxTest::folderWatcherSeesOnlyWholeRecords()
{
    const QString folder = m_dir.filePath(QStringLiteral("watched"));
    QVERIFY(QDir().mkpath(folder));
    const QString logPath = m_dir.filePath(QStringLiteral("watched.log"));
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(watch >= 0);
    QVERIFY(::inotify_add_watch(watch, QFile::encodeName(folder).constData(),
                                IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO) >= 0);

    Outbox outbox(makeFactoryDestination, QStringLiteral("station-7"));
    outbox.watch(logPath, {spec(DestinationKind::Folder, folder)});
    outbox.start();
    constexpr int Records = 40;
    const QList<QByteArray> lines = appendRecords(logPath, Records);
    QCOMPARE(lines.size(), Records);

    QMap<QString, QByteArray> expected;
    for (const QByteArray& line : lines)
        expected.insert(idOf(line) + QStringLiteral(".json"), line + '\n');
    QSet<QString> seen;
    QStringList faults;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            alignas(inotify_event) char buffer[16384];
            for (;;) {
                const ssize_t n = ::read(watch, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                for (ssize_t at = 0; at < n;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                    at += ssize_t(sizeof(inotify_event) + event->len);
                    const QString name = event->len ? QFile::decodeName(event->name) : QString();
                    if (!name.endsWith(QStringLiteral(".json")))
                        continue;
                    // A file under its final name that is still being written would show here.
                    if (event->mask & (IN_CREATE | IN_CLOSE_WRITE))
                        faults << QStringLiteral("%1 written under its final name").arg(name);
                    const QByteArray content = testfiles::readFile(folder + u'/' + name);
                    if (content != expected.value(name))
                        faults << QStringLiteral("%1 held %2").arg(name, QString::fromUtf8(content.left(80)));
                    seen.insert(name);
                }
            }
            return seen.size() == Records;
        }(),
        DeliveryMs);
    ::close(watch);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), Records); // no temporary file left
    QTRY_COMPARE_WITH_TIMEOUT(onlyState(outbox).waiting, 0, DeliveryMs);
    QVERIFY(onlyState(outbox).lastDelivery.isValid());
}

// A folder that is not there keeps the records waiting, named in the reason, and gets them once it
// is there; none is skipped.
void OutboxTest::folderAwayIsNamedAndRetried()
{
    const QString folder = m_dir.filePath(QStringLiteral("away/units"));
    const QString logPath = m_dir.filePath(QStringLiteral("away.log"));
    Outbox outbox(makeFactoryDestination, QStringLiteral("station-7"));
    outbox.watch(logPath, {spec(DestinationKind::Folder, folder)});
    outbox.start();
    const QList<QByteArray> lines = appendRecords(logPath, 3);
    QTRY_VERIFY_WITH_TIMEOUT(onlyState(outbox).lastFailure.contains(folder), DeliveryMs);
    // The first attempt may fail before the last record is appended: it is counted on the next.
    QTRY_COMPARE_WITH_TIMEOUT(onlyState(outbox).waiting, 3, DeliveryMs);
    QCOMPARE(outbox.waitingTexts(), QStringList{QStringLiteral("3 records waiting for the folder %1").arg(folder)});

    QVERIFY(QDir().mkpath(folder));
    QTRY_COMPARE_WITH_TIMEOUT(onlyState(outbox).waiting, 0, DeliveryMs);
    for (const QByteArray& line : lines)
        QCOMPARE(testfiles::readFile(folder + u'/' + idOf(line) + QStringLiteral(".json")), line + '\n');
    QVERIFY(onlyState(outbox).lastFailure.isEmpty());
    QVERIFY(outbox.waitingTexts().isEmpty());
}

// A command that fails twice gets the same record a third time; its first error line is what
// waits shows meanwhile; the record and its facts reach it on its input and environment.
void OutboxTest::commandFailsTwiceThenDelivers()
{
    const QString work = m_dir.filePath(QStringLiteral("command"));
    QVERIFY(QDir().mkpath(work));
    const QString script = work + QStringLiteral("/to-mes");
    QVERIFY(writeScript(script, QStringLiteral("cd '%1' || exit 9\n"
                                               "n=$(($(cat count 2>/dev/null || echo 0) + 1)); echo $n > count\n"
                                               "cat > input.$n\n"
                                               "if [ $n -lt 3 ]; then echo \"gateway away ($n)\" >&2; echo more >&2; "
                                               "exit 1; fi\n"
                                               "env | grep ^BL4410_ | sort > env\n")
                                    .arg(work)
                                    .toUtf8()));
    const QString logPath = m_dir.filePath(QStringLiteral("command.log"));
    Outbox outbox(makeFactoryDestination, QStringLiteral("station-7"));
    outbox.watch(logPath, {spec(DestinationKind::Command, script)});
    outbox.start();
    const QList<QByteArray> lines = appendRecords(logPath, 1, 5);
    QTRY_VERIFY_WITH_TIMEOUT(onlyState(outbox).lastFailure.endsWith(QStringLiteral("gateway away (1)")), DeliveryMs);
    QVERIFY2(onlyState(outbox).lastFailure.contains(QStringLiteral("exit status 1")),
             qPrintable(onlyState(outbox).lastFailure));
    QTRY_COMPARE_WITH_TIMEOUT(onlyState(outbox).waiting, 0, DeliveryMs);
    QCOMPARE(testfiles::readFile(work + QStringLiteral("/count")), QByteArray("3\n"));
    for (const char* attempt : {"/input.1", "/input.2", "/input.3"})
        QCOMPARE(testfiles::readFile(work + QLatin1String(attempt)), lines.first() + '\n');
    const QByteArray env = testfiles::readFile(work + QStringLiteral("/env"));
    const QByteArray expected = "BL4410_JOB=widget\nBL4410_LABEL=LBL-5\nBL4410_PASSED=1\nBL4410_PLACE=COM5\n"
                                "BL4410_RECORD_ID=" +
                                idOf(lines.first()).toUtf8() +
                                "\nBL4410_RESULT=completed\nBL4410_SERIAL=200005\nBL4410_STATION=station-7\n";
    QCOMPARE(env, expected);
}

void OutboxTest::commandBounded_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("reason");

    QTest::newRow("exit 0") << QByteArray("cat >/dev/null; exit 0\n") << QString();
    QTest::newRow("never reads its input") << QByteArray("exit 0\n") << QString();
    QTest::newRow("never ends") << QByteArray("echo waiting >&2; exec sleep 600\n")
                                << "did not end within 1 s, so it was killed: waiting";
    QTest::newRow("floods its error output")
        << QByteArray("exec yes flooding >&2\n") << "did not end within 1 s, so it was killed: flooding";
    QTest::newRow("floods and ends") << QByteArray("head -c 20000000 /dev/zero | tr '\\0' x >&2; exit 4\n")
                                     << "ended with exit status 4: xxxx";
    QTest::newRow("killed") << QByteArray("kill -9 $$\n") << "was killed by signal 9";
    QTest::newRow("its child keeps the pipe")
        << QByteArray("sleep 3 >&2 & echo gone >&2; exit 2\n") << "ended with exit status 2: gone";
}

// Whatever the program does, an attempt ends within the limit (plus a moment) and keeps at most
// the first error line.
void OutboxTest::commandBounded()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, reason);
    const QString script =
        m_dir.filePath(QStringLiteral("bounded-%1").arg(QTest::currentDataTag()).replace(u' ', u'-'));
    QVERIFY(writeScript(script, body));
    RecordCommand command(script, 1000ms);
    const RecordDestination::Delivery delivery = command.deliver(recordFor(1).json());
    QCOMPARE(delivery.delivered, reason.isEmpty());
    QVERIFY2(delivery.reason.contains(reason), qPrintable(delivery.reason));
    QVERIFY2(delivery.reason.size() < 700, qPrintable(delivery.reason.left(100)));

    RecordCommand missing(m_dir.filePath(QStringLiteral("not-there")));
    const RecordDestination::Delivery notStarted = missing.deliver(recordFor(1).json());
    QVERIFY(!notStarted.delivered);
    QVERIFY2(notStarted.reason.contains(QStringLiteral("was not started: No such file")),
             qPrintable(notStarted.reason));
}

// Each destination's cursor is its own and outlives the program: a second program delivers only
// what the first left; a log made anew is delivered from its start.
void OutboxTest::cursorKeepsWhatWasDeliveredAcrossPrograms()
{
    const QString logPath = m_dir.filePath(QStringLiteral("cursor.log"));
    const QString first = m_dir.filePath(QStringLiteral("cursor-a"));
    const QString second = m_dir.filePath(QStringLiteral("cursor-b"));
    QVERIFY(QDir().mkpath(first));
    const QList<DestinationSpec> specs{spec(DestinationKind::Folder, first), spec(DestinationKind::Folder, second)};
    QCOMPARE(appendRecords(logPath, 3).size(), 3);
    {
        Outbox outbox(makeFactoryDestination, QStringLiteral("station-7"));
        outbox.watch(logPath, specs);
        QVERIFY(!outbox.deliverNow()); // the second folder is not there
        const QList<OutboxState> states = outbox.states();
        QCOMPARE(states.size(), 2);
        QCOMPARE(states.at(0).waiting, 0);
        QCOMPARE(states.at(1).waiting, 3);
    }
    QCOMPARE(QDir(first).entryList(QDir::Files).size(), 3);
    for (const QString& name : QDir(first).entryList(QDir::Files))
        QVERIFY(QFile::remove(first + u'/' + name));
    QVERIFY(QDir().mkpath(second));
    const QList<QByteArray> later = appendRecords(logPath, 2, 3);
    {
        Outbox outbox(makeFactoryDestination, QStringLiteral("station-7"));
        outbox.watch(logPath, specs);
        QVERIFY(outbox.deliverNow());
    }
    QStringList expectedFirst;
    for (const QByteArray& line : later)
        expectedFirst << idOf(line) + QStringLiteral(".json");
    expectedFirst.sort();
    QCOMPARE(QDir(first).entryList(QDir::Files, QDir::Name), expectedFirst);
    QCOMPARE(QDir(second).entryList(QDir::Files).size(), 5);

    // Rotated: a new, shorter log at the path.
    QVERIFY(QFile::remove(logPath));
    const QList<QByteArray> anew = appendRecords(logPath, 1, 10);
    Outbox outbox(makeFactoryDestination, QStringLiteral("station-7"));
    outbox.watch(logPath, specs);
    QVERIFY(outbox.deliverNow());
    QVERIFY(QFile::exists(first + u'/' + idOf(anew.first()) + QStringLiteral(".json")));
}

// Records go to a destination many at a time: one that cannot be written stops the delivery
// there, those before it stay delivered (never handed over again) and those after it wait.
void OutboxTest::recordRefusedAmongManyKeepsThoseBeforeIt()
{
    const QString logPath = m_dir.filePath(QStringLiteral("many.log"));
    const QString folder = m_dir.filePath(QStringLiteral("many"));
    QVERIFY(QDir().mkpath(folder));
    const QList<QByteArray> lines = appendRecords(logPath, 6);
    QCOMPARE(lines.size(), 6);
    // The fourth record's file cannot take its name: a folder that is not empty stands there.
    const QString blocker = folder + u'/' + idOf(lines.at(3)) + QStringLiteral(".json");
    QVERIFY(QDir().mkpath(blocker + QStringLiteral("/inside")));
    const auto inode = [&](const QByteArray& line) {
        struct stat info {};
        return ::stat(QFile::encodeName(folder + u'/' + idOf(line) + QStringLiteral(".json")).constData(), &info) == 0
                   ? info.st_ino
                   : ino_t(0);
    };
    QList<ino_t> before;
    {
        Outbox outbox(makeFactoryDestination, QStringLiteral("station-7"));
        outbox.watch(logPath, {spec(DestinationKind::Folder, folder)});
        QVERIFY(!outbox.deliverNow());
        QCOMPARE(onlyState(outbox).waiting, 3);
        for (int i = 0; i < 3; ++i) {
            before << inode(lines.at(i));
            QVERIFY(before.last() != 0);
        }
    }
    QVERIFY(QDir(blocker).removeRecursively());
    Outbox outbox(makeFactoryDestination, QStringLiteral("station-7"));
    outbox.watch(logPath, {spec(DestinationKind::Folder, folder)});
    QVERIFY(outbox.deliverNow());
    QCOMPARE(onlyState(outbox).waiting, 0);
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 6);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(inode(lines.at(i)), before.at(i)); // not written again
}

void OutboxTest::waitingIsSaidPerDestination()
{
    const DestinationSpec mqtt = spec(DestinationKind::Mqtt, QStringLiteral("mqtt://127.0.0.1/plant"));
    QCOMPARE(Outbox::waitingText(0, mqtt), QString());
    QCOMPARE(Outbox::waitingText(1, mqtt), QStringLiteral("1 record waiting for MQTT mqtt://127.0.0.1/plant"));
    QCOMPARE(Outbox::waitingText(12, spec(DestinationKind::Command, QStringLiteral("/usr/bin/to-mes"))),
             QStringLiteral("12 records waiting for the command /usr/bin/to-mes"));

    // The job's and the station's both apply, each once; the credentials come from bl4410.conf.
    AppConfig config = AppConfig::parse("record_folder = /srv/units\nrecord_mqtt = mqtt://127.0.0.1/plant\n"
                                        "record_mqtt_credentials = /etc/bl4410/mqtt.pass\n",
                                        QStringLiteral("bl4410.conf"));
    QVERIFY2(config.problems.isEmpty(), qPrintable(config.problems.join(u'\n')));
    ProductionJob job;
    job.recordDestinations = {spec(DestinationKind::Folder, QStringLiteral("/srv/units")),
                              spec(DestinationKind::Command, QStringLiteral("/usr/bin/to-mes"))};
    const QList<DestinationSpec> specs = Outbox::destinationsOf(config, &job);
    QCOMPARE(specs.size(), 3);
    QCOMPARE(specs.at(1).credentials, QStringLiteral("/etc/bl4410/mqtt.pass"));
    QCOMPARE(specs.at(2).value, QStringLiteral("/usr/bin/to-mes"));
}

QTEST_GUILESS_MAIN(OutboxTest)
#include "tst_outbox.moc"
