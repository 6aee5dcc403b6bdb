// The job runner decides a job's rules once for every front end: which production log and record
// store win, what a label means, and why a board does not get a number; each refused board is
// recorded in the log as such.

#include "production/jobrunner.h"
#include "production/localserialstore.h"
#include "support/heximage.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace bl4410;

namespace {

// A job in a folder of its own: app.hex pinned, `keys` added.
class JobFolder {
public:
    // The job file is complete on disk once the constructor returns: its QFile closes on leaving
    // the scope, so JobRunner::open() can read it straight away.
    explicit JobFolder(const QByteArray& keys)
    {
        const QString firmware = m_dir.filePath(QStringLiteral("app.hex"));
        hex::writeLines(firmware, hex::image(4));
        QFile hexFile(firmware);
        hexFile.open(QIODevice::ReadOnly);
        // The digest comes from the bytes read back from disk, so the pin matches the file exactly
        // as it was written, line endings included.
        const QByteArray sha = QCryptographicHash::hash(hexFile.readAll(), QCryptographicHash::Sha256).toHex();
        QFile job(path());
        job.open(QIODevice::WriteOnly);
        // `keys` goes in as it stands after the two firmware lines, so the caller ends each key
        // with its own newline.
        job.write("firmware = app.hex\nfirmware_sha256 = " + sha + '\n' + keys);
    }
    [[nodiscard]] QString path() const { return m_dir.filePath(QStringLiteral("w.bl4410job")); }
    [[nodiscard]] QString file(const QString& name) const { return m_dir.filePath(name); }
    // Reads a log as one JSON object per line, oldest first. A log that was never written gives an
    // empty list, which is how a test sees that nothing was recorded.
    [[nodiscard]] QList<QJsonObject> lines(const QString& log) const
    {
        QList<QJsonObject> list;
        QFile file(this->file(log));
        if (!file.open(QIODevice::ReadOnly))
            return list;
        for (const QByteArray& line : file.readAll().split('\n')) {
            // The newline at the end of the last record leaves an empty piece after the split;
            // without this check it would count as one record too many.
            if (!line.isEmpty())
                list << QJsonDocument::fromJson(line).object();
        }
        return list;
    }

private:
    // The folder is deleted with this object, so a test declares its JobFolder before the runner
    // that uses it; the runner then goes first.
    QTemporaryDir m_dir;
};

// Both arguments stand for bl4410.conf's settings, not the job's. Called without them, the job's
// own keys alone can name a log.
JobServices services(const QString& configLog = QString(), const QString& configStore = QString())
{
    JobServices made;
    made.program = QStringLiteral("test");
    made.config.productionLog = configLog;
    made.config.recordStore = configStore;
    return made;
}

} // namespace

