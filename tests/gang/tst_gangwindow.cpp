// The production window around its runs: the file check's verdict and its acceptance, the
// ports it offers, settings kept per user, closing during runs, names and keys for every
// control, and auto mode.

#include "app/alertanswerer.h"
#include "gangbench.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSerialPort>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTextEdit>

using namespace bl4410;

namespace {

// Every wait below that takes this limit polls its condition and goes on as soon as it holds, so
// the long limit costs time only when a test fails.
constexpr int RunLimit = 60000; // milliseconds

// Keeps the order of the combo box, because callers compare the whole list. The blank entry that
// stands for no port is kept as an empty string in first place.
QStringList offeredPorts(GangWindow& window, int slot)
{
    QStringList names;
    const auto* combo = slotControl<QComboBox>(window, slot, "port");
    for (int i = 0; i < combo->count(); ++i)
        names << combo->itemText(i);
    return names;
}

} // namespace

// Each test builds its own GangBench, so boards, files and settings of one test do not reach the
// next.
class TestGangWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before fileVerdict() and then runs fileVerdict() once for each row it
    // adds.
    void fileVerdict_data();
    void fileVerdict();
    void portHeldElsewhereIsNotOffered();
    void settingsAreKeptBetweenStarts();
    void closingDuringRunsAsksThenStops();
    void closeQuestionFollowsTheRuns();
    void everySlotControlIsNamedAndReachedByKeys();
    void aPortGoesInOneSlotAndChangingItClearsTheResult();
    void programAllWithoutAPortSaysSo();
    void recordingLine();
    void autoModeProgramsABoardThatComes();
};

void TestGangWindow::fileVerdict_data()
{
    // The column types must be the ones fileVerdict() names in its QFETCH lines, since Qt Test
    // stops the test on a mismatch.
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<bool>("acceptable");

    // The verdicts are beginnings, matched with startsWith(), so a row can leave out the part that
    // varies. image(4) gives six lines: four data records and two others, the last being the
    // end-of-file record.
    QTest::newRow("clean") << hex::image(4) << QStringLiteral("Clean: 6 lines, 4 data records") << false;
    QList<QByteArray> badChecksum = hex::image(4);
    badChecksum[2].chop(2);
    badChecksum[2] += "00";
    QTest::newRow("bad checksum") << badChecksum << QStringLiteral("Faulty: 1 fault(s); line 3: ") << true;
    // Five of the six lines are kept, which drops only the end-of-file record.
    QTest::newRow("no end of file") << hex::image(4).mid(0, 5) << QStringLiteral("Faulty: 1 fault(s); ") << true;
    // Without any line the file has zero bytes. That is refused, not faulty, so the acceptance box
    // stays disabled.
    QTest::newRow("empty") << QList<QByteArray>{} << QStringLiteral("Refused: ") << false;
}

// Only a clean file, or a faulty one accepted explicitly, can be programmed; a new file must be
// accepted anew.
void TestGangWindow::fileVerdict()
{
    QFETCH(QList<QByteArray>, lines);
    QFETCH(QString, verdict);
    QFETCH(bool, acceptable);
    GangBench bench;
    const QString path = QDir(bench.dir()).filePath(QStringLiteral("file.hex"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    for (const QByteArray& line : lines)
        file.write(line + "\r\n");
    // Closing writes out what QFile still buffers; the window must find the whole file when it
    // opens the path next.
    file.close();

    auto window = bench.open(path);
    const auto* verdictLabel = window->findChild<QLabel*>(QStringLiteral("fileverdict"));
    QVERIFY2(verdictLabel->text().startsWith(verdict), qPrintable(verdictLabel->text()));
    auto* accept = window->findChild<QCheckBox*>(QStringLiteral("acceptfaulty"));
    auto* programAll = window->findChild<QPushButton*>(QStringLiteral("programall"));
    // Before any acceptance only a clean file is ready, so this one value serves for both the
    // ready state and the Program All button.
    const bool clean = verdict.startsWith(QStringLiteral("Clean"));
    QCOMPARE(window->fileReady(), clean);
    QCOMPARE(programAll->isEnabled(), clean);
    QCOMPARE(accept->isEnabled(), acceptable);
    if (clean) {
        // The expected size is read from the disk, so it includes the two line ending characters
        // added to each line above.
        QCOMPARE(window->findChild<QLabel*>(QStringLiteral("filesize"))->text(),
                 QStringLiteral("%1 bytes").arg(QFileInfo(path).size()));
        QVERIFY(
            window->findChild<QLabel*>(QStringLiteral("filesha256"))->text().startsWith(QStringLiteral("SHA-256 ")));
    }
    // The clean and the refused rows end here; what follows needs a box that can be ticked.
    if (!acceptable)
        return;
    QTest::keyClick(accept, Qt::Key_Space);
    QVERIFY(window->fileReady());
    QVERIFY(programAll->isEnabled());
    // The same path with the same content still counts as a new file: loading it takes the tick
    // away, and the ready state with it.
    window->loadFile(path);
    QVERIFY(!accept->isChecked());
    QVERIFY(!window->fileReady());
}

void TestGangWindow::portHeldElsewhereIsNotOffered()
{
    GangBench bench;
    QVERIFY(bench.startBoards(QList<QStringList>(2)));
    QSerialPort holder;
    holder.setPortName(bench.board(2).devicePath());
    // The port is opened before the window is built, so the window's first list is made while COM2
    // is in use.
    QVERIFY(holder.open(QIODevice::ReadWrite));
    auto window = std::make_unique<GangWindow>(bench.options());
    // The inner parentheses keep the commas of the braced list from being read as further macro
    // arguments.
    QCOMPARE(offeredPorts(*window, 1), (QStringList{QString(), QStringLiteral("COM1")}));

    holder.close();
    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("rescan")), Qt::LeftButton);
    QCOMPARE(offeredPorts(*window, 1), (QStringList{QString(), QStringLiteral("COM1"), QStringLiteral("COM2")}));
}

