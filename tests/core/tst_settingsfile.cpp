/*
 * Exercises the settings file: an array of 100 byte strings, loaded from and saved to lines that
 * end in CR LF. The tests work in a temporary folder that init() makes anew before each row, with
 * m_path as the usual file under test. Many fill the array with a known text first, so that a slot
 * wrongly left alone or wrongly cleared shows up, then call SettingsFile and compare both the
 * array and the bytes on disk. Paths that must not be used are checked for their refusal and for
 * what is left in the folder.
 */
#include "core/settingsfile.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace bl4410;
using bl4410::testfiles::readFile;

namespace {

// Returns void because QVERIFY2 and QCOMPARE leave by a plain return. A failure here is recorded
// but ends only this helper, and the calling test goes on. The file is closed on return, so the
// bytes are on disk for the next step.
void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
    QCOMPARE(file.write(content), content.size());
}

QByteArray numberedLines(int count, const char* ending)
{
    QByteArray out;
    for (int n = 1; n <= count; ++n)
        out += "line " + QByteArray::number(n) + ending;
    return out;
}

// Gives every slot the same text. Tests use it before a load to prove that slots beyond the end of
// the file are emptied, not just left as they were.
Settings filled(const QByteArray& text)
{
    Settings lines;
    lines.fill(text);
    return lines;
}

// The file as a save must write it: every slot, each ended by CR LF.
QByteArray asWritten(const Settings& lines)
{
    // Slots are copied byte for byte, so an LF inside one stays there and only the CR LF after it
    // marks the end of the line.
    QByteArray out;
    for (const QByteArray& line : lines)
        out += line + "\r\n";
    return out;
}

// Slots after the given ones stay empty byte arrays. The index is not checked, so the list must
// not be longer than the array.
Settings slotsOf(const QByteArrayList& leading)
{
    Settings lines;
    for (qsizetype i = 0; i < leading.size(); ++i)
        lines[static_cast<std::size_t>(i)] = leading.at(i);
    return lines;
}

} // namespace

class SettingsFileTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init() by its name before each test function and again before each data row.
    void init();
    void loadThenSave_data();
    void loadThenSave();
    void roundTripOfHundredLines();
    void readOnlyFileIsRewritten();
    void hiddenFileIsReadNotReplaced();
    void mode_data();
    void mode();
    void unusablePath_data();
    void unusablePath();
    void fileExists_data();
    void fileExists();
    void onlyARegularFileIsReadOrWritten_data();
    void onlyARegularFileIsReadOrWritten();
    void oversizedFileIsReportedAndKept();

private:
    // Held by pointer so that init() can replace it; the assignment destroys the previous folder
    // with its files.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
};

void SettingsFileTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_path = m_dir->filePath(QStringLiteral("bl4410.ini"));
}

