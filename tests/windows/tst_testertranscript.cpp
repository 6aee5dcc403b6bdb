// The tester window's transcript: every frame sent and every answer received, as the transmit
// and receive boxes show them, appended with wall time and milliseconds since the first entry.

#include "app/alertanswerer.h"
#include "windows/testerbench.h"

#include <QDateTime>
#include <QDir>
#include <QPushButton>
#include <QRegularExpression>

using namespace bl4410;

class TstTesterTranscript : public QObject {
    Q_OBJECT

private slots:
    void catalogueFramesAndAnswersAreTranscribed();
    void transcriptThatCannotBeOpenedIsReported();
};

void TstTesterTranscript::catalogueFramesAndAnswersAreTranscribed()
{
    TesterBench bench;
    QVERIFY(bench.startBoard(QStringLiteral("boot")));
    const QString transcript = QDir(bench.dirPath()).filePath(QStringLiteral("transcript.txt"));
    TesterWindowOptions options = bench.options();
    // The path has to be in the configuration before the window opens with these options.
    options.config->transcriptLog = transcript;
    bench.open(options);
    QVERIFY(bench.choosePort(BenchPort));

    // "(w) Querry", "(s) Bad checksum", "(l) dd > limit" (no CR of its own), "Ping" (refused).
    QStringList expected;
    for (int index : {7, 4, 3, 12}) {
        const qsizetype before = bench.loggedFrames().size();
        QTest::mouseClick(bench.control<QPushButton>(QStringLiteral("cmmd_%1").arg(index)), Qt::LeftButton);
        // Waits for exactly one more frame in the log, so the boxes are not read before this click
        // has had its effect.
        QTRY_COMPARE(bench.loggedFrames().size(), before + 1);
        // A click empties the receive box first, so any text in it now is the answer to this frame
        // and not the one before.
        QTRY_VERIFY(!bench.text(QStringLiteral("rxbufferbox")).isEmpty());
        // The expected entries are taken from the boxes, since the transcript must repeat their
        // wording. Both prefixes are ten characters wide, which lines up the frames in the file.
        expected << QStringLiteral("sent      ") + bench.text(QStringLiteral("txbufferbox"))
                 << QStringLiteral("received  ") + bench.text(QStringLiteral("rxbufferbox"));
    }
    // Each click adds two entries, so 4 and 5 belong to the third button. Spelling them out keeps
    // the comparison from passing on boxes and transcript that are wrong in the same way.
    QCOMPARE(expected.at(4), QStringLiteral("sent      $:1001B000AA0EA76EA68200000350F21200011200E00"));
    QCOMPARE(expected.at(5), QStringLiteral("received  !Bl[cr]"));

    QFile file(transcript);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Wall time in UTC, marked by the Z, then at least two spaces, the milliseconds, and the entry
    // after exactly two more. Spaces inside the entry stay in the third group.
    static const QRegularExpression entry(QStringLiteral("^(\\S+Z)  +(\\d+) ms  (.*)$"));
    QStringList transcribed;
    QDateTime previousWall;
    // -1 marks that no entry has been read yet: the first has nothing to be compared with and must
    // itself stand at 0 ms.
    qint64 previousMs = -1;
    for (const QString& line : lines) {
        const QRegularExpressionMatch match = entry.match(line);
        QVERIFY2(match.hasMatch(), qPrintable(line));
        const QDateTime wall = QDateTime::fromString(match.captured(1), Qt::ISODateWithMs);
        const qint64 ms = match.captured(2).toLongLong();
        QVERIFY2(wall.isValid() && (previousMs < 0 || (wall >= previousWall && ms >= previousMs)), qPrintable(line));
        if (previousMs < 0)
            QCOMPARE(ms, 0);
        previousWall = wall;
        previousMs = ms;
        transcribed << match.captured(3);
    }
    QCOMPARE(transcribed, expected);
}

void TstTesterTranscript::transcriptThatCannotBeOpenedIsReported()
{
    // Set up before the window, because the message may come while the window is still opening.
    AlertAnswerer answerer;
    TesterBench bench;
    // The folder "no folder" is not created, so the file cannot be opened for writing.
    const QString transcript = QDir(bench.dirPath()).filePath(QStringLiteral("no folder/transcript.txt"));
    TesterWindowOptions options = bench.options();
    options.config->transcriptLog = transcript;
    bench.open(options);
    QTRY_COMPARE(answerer.seen().size(), 1);
    QVERIFY2(answerer.seen().first().message.contains(transcript), qPrintable(answerer.seen().first().message));
}

QTEST_MAIN(TstTesterTranscript)
#include "tst_testertranscript.moc"
