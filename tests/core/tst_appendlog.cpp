// The log every record goes to: opened for each line, so a rotated or deleted log gets the next
// line in a new file at its path; a torn last line is ended before the next one.

#include "core/appendlog.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace bl4410;

namespace {

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

bool appendRaw(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::Append) && file.write(bytes) == bytes.size();
}

} // namespace

class AppendLogTest : public QObject {
    Q_OBJECT
private slots:
    void everyLineGoesToTheFileAtThePath_data();
    void everyLineGoesToTheFileAtThePath();
    void tornLastLineIsEndedFirst();
    void fullFileSystemThenAWholeLine();
};

void AppendLogTest::everyLineGoesToTheFileAtThePath_data()
{
    QTest::addColumn<bool>("rotate"); // false: deleted
    QTest::newRow("rotated") << true;
    QTest::newRow("deleted") << false;
}

void AppendLogTest::everyLineGoesToTheFileAtThePath()
{
    QFETCH(bool, rotate);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("records.jsonl"));
    const QString rotated = dir.filePath(QStringLiteral("records.jsonl.1"));
    AppendLog log;
    QVERIFY(!log.open(path));
    QVERIFY(!log.append("first", true));
    if (rotate)
        QVERIFY(QFile::rename(path, rotated));
    else
        QVERIFY(QFile::remove(path));
    QVERIFY(!log.append("second", true));
    QVERIFY(!log.append("third", false));
    QCOMPARE(readFile(path), QByteArray("second\nthird\n"));
    if (rotate)
        QCOMPARE(readFile(rotated), QByteArray("first\n"));
}

void AppendLogTest::tornLastLineIsEndedFirst()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("records.jsonl"));
    QVERIFY(appendRaw(path, "whole\n{\"start\":\"2026-03-02T08"));
    AppendLog log;
    QVERIFY(!log.open(path));
    QVERIFY(!log.append("next", true));
    QVERIFY(!log.append("after", true));
    QCOMPARE(readFile(path), QByteArray("whole\n{\"start\":\"2026-03-02T08\nnext\nafter\n"));
}

// A record cut short by a full disk, then the disk freed: the next record stands whole on a line
// of its own. Needs a file system of its own, mounted by the test (root only).
void AppendLogTest::fullFileSystemThenAWholeLine()
{
    QTemporaryDir dir;
    const QString mountPoint = dir.filePath(QStringLiteral("small"));
    QVERIFY(QDir().mkpath(mountPoint));
    QProcess mount;
    mount.start(QStringLiteral("mount"),
                {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"), QStringLiteral("size=64k"),
                 QStringLiteral("tmpfs"), mountPoint});
    if (!mount.waitForFinished(10000) || mount.exitStatus() != QProcess::NormalExit || mount.exitCode() != 0)
        QSKIP("mounting a small tmpfs is not permitted here (needs root and mount rights); full-disk case not run");
    const auto unmount = qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), {mountPoint}); });

    const QString path = QDir(mountPoint).filePath(QStringLiteral("records.jsonl"));
    AppendLog log;
    QVERIFY(!log.open(path));
    const QByteArray record = "{\"record\":\"" + QByteArray(300, 'r') + "\"}";
    QVERIFY(!log.append(record, true));
    // Fill the file system to the last byte, then append until a record is cut short.
    const QString filler = QDir(mountPoint).filePath(QStringLiteral("filler"));
    {
        QFile fill(filler);
        QVERIFY(fill.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'f');
        while (fill.write(block) == block.size() && fill.flush()) {
        }
        while (fill.write("f", 1) == 1 && fill.flush()) {
        }
    }
    bool failed = false;
    for (int i = 0; i < 64 && !failed; ++i)
        failed = log.append(record, true).has_value();
    QVERIFY(failed);
    QVERIFY(QFile::remove(filler));

    QVERIFY(!log.append("{\"next\":1}", true));
    const QList<QByteArray> lines = readFile(path).split('\n');
    QCOMPARE(lines.last(), QByteArray()); // the file ends with a line end
    QCOMPARE(lines.at(lines.size() - 2), QByteArray("{\"next\":1}"));
    for (const QByteArray& line : lines.mid(0, lines.size() - 2))
        QVERIFY2(line == record || record.startsWith(line), line.left(40).constData());
}

QTEST_GUILESS_MAIN(AppendLogTest)
#include "tst_appendlog.moc"
