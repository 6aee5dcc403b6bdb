// The production window scanned without looking: eight boards in auto mode under a job that
// requires labels, their labels typed as a barcode scanner types them (characters, then Enter) to
// whatever has the keyboard focus. Each scan lands on the slot the window marks for it, whatever
// control the focus was on; Tab goes from label to label; rows keep their places whatever their
// verdicts say; the label field stands beside the verdict, wide enough for a label of 24
// characters.
//
// Each screen size runs this program again with the offscreen platform set to a screen of that
// size (the platform is chosen once, when the application starts).

#include "gangbench.h"
#include "production/outbox.h"
#include "support/testfiles.h"

#include <QApplication>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMap>
#include <QProcess>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QtTest>

#include <cstdio>

using namespace bl4410;

namespace {

constexpr int Boards = 8;
constexpr int RunLimit = 120000; // milliseconds: eight boards on a loaded machine
constexpr int ChildLimit = 600000;
const char* const ScreenVariable = "BL4410_SCAN_SCREEN";
// A label of 24 characters, as labels are printed.
const QString LongLabel = QStringLiteral("SN-ABCD-0002SN-ABCD-0002");

// The label each slot's record carries, by the record's slot.
QMap<int, QString> recordedLabels(const GangBench& bench)
{
    QMap<int, QString> labels;
    for (const QJsonObject& record : jobRecords(bench)) {
        labels.insert(record.value(QLatin1String("window")).toString().mid(5).toInt(),
                      record.value(QLatin1String("label")).toString());
    }
    return labels;
}

QLineEdit* labelField(GangWindow& window, int slot)
{
    return slotControl<QLineEdit>(window, slot, "label");
}

// The slots whose label field is marked as where the next scan goes.
QList<int> markedSlots(GangWindow& window)
{
    QList<int> marked;
    for (int slot = 1; slot <= GangWindow::MaxSlots; ++slot) {
        if (labelField(window, slot)->property("scanTarget").toBool())
            marked << slot;
    }
    return marked;
}

// What a barcode scanner does: each character, then Enter, as key events to whatever has the
// keyboard focus when the key comes.
void scanner(const QString& label)
{
    for (const QChar c : label) {
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus);
        QTest::keyClick(focus, c.toLatin1());
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
}

// A factory destination that is away: every record waits for it.
class AwayDestination final : public RecordDestination {
public:
    Delivery deliver(const QByteArray&) override { return {false, QStringLiteral("connection refused")}; }
};

// Where a slot's row stands in the window's content, whatever is scrolled.
QRect rowPlace(GangWindow& window, int slot)
{
    const auto* state = slotControl<QWidget>(window, slot, "state");
    QPoint at = state->mapTo(&window, QPoint());
    for (const QScrollArea* area : window.findChildren<QScrollArea*>())
        at += QPoint(area->horizontalScrollBar()->value(), area->verticalScrollBar()->value());
    return QRect(at, state->size());
}

} // namespace

class TestGangScan : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void scansLandOnTheSlotsTheyName();
};