void SettingsFileTest::loadThenSave_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArrayList>("expectedSlots"); // leading lines; the rest are empty
    QTest::addColumn<QByteArray>("fileAfterLoad");

    QByteArrayList first100;
    for (int n = 1; n <= 100; ++n)
        first100 << "line " + QByteArray::number(n);

    // A load is not purely a read: with no file there, or one of 0 bytes, it writes two empty
    // lines and still succeeds.
    QTest::newRow("missing file created with two empty lines")
        << false << QByteArray() << QByteArrayList{"", ""} << QByteArray("\r\n\r\n");
    QTest::newRow("0-byte file treated like a missing one")
        << true << QByteArray() << QByteArrayList{"", ""} << QByteArray("\r\n\r\n");
    QTest::newRow("three lines fill lines 1 to 3")
        << true << QByteArray("/home/op/hex\r\nb\r\nc\r\n") << QByteArrayList{"/home/op/hex", "b", "c"}
        << QByteArray("/home/op/hex\r\nb\r\nc\r\n");
    QTest::newRow("150 lines: the first 100 are read")
        << true << numberedLines(150, "\r\n") << first100 << numberedLines(150, "\r\n");
    // Reading does not repair the file: the missing line end is added only by the save.
    QTest::newRow("last line without line end is read")
        << true << QByteArray("first\r\nlast") << QByteArrayList{"first", "last"} << QByteArray("first\r\nlast");
    // CR LF counts as one ending, not two: otherwise an empty slot would stand between b and c.
    QTest::newRow("CR alone ends a line")
        << true << QByteArray("a\rb\r\nc") << QByteArrayList{"a", "b", "c"} << QByteArray("a\rb\r\nc");
    // LF alone does not end a line, so a file with bare LF endings loads as one slot. The trailing
    // LF of "c\n" belongs to the text and is written out again before the CR LF.
    QTest::newRow("LF inside a line is kept")
        << true << QByteArray("a\nb\r\nc\n") << QByteArrayList{"a\nb", "c\n"} << QByteArray("a\nb\r\nc\n");
    QTest::newRow("empty lines keep their places")
        << true << QByteArray("\r\n\r\nthird\r\n") << QByteArrayList{"", "", "third"}
        << QByteArray("\r\n\r\nthird\r\n");
    // These bytes are not valid UTF-8, so a detour through QString::fromUtf8() would replace them.
    // Lines have to stay raw bytes all the way.
    QTest::newRow("8-bit text unchanged")
        << true << QByteArray("C:\\Hex\\Mat\xE9riel \xFF\r\n") << QByteArrayList{"C:\\Hex\\Mat\xE9riel \xFF"}
        << QByteArray("C:\\Hex\\Mat\xE9riel \xFF\r\n");
}

// A whole run: read at start-up, hexdir changed, written at the end as exactly 100 lines.
void SettingsFileTest::loadThenSave()
{
    QFETCH(bool, exists);
    QFETCH(QByteArray, content);
    QFETCH(QByteArrayList, expectedSlots);
    QFETCH(QByteArray, fileAfterLoad);

    if (exists)
        writeFile(m_path, content);

    Settings lines = filled("stale");
    QVERIFY(SettingsFile(QStringLiteral("load"), m_path, lines));
    QCOMPARE(lines, slotsOf(expectedSlots));
    // Comparing before the save shows what the load alone did to the file: nothing, except for the
    // missing and the 0-byte one.
    QCOMPARE(readFile(m_path), fileAfterLoad);

    lines[0] = "/home/op/new hex";
    QVERIFY(SettingsFile(QStringLiteral("save"), m_path, lines));
    Settings expected = slotsOf(expectedSlots);
    expected[0] = "/home/op/new hex";
    const QByteArray written = readFile(m_path);
    QCOMPARE(written, asWritten(expected));
    // A count on its own, independent of asWritten(): no slot in these rows holds a CR LF, so each
    // one found ends a slot.
    QCOMPARE(written.count("\r\n"), SettingsLineCount);
}

void SettingsFileTest::roundTripOfHundredLines()
{
    Settings original;
    // The blank in front, the tab, the byte above ASCII and the LF at the end would each be lost
    // or changed by trimming or text conversion. Slot 1 is " slot 1\t\xE9\n", with CR LF after it
    // in the file.
    for (int n = 0; n < SettingsLineCount; ++n)
        original[static_cast<std::size_t>(n)] = " slot " + QByteArray::number(n + 1) + "\t\xE9\n";
    QVERIFY(SettingsFile(QStringLiteral("save"), m_path, original));
    QCOMPARE(readFile(m_path), asWritten(original));

    Settings reread = filled("stale");
    QVERIFY(SettingsFile(QStringLiteral("load"), m_path, reread));
    QCOMPARE(reread, original);
}

