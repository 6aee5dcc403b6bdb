// Windows come back where the operator left them, per user, and never off the screen: a place
// remembered on a screen that has gone or shrunk is brought back into the available area. The
// tester's bl4410.ini keeps its hundred lines; places live in a file of their own.

#include "windows/controllerbench.h"
#include "windows/testerbench.h"

#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QtTest>

using namespace bl4410;

namespace {

QRect availableArea()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

void writePlace(const QString& path, const QString& window, QPoint position)
{
    QSettings places(path, QSettings::IniFormat);
    places.setValue(window + QStringLiteral("/position"), position);
}

} // namespace

class TestWindowPlaces : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void testerComesBackWhereItWasClosed();
    void controllerComesBackWhereItWasClosed();
    void placeOffTheScreenIsBroughtBack_data();
    void placeOffTheScreenIsBroughtBack();
    void placesFileThatIsNotARegularFileIsLeftAlone();
    void windowLargerThanTheScreenScrolls();
};

void TestWindowPlaces::testerComesBackWhereItWasClosed()
{
    TesterBench bench;
    QPoint place;
    {
        TesterWindow& window = bench.open();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QRect area = availableArea();
        place = QPoint(area.left() + (area.width() - window.frameGeometry().width()) / 2,
                       area.top() + (area.height() - window.frameGeometry().height()) / 2);
        QVERIFY(place != window.frameGeometry().topLeft());
        window.move(place);
        QTRY_COMPARE(window.frameGeometry().topLeft(), place);
        window.close();
    }
    QFile settings(bench.settingsPath());
    QVERIFY(settings.open(QIODevice::ReadOnly));
    QCOMPARE(settings.readAll().count("\r\n"), 100); // bl4410.ini keeps its format

    TesterWindow& again = bench.open();
    QCOMPARE(again.frameGeometry().topLeft(), place);
}

void TestWindowPlaces::controllerComesBackWhereItWasClosed()
{
    ControllerBench bench;
    const QPoint place = availableArea().topLeft() + QPoint(11, 7);
    {
        ControllerWindow& window = bench.open();
        window.move(place);
        QTRY_COMPARE(window.frameGeometry().topLeft(), place);
        window.close();
    }
    ControllerWindow& again = bench.open();
    QVERIFY(again.restorePlace());
    QCOMPARE(again.frameGeometry().topLeft(), place);
}

void TestWindowPlaces::placeOffTheScreenIsBroughtBack_data()
{
    QTest::addColumn<QPoint>("remembered");
    QTest::newRow("right of and below a screen that has gone") << QPoint(5000, 4000);
    QTest::newRow("left of and above the screen") << QPoint(-3000, -2000);
    QTest::newRow("half over the right edge") << QPoint(availableArea().right() - 20, 10);
}

void TestWindowPlaces::placeOffTheScreenIsBroughtBack()
{
    QFETCH(QPoint, remembered);
    TesterBench bench;
    writePlace(bench.placesPath(), QStringLiteral("main"), remembered);
    TesterWindow& tester = bench.open();
    QVERIFY2(availableArea().contains(tester.frameGeometry()),
             qPrintable(QStringLiteral("tester at %1,%2").arg(tester.x()).arg(tester.y())));

    ControllerBench controllerBench;
    writePlace(controllerBench.boardSide().placesPath(), QStringLiteral("BL4410Form"), remembered);
    ControllerWindow& controller = controllerBench.open();
    QVERIFY(controller.restorePlace());
    QVERIFY(availableArea().contains(controller.frameGeometry()));
}

void TestWindowPlaces::placesFileThatIsNotARegularFileIsLeftAlone()
{
    TesterBench bench;
    // A link to a file that holds a place: neither read through nor replaced.
    const QString elsewhere = bench.dirPath() + QStringLiteral("/elsewhere.ini");
    writePlace(elsewhere, QStringLiteral("main"), QPoint(1, 1));
    const QByteArray before = [&] {
        QFile file(elsewhere);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    QVERIFY(QFile::link(elsewhere, bench.placesPath()));
    {
        TesterWindow& window = bench.open();
        window.move(availableArea().topLeft() + QPoint(9, 9));
        window.close();
    }
    QVERIFY(QFileInfo(bench.placesPath()).isSymLink());
    QFile file(elsewhere);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
}

// Where the screen is smaller than the tester's design (the offscreen one is, by a few pixels of
// frame) the window takes the available area and its controls scroll; none is squeezed below its
// designed size.
void TestWindowPlaces::windowLargerThanTheScreenScrolls()
{
    TesterBench bench;
    TesterWindow& window = bench.open();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* scroll = window.findChild<QScrollArea*>(QStringLiteral("main_scroll"));
    QVERIFY(scroll);
    const QSize designed = scroll->widget()->sizeHint();
    QCOMPARE(scroll->widget()->size(), designed);
    const QSize room = availableArea().size();
    QVERIFY(window.frameGeometry().width() <= room.width());
    QVERIFY(window.frameGeometry().height() <= room.height());
    const QSize border = window.frameGeometry().size() - window.size();
    if (designed.height() + border.height() > room.height())
        QVERIFY(scroll->verticalScrollBar()->isVisible());
    else
        QCOMPARE(window.size(), designed);
    // The last control can be brought into view.
    auto* hint = bench.control(QStringLiteral("rxbufferbox"));
    scroll->ensureWidgetVisible(hint);
    const QRect shown(scroll->viewport()->mapTo(&window, QPoint()), scroll->viewport()->size());
    QVERIFY(shown.contains(QRect(hint->mapTo(&window, QPoint()), hint->size())));
}

QTEST_MAIN(TestWindowPlaces)
#include "tst_windowplaces.moc"