void TestGangWindow::settingsAreKeptBetweenStarts()
{
    GangBench bench;
    QVERIFY(bench.startBoards(QList<QStringList>(2)));
    const QString file = bench.writeFile(hex::image(4));
    {
        // This window lives only in the inner block. It is destroyed before the second one is
        // built, so the second can show only what was kept.
        auto window = bench.open(file);
        // The count comes first, so that slot 12 exists when its port is set below.
        window->setSlotCount(12);
        window->setSlotPort(1, QStringLiteral("COM2"));
        window->setSlotPort(2, QString());
        window->setSlotPort(12, QStringLiteral("COM40")); // away now; kept for when it comes
        window->findChild<QComboBox*>(QStringLiteral("runkind"))->setCurrentIndex(1);
        window->findChild<QCheckBox*>(QStringLiteral("automode"))->setChecked(true);
    }
    // No file path is handed over here, so the path and the ready state checked below come from
    // the kept settings.
    GangWindow window(bench.options());
    QCOMPARE(window.slotCount(), 12);
    QCOMPARE(window.slotPort(1), QStringLiteral("COM2"));
    QCOMPARE(window.slotPort(2), QString());
    QCOMPARE(window.slotPort(12), QStringLiteral("COM40"));
    QCOMPARE(window.findChild<QComboBox*>(QStringLiteral("runkind"))->currentIndex(), 1);
    QVERIFY(window.findChild<QCheckBox*>(QStringLiteral("automode"))->isChecked());
    QCOMPARE(window.findChild<QLineEdit*>(QStringLiteral("filepath"))->text(), QDir::toNativeSeparators(file));
    QVERIFY(window.fileReady());
}

// Cancel keeps the runs going; OK ends them like Stop, and each result is recorded.
void TestGangWindow::closingDuringRunsAsksThenStops()
{
    GangBench bench;
    // The slow answers and the 400 data records keep both runs going long enough for the two close
    // attempts to meet them.
    QVERIFY(bench.startBoards(QList<QStringList>(2, {QStringLiteral("--latency-ms"), QStringLiteral("20")})));
    // Set before open(), because the window takes the log path from the bench when it is made.
    bench.productionLog = QDir(bench.dir()).filePath(QStringLiteral("production.jsonl"));
    auto window = bench.open(bench.writeFile(hex::image(400)));
    window->setSlotCount(2);
    window->programAll();
    // Progress in slot 2 shows that its run is past its start, so the close below interrupts real
    // work.
    QTRY_VERIFY_WITH_TIMEOUT(slotControl<QProgressBar>(*window, 2, "progress")->value() > 0, RunLimit);
    {
        // Enter keeps the runs going.
        AlertAnswerer answerer({AlertAnswer::EnterKey});
        // close() does not return until the question is settled, so the answerer has to exist
        // before the call.
        QVERIFY(!window->close());
        QCOMPARE(answerer.seen().size(), 1);
        QVERIFY(answerer.seen().first().message.contains(QStringLiteral("2 slot(s) are programming")));
    }
    QVERIFY(window->isVisible());
    QCOMPARE(window->runningCount(), 2);
    {
        AlertAnswerer answerer({AlertAnswer::Ok});
        QVERIFY(window->close());
        QCOMPARE(answerer.seen().size(), 1);
    }
    // Checked without waiting: the runs must have ended by the time close() returns true.
    QCOMPARE(window->runningCount(), 0);
    for (int slot = 1; slot <= 2; ++slot)
        QCOMPARE(window->stateText(slot), QStringLiteral("Stopped"));
    QFile log(bench.productionLog);
    QVERIFY(log.open(QIODevice::ReadOnly));
    // trimmed() takes off the last newline. Without it, two records would split into three pieces,
    // the third one empty.
    const QList<QByteArray> records = log.readAll().trimmed().split('\n');
    QCOMPARE(records.size(), 2);
    for (const QByteArray& record : records)
        QVERIFY(record.contains("\"result\":\"stopped\""));
}