void SettingsFileTest::readOnlyFileIsRewritten()
{
    writeFile(m_path, "old\r\n\r\n");
    QVERIFY(QFile::setPermissions(m_path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));

    const Settings lines = slotsOf({"new"});
    // SettingsFile takes its lines by reference, so a copy is passed and the expectation comes
    // from an array the call cannot touch.
    Settings toSave = lines;
    QVERIFY(SettingsFile(QStringLiteral("save"), m_path, toSave));
    QCOMPARE(readFile(m_path), asWritten(lines));
    // Root may write to a read-only file anyway, so this check is the one that shows, under any
    // user, that the save made the file writable.
    QVERIFY(QFileInfo(m_path).permissions().testFlag(QFile::WriteOwner));
}

// A hidden file of that name is no missing file: its lines are read and kept.
void SettingsFileTest::hiddenFileIsReadNotReplaced()
{
    const QString hidden = m_dir->filePath(QStringLiteral(".bl4410.ini"));
    writeFile(hidden, "/home/op/hex\r\nkept\r\n");
    Settings lines;
    (void)SettingsFile(QStringLiteral("load"), hidden, lines);
    // FileExists() answers false for a dot file, as its own test expects, so the load must not
    // take that answer for a missing file: it would write two empty lines over these.
    QCOMPARE(lines, slotsOf({"/home/op/hex", "kept"}));
    QCOMPARE(readFile(hidden), QByteArray("/home/op/hex\r\nkept\r\n"));
}

void SettingsFileTest::mode_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("action"); // load, save or none

    QTest::newRow("load") << "load"
                          << "load";
    QTest::newRow("LOAD in capitals") << "LOAD"
                                      << "load";
    QTest::newRow("LoAd mixed case") << "LoAd"
                                     << "load";
    QTest::newRow("save") << "save"
                          << "save";
    QTest::newRow("SAVE in capitals") << "SAVE"
                                      << "save";
    QTest::newRow("misspelt lod") << "lod"
                                  << "none";
    QTest::newRow("empty mode") << ""
                                << "none";
    // The mode is compared whole: neither the blank here nor the extra letters of "saveas" are
    // overlooked.
    QTest::newRow("load with trailing blank") << "load "
                                              << "none";
    QTest::newRow("saveas") << "saveas"
                            << "none";
}

void SettingsFileTest::mode()
{
    QFETCH(QString, mode);
    QFETCH(QString, action);

    const QByteArray before("x\r\ny\r\n");
    writeFile(m_path, before);
    // Moving the time back a day reveals even a rewrite with the same bytes, which a comparison of
    // contents would miss.
    const QDateTime oldTime = QDateTime::currentDateTime().addDays(-1);
    {
        // setFileTime() needs an open file, and the block closes it again before SettingsFile
        // works on the same path.
        QFile file(m_path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(oldTime, QFileDevice::FileModificationTime));
    }
    const QString missing = m_dir->filePath(QStringLiteral("missing.ini"));

    Settings lines = filled("slot");
    (void)SettingsFile(mode, m_path, lines);

    if (action == QLatin1String("load")) {
        QCOMPARE(lines, slotsOf({"x", "y"}));
        QCOMPARE(readFile(m_path), before);
    } else if (action == QLatin1String("save")) {
        QCOMPARE(readFile(m_path), asWritten(filled("slot")));
    } else {
        QCOMPARE(lines, filled("slot"));
        QCOMPARE(readFile(m_path), before);
        QCOMPARE(QFileInfo(m_path).lastModified(), oldTime);
        (void)SettingsFile(mode, missing, lines);
        // A load would have created this file, so an unknown mode must return before that step.
        QVERIFY(!QFileInfo::exists(missing));
        // Hidden entries are listed too, so a temporary file left behind would also be noticed.
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{QStringLiteral("bl4410.ini")});
    }
}

void SettingsFileTest::unusablePath_data()
{
    QTest::addColumn<QString>("relativePath");
    QTest::addColumn<QString>("mode");

    // Each mode meets both a path that is a folder and a path whose parent folder does not exist.
    QTest::newRow("load from a directory") << "folder"
                                           << "load";
    QTest::newRow("save over a directory") << "folder"
                                           << "save";
    QTest::newRow("load in a missing folder") << "nowhere/bl4410.ini"
                                              << "load";
    QTest::newRow("save in a missing folder") << "nowhere/bl4410.ini"
                                              << "save";
}

