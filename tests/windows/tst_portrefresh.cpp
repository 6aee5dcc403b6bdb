// Port lists follow boards that come and go while the window is open: a simulated board's link
// appearing in, and vanishing from, the folder the port map points into. A chosen, open port is
// never changed by such a refresh.

#include "windows/controllerbench.h"
#include "windows/testerbench.h"

#include <QComboBox>
#include <QtTest>

using namespace bl4410;

namespace {

// Number and name must stay in step: the number is the key under which mapped() files the second
// board's link, the name is what the tests expect the list to show for it, so 7 goes with "COM7".
constexpr int SecondPortNumber = 7;
const QString SecondPort = QStringLiteral("COM7");

// Collects the texts in list order, so a comparison with it also catches a wrong order, a
// duplicate or a missing "Select" entry.
QStringList entries(const QComboBox* list)
{
    QStringList names;
    for (int i = 0; i < list->count(); ++i)
        names << list->itemText(i);
    return names;
}

// Two boards whose links are known before either starts: COM5 and COM7.
struct TwoBoards {
    SimulatorProcess first{{QStringLiteral("--start"), QStringLiteral("boot")}};
    SimulatorProcess second{{QStringLiteral("--start"), QStringLiteral("boot")}};
    // Both links are in the map whether or not their boards run, so a test changes the list by
    // starting and stopping boards alone, never by editing the map.
    QMap<int, QString> mapped() const
    {
        return {{BenchPortNumber, first.linkPath()}, {SecondPortNumber, second.linkPath()}};
    }
};

} // namespace

class TestPortRefresh : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void testerListFollowsABoardComingAndGoing();
    void refreshKeepsTheChosenOpenPort();
    void controllerListFollowsABoardComingAndGoing();
};

void TestPortRefresh::testerListFollowsABoardComingAndGoing()
{
    TesterBench bench;
    TwoBoards boards;
    TesterWindowOptions options = bench.options();
    // Has to come before open(), which is handed the options by move.
    options.config->portMap = bench.portMap(boards.mapped());
    bench.open(std::move(options));
    auto* list = bench.control<QComboBox>(QStringLiteral("portselect"));
    QCOMPARE(entries(list), QStringList{QStringLiteral("Select")});

    QVERIFY(boards.first.start());
    // The refresh comes while events run, so this comparison is retried rather than made once.
    QTRY_COMPARE(entries(list), (QStringList{QStringLiteral("Select"), BenchPort}));
    // A port that appears is offered, not chosen: the list stays on "Select" at index 0.
    QCOMPARE(list->currentIndex(), 0);

    boards.first.stop();
    QTRY_COMPARE(entries(list), QStringList{QStringLiteral("Select")});
}

void TestPortRefresh::refreshKeepsTheChosenOpenPort()
{
    TesterBench bench;
    TwoBoards boards;
    // Started before the window opens, so that COM5 can be chosen straight away.
    QVERIFY(boards.first.start());
    TesterWindowOptions options = bench.options();
    options.config->portMap = bench.portMap(boards.mapped());
    bench.open(std::move(options));
    auto* list = bench.control<QComboBox>(QStringLiteral("portselect"));
    QVERIFY(bench.choosePort(BenchPort));
    QVERIFY(bench.window().station().isPortOpen());

    QVERIFY(boards.second.start());
    // Waiting for COM7 to appear, and below to vanish, proves that a refresh took place; without
    // it the checks of the current text could pass before the list had changed at all.
    QTRY_COMPARE(entries(list), (QStringList{QStringLiteral("Select"), BenchPort, SecondPort}));
    QCOMPARE(list->currentText(), BenchPort);
    boards.second.stop();
    QTRY_COMPARE(entries(list), (QStringList{QStringLiteral("Select"), BenchPort}));
    QCOMPARE(list->currentText(), BenchPort);

    // Still the same open port: Ping reaches the first board.
    QVERIFY(bench.window().station().isPortOpen());
    // The second board has stopped by now, so only the first is left to answer.
    QTest::mouseClick(bench.control<QAbstractButton>(QStringLiteral("cmmd_12")), Qt::LeftButton);
    QTRY_VERIFY(!bench.text(QStringLiteral("rxbufferbox")).isEmpty());
}

void TestPortRefresh::controllerListFollowsABoardComingAndGoing()
{
    ControllerBench bench;
    TwoBoards boards;
    ControllerWindowOptions options = bench.options();
    options.config->portMap = bench.boardSide().portMap(boards.mapped());
    bench.open(std::move(options));
    auto* list = bench.control<QComboBox>(QStringLiteral("portselect"));
    QCOMPARE(entries(list), QStringList{QStringLiteral("Select")});

    // Only the second board starts here, so the list must show COM7 without COM5, the lower number
    // in the map.
    QVERIFY(boards.second.start());
    QTRY_COMPARE(entries(list), (QStringList{QStringLiteral("Select"), SecondPort}));
    boards.second.stop();
    QTRY_COMPARE(entries(list), QStringList{QStringLiteral("Select")});
}

QTEST_MAIN(TestPortRefresh)
#include "tst_portrefresh.moc"
