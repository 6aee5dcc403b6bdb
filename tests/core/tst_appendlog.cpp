// The log every record goes to: opened for each line, so a rotated or deleted log gets the next
// line in a new file at its path; a torn last line is ended before the next one.

#include "core/appendlog.h"
#include "support/testfiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace bl4410;
using bl4410::testfiles::readFile;

namespace {

bool appendRaw(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::Append) && file.write(bytes) == bytes.size();
}

const QByteArray Record = "{\"record\":\"" + QByteArray(300, 'r') + "\"}";

// After a record was cut short and the room came back: the file ends with a line end, the record
// appended after stands on a line of its own, and every line before is a record or the start of one.
// With `cutSeen`, a record was written in part (a full disk may refuse the whole write instead).
void verifyWholeLineAfterTheCut(const QString& path, bool cutSeen)
{
    const QList<QByteArray> lines = readFile(path).split('\n');
    QVERIFY(lines.size() >= 3);
    QCOMPARE(lines.last(), QByteArray()); // the file ends with a line end
    QCOMPARE(lines.at(lines.size() - 2), QByteArray("{\"next\":1}"));
    bool cut = false;
    for (const QByteArray& line : lines.mid(0, lines.size() - 2)) {
        QVERIFY2(line == Record || Record.startsWith(line), line.left(40).constData());
        cut = cut || line != Record;
    }
    if (cutSeen)
        QVERIFY2(cut, "no record was cut short");
}

} // namespace

class AppendLogTest : public QObject {
    Q_OBJECT
private slots:
    void everyLineGoesToTheFileAtThePath_data();
    void everyLineGoesToTheFileAtThePath();
    void tornLastLineIsEndedFirst();
    void fullFileSystemThenAWholeLine();
    void writeOnlyLogWithATornTail();
    void fileSizeLimitThenAWholeLine();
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
    mount.start(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                          QStringLiteral("size=64k"), QStringLiteral("tmpfs"), mountPoint});
    if (!mount.waitForFinished(10000) || mount.exitStatus() != QProcess::NormalExit || mount.exitCode() != 0)
        QSKIP("mounting a small tmpfs is not permitted here (needs root and mount rights); full-disk case not run");
    const auto unmount = qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), {mountPoint}); });

    const QString path = QDir(mountPoint).filePath(QStringLiteral("records.jsonl"));
    AppendLog log;
    QVERIFY(!log.open(path));
    const QByteArray& record = Record;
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
    verifyWholeLineAfterTheCut(path, false);
}

// The same without privileges: a child process whose files may not grow past a limit (a write
// past it stops at the limit, as on a full disk, then fails), which it lifts again afterwards.
void AppendLogTest::fileSizeLimitThenAWholeLine()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("records.jsonl"));
    const QByteArray name = QFile::encodeName(path);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // Only the append log runs here, then the child ends without Qt's clean-up.
        ::signal(SIGXFSZ, SIG_IGN); // a write past the limit fails with EFBIG instead of ending the process
        AppendLog log;
        if (log.open(QFile::decodeName(name)) || log.append(Record, true))
            ::_exit(10);
        rlimit limit{};
        if (::getrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(11);
        const rlim_t unlimited = limit.rlim_cur;
        // Room for two and a half more records: the third is cut short.
        limit.rlim_cur = rlim_t(Record.size() + 1) * 3 + rlim_t(Record.size() / 2);
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(12);
        bool failed = false;
        for (int i = 0; i < 16 && !failed; ++i)
            failed = log.append(Record, true).has_value();
        if (!failed)
            ::_exit(13);
        limit.rlim_cur = unlimited; // the room is back
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(14);
        ::_exit(log.append("{\"next\":1}", true) ? 15 : 0);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY2(WIFEXITED(status), "the child did not end by itself");
    QCOMPARE(WEXITSTATUS(status), 0);
    verifyWholeLineAfterTheCut(path, true);
}

// A log this user may append to but not read (mode 0200), its last line torn: the last byte
// cannot be seen, so the record goes on a line of its own, never glued to the fragment. Run as an
// unprivileged user (as root the file would be readable): the test's own user when it is not root,
// else nobody through setpriv, appending with the command line's log.
void AppendLogTest::writeOnlyLogWithATornTail()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("records.jsonl"));
    QVERIFY(appendRaw(path, "{\"whole\":1}\n{\"start\":\"2026-03-02T08"));
    const QByteArray record = "{\"record\":2}";
    if (::geteuid() != 0) {
        QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
        AppendLog log;
        QVERIFY(!log.open(path));
        QVERIFY(!log.append(record, true));
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    } else {
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        QVERIFY2(!setpriv.isEmpty(), "setpriv is not installed (Debian package util-linux)");
        QVERIFY(::chown(QFile::encodeName(dir.path()).constData(), 65534, 65534) == 0);
        QVERIFY(::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0);
        QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
        // The helper appends exactly as the programs do; a shell can append but not read.
        QProcess helper;
        helper.start(setpriv, {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                               QStringLiteral("--clear-groups"), QCoreApplication::applicationFilePath(),
                               QStringLiteral("--append-as-helper"), path, QString::fromLatin1(record)});
        QVERIFY(helper.waitForFinished(30000));
        QVERIFY2(helper.exitCode() == 0, helper.readAllStandardError().constData());
    }
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray content = readFile(path);
    QVERIFY2(content.endsWith("\n" + record + "\n"), content.constData());
    QVERIFY2(content.startsWith("{\"whole\":1}\n{\"start\":\"2026-03-02T08\n"), content.constData());
}

// Run as `tst_appendlog --append-as-helper PATH LINE` by the test above under another user.
int main(int argc, char** argv)
{
    if (argc == 4 && qstrcmp(argv[1], "--append-as-helper") == 0) {
        AppendLog log;
        if (const std::optional<Failure> failure = log.open(QFile::decodeName(argv[2]))) {
            std::fprintf(stderr, "open: %s\n", qPrintable(failure->description));
            return 1;
        }
        if (const std::optional<Failure> failure = log.append(argv[3], true)) {
            std::fprintf(stderr, "append: %s\n", qPrintable(failure->description));
            return 1;
        }
        return 0;
    }
    QCoreApplication app(argc, argv);
    AppendLogTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_appendlog.moc"