void TestGangScan::scansLandOnTheSlotsTheyName()
{
    GangBench bench;
    // The last board rejects lines: its verdict and its reason are the longest a row shows.
    QList<QStringList> boards(Boards - 1);
    boards << QStringList{QStringLiteral("--bad-every"), QStringLiteral("5")};
    QVERIFY(bench.startBoards(boards));
    const QString job = writeJob(bench, hex::image(24),
                                 "label = required\nlabel_pattern = SN-[0-9]{4}\n"
                                 "serial_address = 0x8000\nserial_format = le\nserial_size = 2\n"
                                 "serial_first = 300\nserial_last = 399\n");
    GangWindowOptions options = bench.options();
    options.autoPollMs = 24 * 3600 * 1000; // auto mode looks once, when it is turned on
    // The station's outbox, with a destination away: the line of what waits for it comes.
    const DestinationSpec away{DestinationKind::Folder, QDir(bench.dir()).filePath(QStringLiteral("units")), {}};
    options.config->recordDestinations << away;
    options.outbox = std::make_shared<Outbox>(
        [](const DestinationSpec&, const QString&) { return std::make_unique<AwayDestination>(); },
        QStringLiteral("scan-test"));
    GangWindow window(options);
    window.setSlotCount(Boards);
    for (int slot = 1; slot <= Boards; ++slot)
        window.setSlotPort(slot, QStringLiteral("COM%1").arg(slot));
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QVERIFY(window.openJob(job));
    // Auto mode leaves the boards it finds in place alone; "Program all" starts them.
    QSignalSpy looked(&window, &GangWindow::boardLooked);
    window.findChild<QCheckBox*>(QStringLiteral("automode"))->setChecked(true);
    QTRY_VERIFY_WITH_TIMEOUT(looked.size() >= Boards, RunLimit);

    // No caption stands over the run kind the job replaced.
    for (const QLabel* caption : window.findChildren<QLabel*>()) {
        if (caption->text() == QLatin1String("Run &kind:"))
            QVERIFY(!caption->isVisible());
    }
    // Each label field beside its slot's verdict, with room for 24 characters, once the window
    // has laid out the fields the job showed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
    for (int slot = 1; slot <= Boards; ++slot) {
        const QLineEdit* field = labelField(window, slot);
        const QWidget* state = slotControl<QWidget>(window, slot, "state");
        QVERIFY(field->isVisible());
        QVERIFY2(field->width() >= field->fontMetrics().horizontalAdvance(LongLabel) + 8,
                 qPrintable(QStringLiteral("slot %1: %2 px for %3 px")
                                .arg(slot)
                                .arg(field->width())
                                .arg(field->fontMetrics().horizontalAdvance(LongLabel))));
        const int gap = state->x() - (field->x() + field->width());
        QVERIFY2(gap >= 0 && gap <= 20, qPrintable(QStringLiteral("slot %1: %2 px apart").arg(slot).arg(gap)));
        QVERIFY(field->geometry().center().y() > state->y() &&
                field->geometry().center().y() < state->y() + state->height());
    }
    QList<QRect> places;
    for (int slot = 1; slot <= Boards; ++slot)
        places << rowPlace(window, slot);

    // The focus is in the first slot's field, marked; after "Program all" too, where every slot
    // waits for its label.
    QCOMPARE(markedSlots(window), QList<int>{1});
    QCOMPARE(QApplication::focusWidget(), labelField(window, 1));
    auto* programAll = window.findChild<QPushButton*>(QStringLiteral("programall"));
    QTest::mouseClick(programAll, Qt::LeftButton);
    for (int slot = 1; slot <= Boards; ++slot)
        QCOMPARE(window.stateText(slot), QStringLiteral("scan the label"));
    QCOMPARE(markedSlots(window), QList<int>{1});
    QCOMPARE(QApplication::focusWidget(), labelField(window, 1));
    // Tab goes from label to label, not through the slot's port list and buttons.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), labelField(window, 2));
    QCOMPARE(markedSlots(window), QList<int>{2});
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), labelField(window, 1));

    // A wrong scan is refused on the slot it went to, which waits for the next one.
    scanner(QStringLiteral("SN-12"));
    QCOMPARE(window.stateText(1),
             QStringLiteral("Label SN-12 does not match the job's pattern SN-[0-9]{4}: scan again"));
    QCOMPARE(markedSlots(window), QList<int>{1});
    QVERIFY(!window.isRunning(1));

    // Eight scans, some typed while the focus was on another control; each lands on the slot
    // marked when it began, which starts its run.
    QMap<int, QString> scanned;
    QSignalSpy finished(&window, &GangWindow::slotFinished);
    for (int n = 1; n <= Boards; ++n) {
        if (n == 3)
            window.findChild<QSpinBox*>(QStringLiteral("slotcount"))->setFocus();
        if (n == 5)
            window.findChild<QCheckBox*>(QStringLiteral("automode"))->setFocus();
        if (n == 6)
            programAll->setFocus();
        const QList<int> marked = markedSlots(window);
        QCOMPARE(marked.size(), 1);
        const int slot = marked.first();
        QVERIFY2(!scanned.contains(slot), qPrintable(QString::number(slot)));
        const QString label = QStringLiteral("SN-%1").arg(1000 + n);
        scanner(label);
        scanned.insert(slot, label);
        QVERIFY2(window.isRunning(slot) || finished.size() > 0, qPrintable(window.stateText(slot)));
        // On to the next slot that waits for its label, if one does.
        QVERIFY(!markedSlots(window).contains(slot));
        QVERIFY(markedSlots(window).isEmpty() || QApplication::focusWidget() != labelField(window, slot));
    }
    QCOMPARE(scanned.size(), Boards);
    QTRY_VERIFY_WITH_TIMEOUT(window.runningCount() == 0 && finished.size() == Boards, RunLimit);
    QCOMPARE(recordedLabels(bench), scanned);
    for (int slot = 1; slot < Boards; ++slot)
        QVERIFY2(window.stateText(slot).startsWith(QLatin1String("Passed, serial")),
                 qPrintable(window.stateText(slot)));
    // The records wait for the destination that is away, and the window says so.
    const QRegularExpression waiting(
        QStringLiteral("^(\\d+) records waiting for %1$").arg(QRegularExpression::escape(away.name())));
    auto* waitingLine = window.findChild<QLabel*>(QStringLiteral("lineWaiting"));
    QTRY_VERIFY2_WITH_TIMEOUT(waiting.match(waitingLine->text()).captured(1).toInt() >= Boards,
                              qPrintable(waitingLine->text()), RunLimit);
    QVERIFY(waitingLine->isVisible());
    // However long the verdicts, and with the line of what waits, the rows stand where they stood.
    for (int slot = 1; slot <= Boards; ++slot)
        QCOMPARE(rowPlace(window, slot), places.at(slot - 1));
    // After the slots' ends the focus is back in a free slot's field, marked.
    const QList<int> marked = markedSlots(window);
    QCOMPARE(marked.size(), 1);
    QCOMPARE(QApplication::focusWidget(), labelField(window, marked.first()));
    QVERIFY(labelField(window, marked.first())->text().isEmpty());
}

