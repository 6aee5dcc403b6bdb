// Who has a port: another program reading its device (found under /proc), never the simulated
// board at the far end of its pseudo-terminal; and the port's lock across programs and between
// two watchers of one program.

#include "serial/portholders.h"

#include "support/simulator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <unistd.h>

using namespace bl4410;

class TestPortHolders : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readerIsFoundFarEndIsNot();
    void lockKeepsOtherProgramsAndWatchersOut();
};

void TestPortHolders::readerIsFoundFarEndIsNot()
{
    SimulatorProcess board({QStringLiteral("--start"), QStringLiteral("app")});
    QVERIFY(board.start());
    // The board keeps its terminal open beside the master: it is the far end, not a reader.
    QCOMPARE(otherProcessHolding(board.linkPath()), std::nullopt);
    QProcess reader;
    reader.start(QStringLiteral("cat"), {board.devicePath()});
    QVERIFY(reader.waitForStarted());
    std::optional<PortHolder> holder;
    QTRY_VERIFY((holder = otherProcessHolding(board.linkPath())).has_value());
    QCOMPARE(holder->pid, reader.processId());
    QCOMPARE(holder->text(), QStringLiteral("cat (%1)").arg(reader.processId()));
    reader.kill();
    QVERIFY(reader.waitForFinished());
    QCOMPARE(otherProcessHolding(board.linkPath()), std::nullopt);
    QCOMPARE(otherProcessHolding(QStringLiteral("/nonexistent/ttyQ9")), std::nullopt);
}

void TestPortHolders::lockKeepsOtherProgramsAndWatchersOut()
{
    QTemporaryDir dir;
    const QString port = dir.filePath(QStringLiteral("COM7"));
    QCOMPARE(PortLock::keysOf(port), QStringList{port});

    // Another program holds it: refused, naming that program as it wrote itself into the lock.
    // The lock file is named as the program names it, in the first lock folder it may write.
    QString lockFolder = QDir::tempPath();
    for (const char* folder : {"/var/lock", "/run/lock"}) {
        if (::access(folder, W_OK | X_OK) == 0)
            lockFolder = QString::fromLatin1(folder);
    }
    const QString lockFile = QStringLiteral("%1/bl4410-%2.lock").arg(lockFolder, QString(port).replace('/', '_'));
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("flock")).isEmpty(),
             "flock is not installed (Debian package util-linux)");
    QProcess other;
    other.start(QStringLiteral("flock"), {lockFile, QStringLiteral("sh"), QStringLiteral("-c"),
                                          QStringLiteral("echo $$ > \"$0\"; echo locked; exec sleep 60"), lockFile});
    QVERIFY(other.waitForStarted());
    QByteArray said;
    QTRY_VERIFY2((said += other.readAllStandardOutput()).contains("locked") || other.state() != QProcess::Running,
                 qPrintable(QString::fromLocal8Bit(said + other.readAllStandardError())));
    // flock runs the shell as its child, which writes its number and then becomes sleep: the
    // name follows the program as it is now, so it reads "sh" until the exec is done.
    const auto holderName = [&] {
        PortLock refused(port);
        return !refused.held() && refused.holder() ? refused.holder()->name : QString();
    };
    QTRY_COMPARE(holderName(), QStringLiteral("sleep"));
    qint64 holderPid = 0;
    {
        PortLock refused(port);
        QVERIFY(!refused.held());
        QVERIFY(refused.holder());
        QCOMPARE(refused.holder()->name, QStringLiteral("sleep"));
        QVERIFY(refused.holder()->pid > 0 && refused.holder()->pid != other.processId());
        holderPid = refused.holder()->pid;
    }
    ::kill(pid_t(holderPid), SIGKILL); // the lock lives as long as the sleep holding it
    other.kill();
    QVERIFY(other.waitForFinished());
    QTRY_VERIFY(PortLock(port).held()); // let go once the sleep has ended

    // Within this program: opens share it with one watcher; a second watcher is kept out.
    int first = 0;
    int second = 0;
    auto watcher = std::make_unique<PortLock>(port, &first);
    QVERIFY(watcher->held());
    PortLock open(port);
    QVERIFY(open.held());
    PortLock secondWatcher(port, &second);
    QVERIFY(!secondWatcher.held());
    QCOMPARE(secondWatcher.holder()->pid, QCoreApplication::applicationPid());
    watcher.reset();
    PortLock nowSecond(port, &second);
    QVERIFY(nowSecond.held());
}

QTEST_GUILESS_MAIN(TestPortHolders)
#include "tst_portholders.moc"
