/*
 * Checks where the program keeps its settings, whether it counts as installed and which config
 * file is found, against folders built below a temporary root. Data rows say which files and
 * permissions exist; the tests build them and compare the returned path or flag. The settings test
 * depends on permissions that root would ignore, so the parent prepares the folders, a forked
 * child without root's rights chooses the path, loads and saves, and the parent then compares the
 * child's answer and the files left on disk.
 */
#include "core/programfolders.h"
#include "core/settingsfile.h"

#include "support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace bl4410;
using namespace bl4410::testfiles;

namespace {

// nobody: when the tests run as root, the program's side of a test runs as this user.
constexpr uid_t OrdinaryUser = 65534;

// Runs `body` in a child process as an ordinary user: root may write read-only files and
// folders, which would hide what an operator meets. Returns what the child wrote to its pipe.
QByteArray asOrdinaryUser(const std::function<QByteArray()>& body)
{
    // The pipe has to exist before the fork so that both processes hold it. The marker texts
    // returned on failure match no expected answer, so the caller's comparison fails and shows the
    // cause.
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return "<no pipe>";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        if (::geteuid() == 0) {
            // The order matters: once the user id is changed, the process may no longer change its
            // groups. Setting the real, effective and saved ids together leaves no root id to
            // return to.
            if (::setgroups(0, nullptr) != 0 || ::setresgid(OrdinaryUser, OrdinaryUser, OrdinaryUser) != 0 ||
                ::setresuid(OrdinaryUser, OrdinaryUser, OrdinaryUser) != 0)
                ::_exit(1);
        }
        // The body works on the child's copy of memory. What it assigns to captured variables is
        // lost to the parent; only the returned bytes and changes on disk get across.
        const QByteArray answer = body();
        // A short write counts as a failure. The child ends through _exit without unwinding the
        // stack, so its copy of the caller's QTemporaryDir does not delete the folders the parent
        // still has to inspect.
        const bool written = ::write(pipeFds[1], answer.constData(), answer.size()) == answer.size();
        ::_exit(written ? 0 : 1);
    }
    ::close(pipeFds[1]);
    // The loop ends when no process holds the write end any more, which is why the parent closed
    // its own copy first. Reading comes before waitpid because a child with an answer larger than
    // the pipe's buffer would otherwise block while the parent waits for it.
    QByteArray answer;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        answer.append(buffer, n);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // An answer counts only if the child exited with 0; bytes from a child that crashed or failed
    // later are dropped for the marker.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? answer : QByteArray("<child failed>");
}

} // namespace

// Every row builds its own temporary root, so rows share no files and can be run alone or in any
// order.
class ProgramFoldersTest : public QObject {
    Q_OBJECT

private slots:
    void settingsLocation_data();
    void settingsLocation();
    void installedProgram_data();
    void installedProgram();
    void configLookUp_data();
    void configLookUp();
};

void ProgramFoldersTest::settingsLocation_data()
{
    QTest::addColumn<bool>("folderWritable");
    QTest::addColumn<QByteArray>("existing"); // "" none, "rw" or "ro": a bl4410.ini beside the program
    QTest::addColumn<bool>("installed");
    QTest::addColumn<bool>("beside"); // false: the per-user folder

    QTest::newRow("no file yet, writable folder") << true << QByteArray() << false << true;
    // The folder's permissions decide, not the file's: a read-only file still counts as usable,
    // because the save is expected to rewrite it.
    QTest::newRow("read-only file in a writable folder") << true << QByteArray("ro") << false << true;
    QTest::newRow("writable file in a writable folder") << true << QByteArray("rw") << false << true;
    QTest::newRow("folder not writable") << false << QByteArray() << false << false;
    QTest::newRow("folder not writable, file there") << false << QByteArray("ro") << false << false;
    // Being installed outweighs a writable folder: the per-user file is used and the one beside
    // the program is left alone.
    QTest::newRow("installed in a writable folder") << true << QByteArray("rw") << true << false;
}