void TestGangWindow::aPortGoesInOneSlotAndChangingItClearsTheResult()
{
    GangBench bench;
    QVERIFY(bench.startBoards(QList<QStringList>(2)));
    auto window = bench.open(bench.writeFile(hex::image(8)));
    window->setSlotCount(3);
    // Reads the list at the moment of the call, so the same call shows the offer before and after
    // a port changes hands.
    const auto offered = [&](int slot) {
        QStringList names;
        auto* list = slotControl<QComboBox>(*window, slot, "port");
        for (int i = 0; i < list->count(); ++i)
            names << list->itemText(i);
        return names;
    };
    // Slot 1 holds COM1 and slot 2 holds COM2. A slot goes on offering its own port but leaves out
    // one that another slot holds.
    QVERIFY(offered(1).contains(QStringLiteral("COM1")));
    QVERIFY(!offered(1).contains(QStringLiteral("COM2")));
    QCOMPARE(offered(3), (QStringList{QString()})); // both ports are taken
    const int widthBefore = window->width();

    window->programSlot(1);
    QTRY_VERIFY_WITH_TIMEOUT(window->runningCount() == 0, RunLimit);
    QCOMPARE(window->stateText(1), QStringLiteral("Passed"));
    QCOMPARE(window->width(), widthBefore); // the window keeps its width when runs fill the rows

    // Slot 1 gives COM1 up for nothing: its result was COM1's board, and slot 3 may take COM1.
    auto* list = slotControl<QComboBox>(*window, 1, "port");
    // The search for an empty text finds the blank entry, and choosing it frees the port. The
    // checks that follow do not wait, so the change must take effect at once.
    list->setCurrentIndex(list->findText(QString()));
    QCOMPARE(window->stateText(1), QStringLiteral("idle"));
    QVERIFY(!window->lastResult(1));
    QVERIFY(offered(3).contains(QStringLiteral("COM1")));
}

void TestGangWindow::programAllWithoutAPortSaysSo()
{
    GangBench bench;
    auto window = bench.open(bench.writeFile(hex::image(8)));
    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("programall")), Qt::LeftButton);
    QCOMPARE(window->runningCount(), 0);
    QCOMPARE(window->findChild<QLabel*>(QStringLiteral("notice"))->text(),
             QStringLiteral("No slot has a port: choose a port for each slot to program"));
}

void TestGangWindow::recordingLine()
{
    GangBench bench;
    {
        auto window = bench.open(bench.writeFile(hex::image(8)));
        QVERIFY(window->findChild<QLabel*>(QStringLiteral("recording"))
                    ->text()
                    .startsWith(QStringLiteral("Not recording runs")));
    }
    bench.productionLog = QDir(bench.dir()).filePath(QStringLiteral("records.jsonl"));
    auto window = bench.open(bench.writeFile(hex::image(8)));
    QCOMPARE(window->findChild<QLabel*>(QStringLiteral("recording"))->text(),
             QStringLiteral("Recording runs to %1").arg(QDir::toNativeSeparators(bench.productionLog)));
}

// The close question counts the runs still going and goes away by itself once none is left; the
// window stays open.
void TestGangWindow::closeQuestionFollowsTheRuns()
{
    GangBench bench;
    // The boards differ only in latency, 2 against 6 ms over the same 200 records, so one run ends
    // while the other is still going.
    QVERIFY(bench.startBoards({QStringList{QStringLiteral("--latency-ms"), QStringLiteral("2")},
                               QStringList{QStringLiteral("--latency-ms"), QStringLiteral("6")}}));
    auto window = bench.open(bench.writeFile(hex::image(200)));
    window->setSlotCount(2);
    window->programAll();
    QCOMPARE(window->runningCount(), 2);
    QStringList questions; // the question's text each time a run ends under it
    // Connected before events are processed again, so neither finish is missed. The handler runs
    // from inside close(), while the question is up.
    connect(window.get(), &GangWindow::slotFinished, this, [&] {
        // At the first finish the question is visible and already counts one run, so its text is
        // added. At the second no alert is left and nothing is added, which gives one entry in
        // all.
        for (QDialog* alert : AlertAnswerer::visibleAlerts())
            if (auto* message = alert->findChild<QTextEdit*>(QStringLiteral("message")))
                questions << message->toPlainText();
    });

    QVERIFY(!window->close()); // nobody answers: the runs end under the question

    QCOMPARE(window->runningCount(), 0);
    QVERIFY(AlertAnswerer::visibleAlerts().isEmpty());
    QVERIFY(window->isVisible());
    QCOMPARE(questions.size(), 1); // after the first run ended; the second took the question away
    QVERIFY2(questions.first().startsWith(QStringLiteral("1 slot(s) are programming.")), qPrintable(questions.first()));
    for (int slot = 1; slot <= 2; ++slot)
        QCOMPARE(window->stateText(slot), QStringLiteral("Passed"));
}