// ---- the test that runs the one above on each screen size ----

class TestGangScanScreens : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void onEachScreen_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::newRow("1366x768") << QStringLiteral("1366x768");
        QTest::newRow("1920x1080") << QStringLiteral("1920x1080");
    }
    void onEachScreen()
    {
        QFETCH(QString, screen);
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QLatin1String(ScreenVariable), screen);
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted(10000));
        QVERIFY2(child.waitForFinished(ChildLimit), "the window's process did not end");
        const QString report = QString::fromLocal8Bit(child.readAll());
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(report));
        QVERIFY2(report.contains(QStringLiteral("screen %1").arg(screen)), qPrintable(report));
    }
};

int main(int argc, char* argv[])
{
    const QByteArray screen = qgetenv(ScreenVariable);
    if (screen.isEmpty()) {
        QCoreApplication app(argc, argv);
        TestGangScanScreens test;
        return QTest::qExec(&test, argc, argv);
    }
    // The offscreen platform with one screen of the size asked for.
    QTemporaryDir dir;
    const QList<QByteArray> size = screen.split('x');
    const QString config = dir.filePath(QStringLiteral("screen.json"));
    QFile file(config);
    if (size.size() != 2 || !file.open(QIODevice::WriteOnly))
        return 2;
    file.write(QJsonDocument(QJsonObject{{QStringLiteral("screens"),
                                          QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("scan")},
                                                                 {QStringLiteral("x"), 0},
                                                                 {QStringLiteral("y"), 0},
                                                                 {QStringLiteral("width"), size.at(0).toInt()},
                                                                 {QStringLiteral("height"), size.at(1).toInt()},
                                                                 {QStringLiteral("logicalDpi"), 96}}}}})
                   .toJson());
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config));
    QApplication app(argc, argv);
    const QSize shown = QGuiApplication::primaryScreen()->size();
    std::printf("screen %dx%d\n", shown.width(), shown.height());
    std::fflush(stdout);
    TestGangScan test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_gangscan.moc"
