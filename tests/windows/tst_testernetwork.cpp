// The tester window on a network port: COM5 mapped to an rfc2217:// URL of a real ser2net in
// front of a simulated board, chosen and programmed like a local port; a server that is not
// there gives the PortSelect alert naming its address.

#include "app/alertanswerer.h"
#include "support/heximage.h"
#include "support/ser2net.h"
#include "windows/testerbench.h"

#include <QComboBox>
#include <QPushButton>

using namespace bl4410;

class TstTesterNetwork : public QObject {
    Q_OBJECT

private slots:
    void appWriteOverRfc2217();
    void serverNotThereIsAPortSelectAlert();
};

// Follows one file through the whole chain, from the window over ser2net to the board, and ends by
// comparing the board's memory with the file's contents.
void TstTesterNetwork::appWriteOverRfc2217()
{
    // Without the ser2net program the test fails with a message naming the missing component; it
    // is not skipped.
    QVERIFY2(!Ser2net::program().isEmpty(), qPrintable(missingComponent(Component::Ser2net)));
    TesterBench bench;
    QVERIFY(bench.startBoard(QStringLiteral("app")));
    // Needs the board's device path, so the board is started first. The server's URL in turn is
    // handed to the bench before the window opens and lists its ports.
    Ser2net server(bench.board().devicePath(), Ser2net::Rfc2217);
    QVERIFY2(server.start(), qPrintable(server.problem()));
    bench.useDevice(server.url());

    const QString file = bench.dirPath() + QStringLiteral("/board.hex");
    const QList<QByteArray> lines = hex::image(100);
    QVERIFY(hex::writeLines(file, lines));
    TesterWindowOptions options = bench.options();
    // The path is captured by value because the options, and the chooser with them, are moved into
    // the bench.
    options.fileChooser = [file](const FileChoice&) { return std::optional<QString>(file); };
    bench.open(std::move(options));
    QVERIFY(QTest::qWaitForWindowExposed(&bench.window()));
    auto* list = bench.control<QComboBox>(QStringLiteral("portselect"));
    const int entry = list->findText(BenchPort);
    // findText() gives -1 for a missing entry, and index 0 is the list's first entry, so both are
    // ruled out.
    QVERIFY(entry > 0);
    QVERIFY2(list->itemData(entry, Qt::ToolTipRole).toString().contains(server.url()),
             qPrintable(list->itemData(entry, Qt::ToolTipRole).toString()));
    QVERIFY(bench.choosePort(BenchPort));
    QVERIFY(bench.window().station().isPortOpen());

    QTest::mouseClick(bench.control<QPushButton>(QStringLiteral("readfile_1")), Qt::LeftButton);
    QCOMPARE(bench.text(QStringLiteral("blockswritten")), QStringLiteral("100"));
    QCOMPARE(bench.text(QStringLiteral("dataerrors")), QStringLiteral("0"));
    // A board running its application gets this entry frame before any line of the file.
    QCOMPARE(bench.loggedFrames().value(0), QStringLiteral("$00FF1F2E[cr]"));
    // The image file may lag behind the last answer, so it is polled. Memory contents are
    // compared, not the text of the records.
    QTRY_COMPARE(hex::readImage(bench.board().imagePath()), hex::memoryOf(lines));
}

void TstTesterNetwork::serverNotThereIsAPortSelectAlert()
{
    TesterBench bench;
    // The port number comes from freePort() and no server is started on it, so the connection has
    // nobody to answer it.
    const QString nobody = QStringLiteral("127.0.0.1:%1").arg(Ser2net::freePort());
    bench.useDevice(QStringLiteral("rfc2217://") + nobody);
    bench.open();
    QVERIFY(QTest::qWaitForWindowExposed(&bench.window()));
    // Must exist before the port is chosen, since the alert comes up as a result of that choice.
    AlertAnswerer answerer;
    QVERIFY(!bench.choosePort(BenchPort));
    QTRY_COMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.seen().first().title, QStringLiteral("PortSelect error"));
    // The message has to name host and port; the rfc2217 scheme is not part of the comparison.
    QVERIFY2(answerer.seen().first().message.contains(nobody), qPrintable(answerer.seen().first().message));
    // After the failure the list is back on "Select" and does not keep showing a port that is not
    // open.
    QCOMPARE(bench.control<QComboBox>(QStringLiteral("portselect"))->currentText(), QStringLiteral("Select"));
    QVERIFY(!bench.window().station().isPortOpen());
}

QTEST_MAIN(TstTesterNetwork)
#include "tst_testernetwork.moc"
