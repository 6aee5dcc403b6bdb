// bl4410-gang with a slot on a network port: a COM name mapped to an rfc2217:// URL of a real
// ser2net, programmed beside slots on local ports.

#include "gangbench.h"
#include "support/ser2net.h"

#include <QPushButton>

using namespace bl4410;

class TestGangNetwork : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void networkSlotProgramsBesideLocalSlots();
};

void TestGangNetwork::networkSlotProgramsBesideLocalSlots()
{
    QVERIFY2(!Ser2net::program().isEmpty(), qPrintable(missingComponent(Component::Ser2net)));
    constexpr int NetworkSlot = 3;
    GangBench bench;
    QVERIFY(bench.startBoards(QList<QStringList>(3)));
    // The third board is reached only through the server.
    Ser2net server(bench.board(NetworkSlot).devicePath(), Ser2net::Rfc2217);
    QVERIFY2(server.start(), qPrintable(server.problem()));
    GangWindowOptions options = bench.options();
    options.config->portMap.insert(NetworkSlot, server.url());

    const QList<QByteArray> lines = hex::image(96);
    GangWindow window(options);
    window.loadFile(bench.writeFile(lines));
    for (int slot = 1; slot <= 3; ++slot)
        window.setSlotPort(slot, QStringLiteral("COM%1").arg(slot));
    window.show();
    QVERIFY(window.fileReady());
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("programall")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(window.runningCount() == 0, 120000);
    for (int slot = 1; slot <= 3; ++slot) {
        QCOMPARE(window.stateText(slot), QStringLiteral("Passed"));
        bench.board(slot).stop();
        QVERIFY2(imageEquals(bench.board(slot).imagePath(), lines), qPrintable(QStringLiteral("slot %1").arg(slot)));
    }
}

QTEST_MAIN(TestGangNetwork)
#include "tst_gangnetwork.moc"