void TestGangWindow::everySlotControlIsNamedAndReachedByKeys()
{
    GangBench bench;
    QVERIFY(bench.startBoards(QList<QStringList>(1)));
    auto window = bench.open(bench.writeFile(hex::image(8)));
    window->setSlotCount(GangWindow::MaxSlots);
    // Each pair holds the object's name and the words in its accessible name. They differ for two:
    // the button of slot 1 reads "Slot 1 run", and its time "Slot 1 program time".
    const QList<std::pair<const char*, const char*>> controls{{"port", "port"},         {"state", "state"},
                                                              {"progress", "progress"}, {"counters", "counters"},
                                                              {"time", "program time"}, {"button", "run"}};
    for (int slot = 1; slot <= GangWindow::MaxSlots; ++slot) {
        for (const auto& [object, name] : controls) {
            const auto* control = slotControl<QWidget>(*window, slot, object);
            QVERIFY2(control, object);
            QCOMPARE(control->accessibleName(), QStringLiteral("Slot %1 %2").arg(slot).arg(QLatin1String(name)));
        }
    }
    // Only direct children are looked at, which leaves out the inner parts of compound controls,
    // such as the line edit inside a spin box.
    for (QWidget* control : window->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (control->focusPolicy() & Qt::TabFocus)
            QVERIFY2(!control->accessibleName().isEmpty(), qPrintable(control->objectName()));
    }
    // The focus policy is a set of bits, so the test also holds for policies that add click or
    // wheel focus to Tab.
    for (const char* object : {"port", "button"})
        QVERIFY(slotControl<QWidget>(*window, 16, object)->focusPolicy() & Qt::TabFocus);

    // The slot's own button, worked from the keyboard.
    auto* button = slotControl<QPushButton>(*window, 1, "button");
    QTest::keyClick(button, Qt::Key_Space);
    QVERIFY(window->isRunning(1));
    QTRY_VERIFY_WITH_TIMEOUT(!window->isRunning(1), RunLimit);
    QCOMPARE(window->stateText(1), QStringLiteral("Passed"));
}

// A board that comes after the window is programmed without a click; its result stays while it
// answers and goes with it.
void TestGangWindow::autoModeProgramsABoardThatComes()
{
    GangBench bench;
    // The board is only prepared here and starts further down, so COM9 is absent when the window
    // opens.
    SimulatorProcess& board = bench.laterBoard(9);
    const QList<QByteArray> lines = hex::image(40);
    auto window = bench.open(bench.writeFile(lines));
    window->setSlotCount(1);
    window->setSlotPort(1, QStringLiteral("COM9"));
    QList<bool> looks;
    connect(window.get(), &GangWindow::boardLooked, this, [&looks](int slot, bool present) {
        if (slot == 1)
            looks << present;
    });
    QTest::keyClick(window->findChild<QCheckBox*>(QStringLiteral("automode")), Qt::Key_Space);
    // Waits for a first look at the port, so that the waiting state checked next is the outcome of
    // a look.
    QTRY_VERIFY_WITH_TIMEOUT(!looks.isEmpty(), RunLimit);
    QCOMPARE(window->stateText(1), QStringLiteral("waiting for a board"));

    // Made before the board starts, so that the finish of the automatic run cannot be missed.
    QSignalSpy finished(window.get(), &GangWindow::slotFinished);
    QVERIFY(board.start());
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, RunLimit);
    QCOMPARE(window->stateText(1), QStringLiteral("Passed"));
    // Cleared after the run passed, so the three or more looks awaited next all fall after it.
    looks.clear();
    QTRY_VERIFY_WITH_TIMEOUT(looks.size() >= 3, RunLimit);
    // Compares with a list of the same length holding only true; three looks must equal true,
    // true, true. With the finish count still at one, this shows that a board that stays is not
    // programmed again.
    QCOMPARE(looks, QList<bool>(looks.size(), true));
    QCOMPARE(finished.size(), 1);
    QCOMPARE(window->stateText(1), QStringLiteral("Passed"));

    board.stop();
    QVERIFY(imageEquals(board.imagePath(), lines));
    QTRY_COMPARE_WITH_TIMEOUT(window->stateText(1), QStringLiteral("waiting for a board"), RunLimit);
}

// Supplies main() with an application object and runs the private slots. The moc file is included
// after it because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(TestGangWindow)
#include "tst_gangwindow.moc"
