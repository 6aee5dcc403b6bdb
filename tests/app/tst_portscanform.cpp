/*
 * Checks the small window shown while serial ports are scanned: its look, its place over the owner
 * window and that it ignores clicks. A caller shows it with showOver(), which lets waiting events
 * run before it returns, and takes it away with hideScan(); the same form can then be shown again.
 */
#include "app/portscanform.h"

#include <QFontInfo>
#include <QPushButton>
#include <QTest>

using namespace bl4410;

class TestPortScanForm : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void hiddenUntilAScanShowsIt();
    void showsOverOwnersTopLeftAndLetsEventsRunOnce();
    void pressingTheButtonDoesNothing();
};

void TestPortScanForm::hiddenUntilAScanShowsIt()
{
    PortScanForm form;
    QVERIFY(!form.isVisible());
    QCOMPARE(form.objectName(), QStringLiteral("portscanform"));
    QVERIFY(form.windowFlags().testFlag(Qt::FramelessWindowHint));
    // A tool window: no task bar entry.
    QCOMPARE(form.windowType(), Qt::Tool);

    auto* button = form.findChild<QPushButton*>(QStringLiteral("Command1"));
    QVERIFY(button);
    QCOMPARE(button->text(), QStringLiteral("Scanning for serial ports, please wait..."));
    QVERIFY(button->font().bold());
    QCOMPARE(button->font().pointSizeF(), 12.0);
    // QFontInfo names the font really in use, which can differ from the family asked for.
    const QString family = QFontInfo(button->font()).family();
    QVERIFY2(family == QLatin1String("Liberation Sans") || family == QLatin1String("DejaVu Sans"), qPrintable(family));
    // The whole caption fits on the button.
    QVERIFY(button->fontMetrics().horizontalAdvance(button->text()) < form.width());
}

void TestPortScanForm::showsOverOwnersTopLeftAndLetsEventsRunOnce()
{
    QWidget owner;
    owner.setGeometry(140, 90, 600, 400);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));

    PortScanForm form;
    bool pendingRan = false;
    // A queued call runs only when events are processed, so the flag proves that showOver() did so
    // before returning.
    QMetaObject::invokeMethod(
        &owner, [&pendingRan] { pendingRan = true; }, Qt::QueuedConnection);
    form.showOver(&owner);

    QVERIFY(pendingRan);
    QVERIFY(form.isVisible());
    QCOMPARE(form.frameGeometry().topLeft(), owner.frameGeometry().topLeft());
    auto* button = form.findChild<QPushButton*>(QStringLiteral("Command1"));
    QVERIFY(button);
    // The button covers the whole form, leaving no bare edge.
    QCOMPARE(button->geometry(), form.rect());

    form.hideScan();
    QVERIFY(!form.isVisible());

    // A second scan for a window elsewhere follows that window.
    owner.move(300, 250);
    // The window system may apply a move later, so wait before placing the form by it.
    QTRY_COMPARE(owner.frameGeometry().topLeft(), QPoint(300, 250));
    form.showOver(&owner);
    QCOMPARE(form.frameGeometry().topLeft(), QPoint(300, 250));
    form.hideScan();
}

void TestPortScanForm::pressingTheButtonDoesNothing()
{
    QWidget owner;
    owner.show();
    PortScanForm form;
    form.showOver(&owner);
    auto* button = form.findChild<QPushButton*>(QStringLiteral("Command1"));
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton);
    // Only hideScan() is used to end the display; a click must leave both windows up.
    QVERIFY(form.isVisible());
    QVERIFY(owner.isVisible());
}

QTEST_MAIN(TestPortScanForm)
#include "tst_portscanform.moc"
