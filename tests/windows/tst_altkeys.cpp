// Alt and an underlined letter press the operator windows' buttons and reach their port lists.
// In the tester they work from the keyboard-sending boxes too: those send plain keys only, so a
// shortcut key is never sent, logged or counted.

#include "windows/controllerbench.h"
#include "windows/testerbench.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using namespace bl4410;

class TestAltKeys : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void testerAltKeys_data();
    void testerAltKeys();
    void testerSendsNoAltKey();
    void controllerAltKeys_data();
    void controllerAltKeys();
};

namespace {

void addRows(const QList<std::pair<char, const char*>>& rows)
{
    QTest::addColumn<char>("key");
    QTest::addColumn<QString>("control");
    for (const auto& [key, control] : rows)
        QTest::newRow(qPrintable(QStringLiteral("Alt+%1 %2").arg(QLatin1Char(key)).arg(QLatin1String(control))))
            << key << QString::fromLatin1(control);
}

// Alt+key sent to `from` presses the button `control`, or gives the port list the focus.
void pressAltKey(QWidget& window, QWidget* from, char key, const QString& control)
{
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QWidget* target = window.findChild<QWidget*>(control);
    QVERIFY(target);
    if (auto* button = qobject_cast<QPushButton*>(target)) {
        QSignalSpy clicked(button, &QPushButton::clicked);
        QTest::keyClick(from, key, Qt::AltModifier);
        QTRY_COMPARE(clicked.count(), 1);
    } else {
        QTest::keyClick(from, key, Qt::AltModifier);
        QTRY_COMPARE(QApplication::focusWidget(), target);
    }
}

TesterWindowOptions cancellingOptions(const TesterBench& bench)
{
    TesterWindowOptions options = bench.options();
    options.fileChooser = [](const FileChoice&) { return std::optional<QString>(); };
    return options;
}

} // namespace

void TestAltKeys::testerAltKeys_data()
{
    addRows({{'s', "Command1"}, {'w', "readfile_0"}, {'a', "readfile_1"}, {'b', "readfile_2"}, {'p', "portselect"}});
}

void TestAltKeys::testerAltKeys()
{
    QFETCH(char, key);
    QFETCH(QString, control);
    TesterBench bench;
    TesterWindow& window = bench.open(cancellingOptions(bench));
    auto* immediate = bench.control<QLineEdit>(QStringLiteral("immediate"));
    immediate->setFocus();
    pressAltKey(window, immediate, key, control);
    QCOMPARE(bench.text(QStringLiteral("keycount")), QStringLiteral("0"));
}

void TestAltKeys::testerSendsNoAltKey()
{
    TesterBench bench;
    TesterWindow& window = bench.open(cancellingOptions(bench));
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto* immediate = bench.control<QLineEdit>(QStringLiteral("immediate"));
    auto* line = bench.control<QLineEdit>(QStringLiteral("lineatonce"));
    line->setText(QStringLiteral("E"));
    // Alt+S is Stop; Alt+Q is no window's key: neither goes out, in either box.
    for (QLineEdit* box : {immediate, line}) {
        box->setFocus();
        QTest::keyClick(box, 's', Qt::AltModifier);
        QTest::keyClick(box, 'q', Qt::AltModifier);
    }
    QTRY_VERIFY(window.station().stopRequested());
    QCOMPARE(bench.text(QStringLiteral("immediatestring")), QString());
    QCOMPARE(bench.text(QStringLiteral("keycount")), QStringLiteral("0"));
    QCOMPARE(line->text(), QStringLiteral("E"));
    // Plain keys are still sent.
    QTest::keyClick(immediate, 'q');
    QCOMPARE(bench.text(QStringLiteral("immediatestring")), QStringLiteral("q"));
}

void TestAltKeys::controllerAltKeys_data()
{
    addRows({{'w', "cmmd_1"},
             {'b', "cmmd_2"},
             {'e', "cmmd_0"},
             {'s', "cmmd_3"},
             {'i', "cmmd_5"},
             {'r', "cmmd_6"},
             {'t', "cmmd_7"},
             {'p', "portselect"}});
}

void TestAltKeys::controllerAltKeys()
{
    QFETCH(char, key);
    QFETCH(QString, control);
    ControllerBench bench;
    ControllerWindow& window = bench.open();
    pressAltKey(window, bench.control(QStringLiteral("errorlist")), key, control);
}

QTEST_MAIN(TestAltKeys)
#include "tst_altkeys.moc"