void ProgramFoldersTest::settingsLocation()
{
    QFETCH(bool, folderWritable);
    QFETCH(QByteArray, existing);
    QFETCH(bool, installed);
    QFETCH(bool, beside);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString program = root.filePath(QStringLiteral("bin"));
    const QString user = root.filePath(QStringLiteral("user"));
    QVERIFY(QDir().mkpath(program) && QDir().mkpath(user));
    const QString besidePath = program + QStringLiteral("/bl4410.ini");
    if (!existing.isEmpty()) {
        // Two lines are enough to tell the cases apart: the first is replaced by the save, the
        // second must come through it.
        QVERIFY(writeFile(besidePath, "/srv/hex/previous\r\nkept\r\n"));
        const QFile::Permissions read = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
        QVERIFY(QFile::setPermissions(besidePath, existing == "ro" ? read : read | QFile::WriteOwner));
        // The operator's own file, as it would be.
        if (::geteuid() == 0)
            QCOMPARE(::chown(QFile::encodeName(besidePath).constData(), OrdinaryUser, OrdinaryUser), 0);
    }
    const QFile::Permissions open =
        QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    const QFile::Permissions everyoneWrites = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    // QTemporaryDir creates its folder for the owner alone, so without this the child could not
    // reach anything below the root once it runs as another user.
    QVERIFY(QFile::setPermissions(root.path(), open));
    // The program folder gets mode 0777 or 0555. All three write bits are needed, since the child
    // may be neither the owner nor in the group.
    QVERIFY(QFile::setPermissions(program, folderWritable ? open | everyoneWrites : open));
    QVERIFY(QFile::setPermissions(user, open | everyoneWrites));

    // The whole life of the file as the tester window leads it: where, load, save.
    const QByteArray answer = asOrdinaryUser([&] {
        // The answer has three lines: the chosen path, the first line as loaded, and whether the
        // save worked. For a folder that is not writable it is the path in the user folder, an
        // empty line and "saved".
        const QString path = bl4410::settingsLocation(program, QStringLiteral("bl4410.ini"), installed, user);
        Settings lines;
        SettingsFile(QStringLiteral("load"), path, lines);
        const QByteArray loaded = lines[0];
        lines[0] = "/srv/hex/chosen";
        const bool saved = SettingsFile(QStringLiteral("save"), path, lines);
        return path.toUtf8() + '\n' + loaded + '\n' + (saved ? "saved" : "not saved");
    });
    QFile::setPermissions(program, open | QFile::WriteOwner);

    const QString expectedPath = beside ? besidePath : user + QStringLiteral("/bl4410.ini");
    // The user folder starts empty, so an earlier first line can be loaded only from the file
    // beside the program.
    const QByteArray remembered = beside && !existing.isEmpty() ? "/srv/hex/previous" : "";
    QCOMPARE(answer, expectedPath.toUtf8() + '\n' + remembered + "\nsaved");
    // The saved file has 100 lines: the new first line, the second line kept or empty, and 98
    // empty ones.
    QCOMPARE(readFile(expectedPath), "/srv/hex/chosen\r\n" + (remembered.isEmpty() ? QByteArray("\r\n") : "kept\r\n") +
                                         QByteArray("\r\n").repeated(98));
    // When the per-user folder is chosen, an older file beside the program must be neither changed
    // nor moved.
    if (!beside && !existing.isEmpty())
        QCOMPARE(readFile(besidePath), QByteArray("/srv/hex/previous\r\nkept\r\n"));
    if (!beside && existing.isEmpty())
        QVERIFY(!QFile::exists(besidePath));
}

void ProgramFoldersTest::installedProgram_data()
{
    QTest::addColumn<QString>("programFolder"); // below a temporary root
    QTest::addColumn<QString>("desktopEntry");  // made below the root; empty: none
    QTest::addColumn<bool>("installed");

    // The entry is looked for relative to the program's folder: for usr/bin it is in
    // usr/share/applications. The rows below break one condition at a time: the entry, the folder
    // name bin, and the entry's file name.
    const QString entry = QStringLiteral("usr/share/applications/" BL4410_DESKTOP_FILE);
    QTest::newRow("bin of a prefix with the desktop entry") << "usr/bin" << entry << true;
    QTest::newRow("build tree") << "build/bin" << QString() << false;
    QTest::newRow("bin of a prefix without the entry") << "usr/bin" << QString() << false;
    QTest::newRow("entry beside a folder not named bin")
        << "usr/tools" << QStringLiteral("usr/share/applications/" BL4410_DESKTOP_FILE) << false;
    QTest::newRow("another program's entry")
        << "usr/bin" << QStringLiteral("usr/share/applications/other.desktop") << false;
}

void ProgramFoldersTest::installedProgram()
{
    QFETCH(QString, programFolder);
    QFETCH(QString, desktopEntry);
    QFETCH(bool, installed);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    QVERIFY(QDir().mkpath(root.filePath(programFolder)));
    if (!desktopEntry.isEmpty()) {
        QVERIFY(QDir().mkpath(QFileInfo(root.filePath(desktopEntry)).path()));
        // The entry holds nothing but its group header, so the first row succeeds by the file's
        // place and name, not by its content.
        QVERIFY(writeFile(root.filePath(desktopEntry), "[Desktop Entry]\n"));
    }
    QCOMPARE(isInstalledProgram(root.filePath(programFolder)), installed);
}

void ProgramFoldersTest::configLookUp_data()
{
    QTest::addColumn<QStringList>("present"); // of "program", "user", "system"
    QTest::addColumn<QString>("found");       // empty: none

    QTest::newRow("beside the program first") << QStringList{"program", "user", "system"} << "program";
    QTest::newRow("per-user before the machine's") << QStringList{"user", "system"} << "user";
    QTest::newRow("the machine's last") << QStringList{"system"} << "system";
    QTest::newRow("none") << QStringList{} << "";
    // The search goes by existence, not by readability. Passing on to the user's file would
    // silently put other settings in force than those in the file that takes precedence.
    QTest::newRow("an unreadable file is still the one found")
        << QStringList{"program-unreadable", "user"} << "program";
}

void ProgramFoldersTest::configLookUp()
{
    QFETCH(QStringList, present);
    QFETCH(QString, found);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    // The order of this list is the order of precedence: findConfigFile() is to return the first
    // folder's file that exists.
    const QStringList folders{root.filePath(QStringLiteral("program")), root.filePath(QStringLiteral("user")),
                              root.filePath(QStringLiteral("system"))};
    for (const QString& folder : folders)
        QVERIFY(QDir().mkpath(folder));
    for (const QString& name : present) {
        // The part before the hyphen names the folder, so "program-unreadable" gives
        // program/bl4410.conf; a name without a hyphen is taken whole.
        const QString path = root.filePath(name.section(QLatin1Char('-'), 0, 0) + QStringLiteral("/bl4410.conf"));
        QVERIFY(writeFile(path, "entry_guard = 1234\n"));
        if (name.endsWith(QLatin1String("-unreadable")))
            QVERIFY(QFile::setPermissions(path, {}));
    }
    const QString expected = found.isEmpty() ? QString() : root.filePath(found + QStringLiteral("/bl4410.conf"));
    QCOMPARE(findConfigFile(folders), expected);
}

QTEST_GUILESS_MAIN(ProgramFoldersTest)
#include "tst_programfolders.moc"