// No defined handling exists for these; they must fail quietly, leave empty lines and no
// stray file.
void SettingsFileTest::unusablePath()
{
    QFETCH(QString, relativePath);
    QFETCH(QString, mode);

    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("folder")));
    const QString path = m_dir->filePath(relativePath);

    Settings lines = filled(mode == QLatin1String("save") ? "keep" : "stale");
    QVERIFY(!SettingsFile(mode, path, lines));
    // The two failures treat the array differently: a failed load empties every slot, so no stale
    // text passes for settings, while a failed save leaves the caller's lines as they were.
    if (mode == QLatin1String("load"))
        QCOMPARE(lines, Settings{});
    else
        QCOMPARE(lines, filled("keep"));
    QVERIFY(QFileInfo(m_dir->filePath(QStringLiteral("folder"))).isDir());
    // A missing parent folder is reported as a failure, not created on the way.
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("nowhere"))));
    QCOMPARE(QDir(m_dir->filePath(QStringLiteral("folder")))
                 .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{});
}

void SettingsFileTest::fileExists_data()
{
    QTest::addColumn<QString>("relativePath");
    QTest::addColumn<bool>("expected");

    QTest::newRow("file") << "plain.ini" << true;
    QTest::newRow("0-byte file") << "empty.ini" << true;
    // Links are followed here: one to a file counts as existing, while one to a folder or to
    // nothing does not.
    QTest::newRow("link to a file") << "link.ini" << true;
    QTest::newRow("empty path") << "" << false;
    QTest::newRow("missing file") << "missing.ini" << false;
    QTest::newRow("directory") << "folder" << false;
    QTest::newRow("link to a directory") << "folderlink" << false;
    QTest::newRow("hidden dot file") << ".hidden.ini" << false;
    QTest::newRow("dangling link") << "dangling.ini" << false;
}

void SettingsFileTest::fileExists()
{
    QFETCH(QString, relativePath);
    QFETCH(bool, expected);

    // All the entries are made for every row, and the row only picks which one to ask about. The
    // target gone.ini is never created, which leaves dangling.ini without a file.
    writeFile(m_dir->filePath(QStringLiteral("plain.ini")), "x\r\n");
    writeFile(m_dir->filePath(QStringLiteral("empty.ini")), {});
    writeFile(m_dir->filePath(QStringLiteral(".hidden.ini")), "x\r\n");
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("folder")));
    QVERIFY(QFile::link(m_dir->filePath(QStringLiteral("plain.ini")), m_dir->filePath(QStringLiteral("link.ini"))));
    QVERIFY(QFile::link(m_dir->filePath(QStringLiteral("folder")), m_dir->filePath(QStringLiteral("folderlink"))));
    QVERIFY(QFile::link(m_dir->filePath(QStringLiteral("gone.ini")), m_dir->filePath(QStringLiteral("dangling.ini"))));

    // filePath() with an empty name would give the temporary folder itself, and the row would test
    // a directory in place of an empty path.
    const QString path = relativePath.isEmpty() ? QString() : m_dir->filePath(relativePath);
    QCOMPARE(FileExists(path), expected);
}

void SettingsFileTest::onlyARegularFileIsReadOrWritten_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("reason");
    // A link is refused even when its target is an ordinary file, although FileExists() is true
    // for it.
    QTest::newRow("link to a file") << "link"
                                    << "symbolic link";
    QTest::newRow("link to a FIFO") << "link to fifo"
                                    << "symbolic link";
    // To a check that follows links this looks like a missing file, and creating it would make the
    // target appear elsewhere.
    QTest::newRow("dangling link") << "dangling"
                                   << "symbolic link";
    QTest::newRow("FIFO") << "fifo"
                          << "FIFO";
    QTest::newRow("folder") << "folder"
                            << "folder";
}