// Each test builds its own JobFolder, so its job file and log start fresh and no test counts
// another's records. A slot ending in _data supplies the rows for the slot it is named after.
class TestJobRunner : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void whichLogAndStoreWin_data()
    {
        QTest::addColumn<QByteArray>("jobKeys");
        QTest::addColumn<QString>("configLog"); // a name in the job's folder; empty: none
        QTest::addColumn<bool>("recordRuns");
        QTest::addColumn<QString>("log"); // expected, a name in the job's folder; empty: none
        QTest::addColumn<QString>("store");
        // Both sides name a log and a store here, so the row fails if either of bl4410.conf's
        // values gets through.
        QTest::newRow("the job's over bl4410.conf's")
            << QByteArray("production_log = job.log\nrecord_store = postgresql://127.0.0.1/job\n")
            << QStringLiteral("conf.log") << true << QStringLiteral("job.log")
            << QStringLiteral("postgresql://127.0.0.1/job");
        QTest::newRow("bl4410.conf's when the job names none")
            << QByteArray() << QStringLiteral("conf.log") << true << QStringLiteral("conf.log")
            << QStringLiteral("postgresql://127.0.0.1/conf");
        QTest::newRow("none named") << QByteArray() << QString() << true << QString()
                                    << QStringLiteral("postgresql://127.0.0.1/conf");
        // recordRuns false beats both job.log and conf.log, but leaves the store's address alone:
        // it still comes from the configuration.
        QTest::newRow("no record kept (--no-log) over the job's")
            << QByteArray("production_log = job.log\n") << QStringLiteral("conf.log") << false << QString()
            << QStringLiteral("postgresql://127.0.0.1/conf");
    }
    void whichLogAndStoreWin()
    {
        QFETCH(QByteArray, jobKeys);
        QFETCH(QString, configLog);
        QFETCH(bool, recordRuns);
        QFETCH(QString, log);
        QFETCH(QString, store);
        JobFolder folder(jobKeys);
        // An empty name has to be passed on as an empty string, since file() would turn it into
        // the path of the folder itself and the runner would see a log configured.
        JobServices given = services(configLog.isEmpty() ? QString() : folder.file(configLog),
                                     QStringLiteral("postgresql://127.0.0.1/conf"));
        given.recordRuns = recordRuns;
        const JobRunner::Opened opened = JobRunner::open(folder.path(), given);
        QVERIFY2(opened.runner, qPrintable(opened.problems.join(QLatin1Char('\n'))));
        // The job gives only a bare name such as job.log; the runner is expected to answer with
        // the full path beside the job file.
        QCOMPARE(opened.runner->productionLogPath(), log.isEmpty() ? QString() : folder.file(log));
        QCOMPARE(opened.runner->recordStoreUrl(), store);
        // The write it makes records where it says.
        const JobAnswer answer = opened.runner->request(BoardRequest{QString(), QStringLiteral("COM1"), {}, false, {}});
        QVERIFY(answer.write);
        // With no log to keep, the write carries a null productionLog, so the pointer is tested
        // before its path is read.
        QCOMPARE(answer.write->productionLog ? answer.write->productionLog->path() : QString(),
                 log.isEmpty() ? QString() : folder.file(log));
        // The write refers to the very runner that granted it, not to another one opened from the
        // same job.
        QCOMPARE(answer.write->job, opened.runner);
        // The fingerprint of the firmware handed to the write has to agree with the digest pinned
        // in the job file.
        QCOMPARE(answer.write->fingerprint->sha256, opened.runner->job().firmwareSha256);
    }

    // The label rules, once for every front end; each refusal but a missing label is recorded.
    void labelRules_data()
    {
        QTest::addColumn<QByteArray>("keys");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("again");
        QTest::addColumn<QString>("refusal"); // the record's kind; empty: the board goes
        QTest::newRow("no label, none needed") << QByteArray() << QString() << false << QString();
        QTest::newRow("no label, one needed")
            << QByteArray("label = required\n") << QString() << false << QStringLiteral("label missing");
        // SN-12 has two digits where the pattern wants four.
        QTest::newRow("label against the pattern")
            << QByteArray("label_pattern = SN-[0-9]{4}\n") << QStringLiteral("SN-12") << false
            << QStringLiteral("label pattern");
        // `again` lifts only the rule about labels that passed; a label of the wrong form stays
        // refused.
        QTest::newRow("label against the pattern, again")
            << QByteArray("label_pattern = SN-[0-9]{4}\n") << QStringLiteral("SN-12") << true
            << QStringLiteral("label pattern");
        // The test settles SN-0001 as programmed before it asks, so this row and the next differ
        // only in `again`: false is refused, true goes.
        QTest::newRow("label that passed")
            << QByteArray() << QStringLiteral("SN-0001") << false << QStringLiteral("label passed");
        QTest::newRow("label that passed, again") << QByteArray() << QStringLiteral("SN-0001") << true << QString();
        QTest::newRow("a new label") << QByteArray() << QStringLiteral("SN-0002") << false << QString();
    }
    void labelRules()
    {
        QFETCH(QByteArray, keys);
        QFETCH(QString, label);
        QFETCH(bool, again);
        QFETCH(QString, refusal);
        // The log is added to each row's keys, so every refusal has a place to be recorded.
        JobFolder folder(keys + "production_log = prod.log\n");
        const JobRunner::Opened opened = JobRunner::open(folder.path(), services());
        QVERIFY(opened.runner);
        JobRunner& runner = *opened.runner;
        // SN-0001 passed before.
        QVERIFY(!runner.settleRun(BoardNumber{}, SerialState::Programmed, true, QStringLiteral("SN-0001")));
        // BoardRequest is filled by position: window, port, label, again. Swapping the window and
        // the port would still compile, as both are strings.
        const JobAnswer answer = runner.request(BoardRequest{QString(), QStringLiteral("COM1"), label, again, {}});
        QCOMPARE(bool(answer.write), refusal.isEmpty());
        // A granted request has no refusal to look into, so the rows that let the board go end
        // here.
        if (refusal.isEmpty())
            return;
        QCOMPARE(refusalKindText(answer.refusal->kind), refusal);
        const QList<QJsonObject> lines = folder.lines(QStringLiteral("prod.log"));
        if (refusal == QLatin1String("label missing")) {
            QVERIFY(lines.isEmpty()); // the board waits for its scan: nothing was refused yet
            return;
        }
        // Exactly one line also shows that settling SN-0001 above wrote nothing to this log; the
        // record is the refusal's alone.
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines.first().value(QLatin1String("result")).toString(), QStringLiteral("refused"));
        QCOMPARE(lines.first().value(QLatin1String("refusal")).toString(), refusal);
        // The log holds the same words the front end gets in the answer, so the two cannot drift
        // apart.
        QCOMPARE(lines.first().value(QLatin1String("refusalText")).toString(), answer.refusal->text);
        QCOMPARE(lines.first().value(QLatin1String("label")).toString(), label);
        // A refused board never ran, so its record starts and ends at the same moment.
        QCOMPARE(lines.first().value(QLatin1String("start")), lines.first().value(QLatin1String("end")));
        // No number was taken for the board, and the record leaves the key out instead of writing
        // an empty value.
        QVERIFY(!lines.first().contains(QLatin1String("serial")));
    }

    // One label, one board: while a write holds a label, every other request with it is refused,
    // naming where it is; the label is free again once the run has settled, or once the write is
    // dropped without a run.
    void aLabelInFlightIsRefused_data()
    {
        QTest::addColumn<bool>("sameRunner");   // another slot of the window; else another window of the program
        QTest::addColumn<QString>("firstEnds"); // "running", "settled", "dropped"
        QTest::newRow("another slot, the first running") << true << QStringLiteral("running");
        // Two runners opened from one job file share no runner object, so this row passes only if
        // labels in flight are known across the whole program.
        QTest::newRow("another window, the first running") << false << QStringLiteral("running");
        QTest::newRow("another slot, the first settled") << true << QStringLiteral("settled");
        QTest::newRow("another window, the first settled") << false << QStringLiteral("settled");
        QTest::newRow("another slot, the first dropped") << true << QStringLiteral("dropped");
    }
    void aLabelInFlightIsRefused()
    {
        QFETCH(bool, sameRunner);
        QFETCH(QString, firstEnds);
        JobFolder folder("production_log = prod.log\nserial_address = 0x8000\nserial_format = le\nserial_size = 2\n"
                         "serial_first = 7\nserial_last = 99\n");
        const JobRunner::Opened opened = JobRunner::open(folder.path(), services());
        QVERIFY(opened.runner);
        // Copying `opened` gives a second handle on the same runner, while open() makes a separate
        // one that reads the same job and writes the same log.
        const JobRunner::Opened other = sameRunner ? opened : JobRunner::open(folder.path(), services());
        QVERIFY(other.runner);
        const QString label = QStringLiteral("SN-ABCD-0002");
        // Held in an optional so that the "dropped" rows can destroy the answer, and the write in
        // it, while the test goes on.
        std::optional<JobAnswer> first =
            opened.runner->request(BoardRequest{QStringLiteral("Slot 1"), QStringLiteral("COM1"), label, false, {}});
        QVERIFY(first->write);
        if (firstEnds == QLatin1String("settled")) {
            // This is a copy, and `first` keeps its own write alive to the end of the test. What
            // frees the label here is therefore land(), not the destruction of the write.
            CheckedWrite write = *first->write;
            const BoardNumber board = opened.runner->takeNumber(write);
            // A failed board: its label did not pass and is free for the next board.
            QVERIFY(!opened.runner->settleRun(board, SerialState::Failed, true, label));
            write.flight->land();
        }
        // No number was taken and no run settled; letting go of the write is enough to free the
        // label.
        if (firstEnds == QLatin1String("dropped"))
            first.reset();

        const BoardRequest second{QStringLiteral("Slot 2"), QStringLiteral("COM2"), label, false, {}};
        // judgeLabel() only asks, so it has to come before request(): a granted request puts the
        // label in flight itself, and judging after it would find the label held by the second
        // board.
        const std::optional<JobRefusal> judged = other.runner->judgeLabel(label, false);
        const JobAnswer answer = other.runner->request(second);
        if (firstEnds != QLatin1String("running")) {
            QVERIFY(!judged);
            QVERIFY(answer.write);
            return;
        }
        QVERIFY(judged);
        QCOMPARE(judged->kind, RefusalKind::LabelInFlight);
        // The text names the slot that holds the label, not the one asking, and the window's name
        // "Slot 1" appears in lower case within the sentence.
        QCOMPARE(judged->text, QStringLiteral("SN-ABCD-0002 is being programmed on slot 1"));
        QVERIFY(!answer.write);
        QCOMPARE(answer.refusal->kind, RefusalKind::LabelInFlight);
        QCOMPARE(answer.refusal->text, judged->text);
        // "Program again" is no way around it.
        QVERIFY(!other.runner->request(BoardRequest{second.window, second.port, label, true, {}}).write);
        // The last record belongs to the "again" request just above. Its window is the one that
        // was refused, Slot 2, as it was named in the request.
        const QJsonObject record = folder.lines(QStringLiteral("prod.log")).constLast();
        QCOMPARE(record.value(QLatin1String("refusal")).toString(), QStringLiteral("label in flight"));
        QCOMPARE(record.value(QLatin1String("window")).toString(), QStringLiteral("Slot 2"));
    }

    // A board programmed again keeps the number its label was programmed with: no number is taken,
    // the store's standing of the number stays, and a failed repeat does not fail it.
    void programmedAgainKeepsItsNumber()
    {
        JobFolder folder("serial_address = 0x8000\nserial_format = le\nserial_size = 2\nserial_first = 7\n"
                         "serial_last = 99\n");
        const JobRunner::Opened opened = JobRunner::open(folder.path(), services());
        QVERIFY(opened.runner);
        JobRunner& runner = *opened.runner;
        const QString label = QStringLiteral("SN-1");
        // One whole board: request, take a number, settle, land. A refused request gives back a
        // BoardNumber without a number, which then fails the comparison with 7 in the caller.
        const auto run = [&](bool again, SerialState state) {
            const JobAnswer answer = runner.request(BoardRequest{QString(), QStringLiteral("COM1"), label, again, {}});
            if (!answer.write)
                return BoardNumber{};
            const BoardNumber board = runner.takeNumber(*answer.write);
            (void)runner.settleRun(board, state, true, label);
            answer.write->flight->land();
            return board;
        };
        const BoardNumber first = run(false, SerialState::Programmed);
        QCOMPARE(first.number, std::optional<SerialNumber>(7));
        QVERIFY(!first.repeat);
        // Failed comes first on purpose: the repeat after it must still find 7 under the label,
        // which shows that the failure did not cost the label its number.
        for (const SerialState state : {SerialState::Failed, SerialState::Programmed}) {
            const BoardNumber again = run(true, state);
            QCOMPARE(again.number, std::optional<SerialNumber>(7));
            QVERIFY(again.repeat);
            // A repeat takes no new number but still comes with patch lines, just as a first run
            // needs them to put the number into the firmware.
            QVERIFY(!again.patch.lines.isEmpty());
        }
        // --again for a label that never passed: a board like any other.
        const JobAnswer fresh =
            runner.request(BoardRequest{QString(), QStringLiteral("COM1"), QStringLiteral("SN-2"), true, {}});
        // Had either of the two repeats used up a number, this board would get 9 or 10 instead of
        // 8.
        const BoardNumber next = runner.takeNumber(*fresh.write);
        QCOMPARE(next.number, std::optional<SerialNumber>(8));
        QVERIFY(!next.repeat);

        // A second store opened at the runner's location reads what was really kept there, not
        // what the runner remembers. open() returns something that tests false when it succeeds.
        LocalSerialStore store(runner.storeLocation(), runner.job().serial);
        QVERIFY(!store.open());
        const QList<SerialEntry> entries = store.entries();
        // Three runs of SN-1 and one take for SN-2 leave two entries, 7 and 8.
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries.first().number, SerialNumber(7));
        QCOMPARE(entries.first().state, SerialState::Programmed);
        // Takes stays at 1 after three runs, since the two repeats reused the number without going
        // through a take.
        QCOMPARE(entries.first().takes, 1);
        QCOMPARE(entries.first().label, label);
    }

    // The store's own take refuses a range used up, with its kind and words, and the status
    // counts it; nothing else decides "used up".
    void usedUpIsTheStoresWord()
    {
        // First and last are both 7, so the range holds a single number and the second take must
        // fail.
        JobFolder folder("production_log = prod.log\nserial_address = 0x8000\nserial_format = le\nserial_size = 2\n"
                         "serial_first = 7\nserial_last = 7\n");
        const JobRunner::Opened opened = JobRunner::open(folder.path(), services());
        QVERIFY(opened.runner);
        JobRunner& runner = *opened.runner;
        QCOMPARE(runner.status().next, std::optional<SerialNumber>(7));
        QCOMPARE(runner.status().left, SerialNumber(1));
        const JobAnswer answer =
            runner.request(BoardRequest{QStringLiteral("Slot 1"), QStringLiteral("COM1"), {}, false, {}});
        QVERIFY(answer.write);
        const BoardNumber first = runner.takeNumber(*answer.write);
        QCOMPARE(first.number, std::optional<SerialNumber>(7));
        QVERIFY(!runner.settleRun(first, SerialState::Programmed, true, QString()));
        // The count is read only after this wait, because the status may still be catching up with
        // the run just settled.
        runner.waitForStatus();
        QCOMPARE(runner.status().left, SerialNumber(0));
        QVERIFY(runner.summary().contains(QStringLiteral("next number none, 0 left")));

        // The same granted write is used a second time, so the refusal can only come from the take
        // itself and not from request().
        const BoardNumber refused = runner.takeNumber(*answer.write);
        QVERIFY(!refused.number);
        QVERIFY(refused.refusal);
        QCOMPARE(refused.refusal->kind, RefusalKind::NumbersUsedUp);
        QCOMPARE(refused.refusal->text, QStringLiteral("the serial numbers 7 to 7 are used up; nothing was sent"));
        const QList<QJsonObject> lines = folder.lines(QStringLiteral("prod.log"));
        // The take that succeeded and its settled run left no line here; the one record is the
        // refused take.
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines.first().value(QLatin1String("refusal")).toString(), QStringLiteral("numbers used up"));
        // takeNumber() is given only the write, so the window and port of the first request must
        // have travelled in it to reach the record.
        QCOMPARE(lines.first().value(QLatin1String("window")).toString(), QStringLiteral("Slot 1"));
        QCOMPARE(lines.first().value(QLatin1String("port")).toString(), QStringLiteral("COM1"));
    }

    // A job naming a line database in a program given no maker for one is refused, never run on a
    // local file instead.
    void lineDatabaseJobWithoutAMakerIsRefused()
    {
        // The serial keys follow the pattern of the jobs above that open, which leaves the store's
        // address as the reason for the refusal. services() sets no maker.
        JobFolder folder("serial_address = 0x8000\nserial_format = le\nserial_size = 2\nserial_first = 7\n"
                         "serial_last = 9\nserial_store = postgresql://127.0.0.1:1/line\n");
        const JobRunner::Opened opened = JobRunner::open(folder.path(), services());
        QVERIFY(!opened.runner);
        // The reason is looked for within the joined problems, so other wording around it does not
        // matter; the full text is printed if it is absent.
        QVERIFY2(opened.problems.join(QLatin1Char('\n')).contains(QStringLiteral("cannot reach the line database")),
                 qPrintable(opened.problems.join(QLatin1Char('\n'))));
    }
};

// The guiless main sets up a QCoreApplication, so the tests run without a display. The moc file is
// included below because the Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestJobRunner)
#include "tst_jobrunner.moc"
