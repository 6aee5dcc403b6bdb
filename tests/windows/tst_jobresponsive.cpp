// The windows under a production job whose line database hangs (a listener on loopback that
// accepts and never answers): the controller and bl4410-gang go on answering input while their
// runs end and the records wait for the database. The database is only ever asked from workers.
//
// The bound asserted here is generous (no queued input waits a whole second) so that it catches a
// window's thread held by the database (3 s and more per attempt) without racing a busy machine;
// bench_jobwindow measures the same against the 50 ms target.

#include "gang/gangbench.h"
#include "linedb/linerecordforwarder.h"
#include "support/responsiveness.h"
#include "windows/controllerbench.h"

#include <QCryptographicHash>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace bl4410;
using namespace std::chrono_literals;

namespace {

constexpr int AppWrite = 1;
constexpr auto Bound = 1000ms;
// Long enough for the forwarding to have tried the silent database (its connect limit is 3 s).
constexpr int WaitingLimitMs = 60000;

// app.hex and a job pinning it in `folder`, with serial numbers from a local store, its records
// in prod.log and on to `recordStore`.
QString writeJob(const QString& folder, const QList<QByteArray>& firmware, const QString& recordStore)
{
    const QString hexPath = QDir(folder).filePath(QStringLiteral("app.hex"));
    if (!hex::writeLines(hexPath, firmware))
        return {};
    QFile hexFile(hexPath);
    if (!hexFile.open(QIODevice::ReadOnly))
        return {};
    const QByteArray sha = QCryptographicHash::hash(hexFile.readAll(), QCryptographicHash::Sha256).toHex();
    const QString job = QDir(folder).filePath(QStringLiteral("line.bl4410job"));
    QFile file(job);
    const QByteArray text = "firmware = app.hex\nfirmware_sha256 = " + sha +
                            "\nproduction_log = prod.log\nserial_address = 0x8000\nserial_format = le\n"
                            "serial_size = 2\nserial_first = 100\nserial_last = 999\nrecord_store = " +
                            recordStore.toUtf8() + '\n';
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        return {};
    return job;
}

QString waitingText(const QWidget& window)
{
    const auto* label = window.findChild<QLabel*>(QStringLiteral("lineWaiting"));
    return label ? label->text() : QStringLiteral("(no lineWaiting label)");
}

} // namespace

class TstJobResponsive : public QObject {
    Q_OBJECT

private slots:

    // Two App Write runs of a job, each record on the disk and then forwarded to the silent
    // database: both runs end, the records are said to wait, and no input waited a second.
    void controllerAnswersWhileTheDatabaseHangs()
    {
        test::SilentServer database;
        QVERIFY(database.listening());
        ControllerBench bench;
        QVERIFY(bench.startBoard(QStringLiteral("app")));
        const QString job = writeJob(bench.dirPath(), hex::image(8), database.url());
        QVERIFY(!job.isEmpty());
        ControllerWindowOptions options = bench.options();
        options.controllerSettingsPath = QDir(bench.dirPath()).filePath(QStringLiteral("controller.ini"));
        options.recordForwarders = lineRecordForwarders();
        options.serverSerialStores = lineSerialStores();
        ControllerWindow& window = bench.open(options);
        QVERIFY(bench.choosePort(BenchPort));
        QVERIFY(window.openJob(job));

        test::InputLatencyProbe probe;
        for (int run = 1; run <= 2; ++run) {
            bench.click(AppWrite); // returns when the run is over
            QVERIFY2(bench.text(QStringLiteral("verdict")).startsWith(QStringLiteral("Passed")),
                     qPrintable(bench.text(QStringLiteral("verdict"))));
        }
        QTRY_VERIFY2_WITH_TIMEOUT(waitingText(window).contains(QStringLiteral("waiting for the line database")),
                                  qPrintable(waitingText(window)), WaitingLimitMs);
        // Input still answered while the forwarding tries again.
        auto* field = window.findChild<QLineEdit*>(QStringLiteral("label"));
        QTest::keyClicks(field, QStringLiteral("SN-1"));
        QCOMPARE(field->text(), QStringLiteral("SN-1"));
        QVERIFY(probe.handled() > 0);
        QVERIFY2(
            probe.worst() < Bound,
            qPrintable(QStringLiteral("an input waited %1 ms on the controller's thread").arg(probe.worst().count())));
    }

    // Four slots at once under the job, their records forwarded to the silent database.
    void gangAnswersWhileTheDatabaseHangs()
    {
        test::SilentServer database;
        QVERIFY(database.listening());
        GangBench bench;
        QVERIFY(bench.startBoards(QList<QStringList>(4)));
        const QString job = writeJob(bench.dir(), hex::image(8), database.url());
        QVERIFY(!job.isEmpty());
        GangWindowOptions options = bench.options();
        options.recordForwarders = lineRecordForwarders();
        options.serverSerialStores = lineSerialStores();
        GangWindow window(options);
        window.setSlotCount(4);
        for (int slot = 1; slot <= 4; ++slot)
            window.setSlotPort(slot, QStringLiteral("COM%1").arg(slot));
        window.show();
        QVERIFY(window.openJob(job));

        test::InputLatencyProbe probe;
        for (int round = 1; round <= 2; ++round) {
            window.programAll();
            QTRY_VERIFY_WITH_TIMEOUT(window.runningCount() == 0, 120000);
            for (int slot = 1; slot <= 4; ++slot)
                QVERIFY2(window.stateText(slot).startsWith(QStringLiteral("Passed")),
                         qPrintable(window.stateText(slot)));
        }
        QTRY_VERIFY2_WITH_TIMEOUT(waitingText(window).contains(QStringLiteral("waiting for the line database")),
                                  qPrintable(waitingText(window)), WaitingLimitMs);
        QVERIFY(probe.handled() > 0);
        QVERIFY2(
            probe.worst() < Bound,
            qPrintable(QStringLiteral("an input waited %1 ms on the gang window's thread").arg(probe.worst().count())));
    }
};

QTEST_MAIN(TstJobResponsive)
#include "tst_jobresponsive.moc"