// A link, FIFO or folder on the path is neither opened (a FIFO would block), nor replaced, nor
// written through; load and save both fail and say why.
void SettingsFileTest::onlyARegularFileIsReadOrWritten()
{
    QFETCH(QString, what);
    QFETCH(QString, reason);
    // The target and the FIFO exist in every row, whether or not a link leads to them. With the
    // entry at m_path that makes three in the final listing, or two when that entry is a folder,
    // as folders are not listed there.
    const QString target = m_dir->filePath(QStringLiteral("target"));
    const QByteArray targetText("the target's own text\r\n");
    const QString fifo = m_dir->filePath(QStringLiteral("fifo-target"));
    writeFile(target, targetText);
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    if (what == QLatin1String("link"))
        QVERIFY(QFile::link(target, m_path));
    else if (what == QLatin1String("link to fifo"))
        QVERIFY(QFile::link(fifo, m_path));
    else if (what == QLatin1String("dangling"))
        QVERIFY(QFile::link(m_dir->filePath(QStringLiteral("gone")), m_path));
    else if (what == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(m_path).constData(), 0600), 0);
    else
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("bl4410.ini")));

    // The refusal is asked for separately because SettingsFile reports only success or failure;
    // this text is where the reason comes from.
    const std::optional<QString> refusal = settingsFileRefusal(m_path);
    QVERIFY(refusal);
    QVERIFY2(refusal->contains(reason), qPrintable(*refusal));
    Settings lines = filled("stale");
    QVERIFY(!SettingsFile(QStringLiteral("load"), m_path, lines));
    QCOMPARE(lines, Settings{});
    Settings fresh = filled("new");
    QVERIFY(!SettingsFile(QStringLiteral("save"), m_path, fresh));

    // With a link on the path, a write that followed it would change this file, so its text must
    // be unaltered.
    QCOMPARE(readFile(target), targetText);
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("gone"))));
    struct stat info {};
    // lstat looks at the entry itself and opens nothing, so a FIFO cannot block the check here.
    QCOMPARE(::lstat(QFile::encodeName(fifo).constData(), &info), 0);
    QVERIFY(S_ISFIFO(info.st_mode));
    QCOMPARE(::lstat(QFile::encodeName(m_path).constData(), &info), 0);
    // A save that renamed a new file into place would turn the link into a regular file; its type
    // shows that it is still a link. "link to fifo" is covered by the search for "link", but
    // "dangling" has to be named.
    QCOMPARE(S_ISLNK(info.st_mode), what.contains(QLatin1String("link")) || what == QLatin1String("dangling"));
    // No temporary file was left behind.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(),
             what == QLatin1String("folder") ? 2 : 3);
}

// A file too large to be read whole is reported, so the window neither reads part of it nor
// saves its defaults over it.
void SettingsFileTest::oversizedFileIsReportedAndKept()
{
    // The first line takes 14 bytes and the filler 1048577, so the file has 1048591 bytes, 15 more
    // than 1 MiB. The filler alone is already over the limit.
    const QByteArray content = "/kept/folder\r\n" + QByteArray((1 << 20) + 1, 'x');
    writeFile(m_path, content);
    const std::optional<QString> refusal = settingsFileRefusal(m_path);
    QVERIFY(refusal);
    QCOMPARE(*refusal, QStringLiteral("it is larger than 1 MiB"));
    Settings lines;
    QVERIFY(!SettingsFile(QStringLiteral("load"), m_path, lines));
    // The failed load must not have cut the file down or replaced it with empty lines.
    QCOMPARE(readFile(m_path), content);
    // One byte under the limit is read.
    writeFile(m_path, content.left(1 << 20));
    // The file now has exactly 1048576 bytes, so the limit itself still counts as acceptable and
    // only a larger size is refused.
    QCOMPARE(settingsFileRefusal(m_path), std::nullopt);
}

QTEST_GUILESS_MAIN(SettingsFileTest)
#include "tst_settingsfile.moc"
