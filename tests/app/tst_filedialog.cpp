/*
 * Checks how a filter spec becomes dialog text and then Qt name filters, and what OpenFileDialog
 * returns and does to its file name argument. Most tests of OpenFileDialog install a chooser that
 * answers at once, while the last two let the real QFileDialog open and drive it from a timer. The
 * installed chooser and the current directory belong to the whole process, so init() notes the
 * directory, and cleanup() checks it and puts the real dialog back. Whatever will answer a dialog
 * or an alert has to be in place before OpenFileDialog is called, since that call returns only
 * when the dialog is over.
 */
#include "app/alertanswerer.h"
#include "app/beeper.h"
#include "app/filedialog.h"
#include "core/dialogresult.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace bl4410;

namespace {

const QString hexSpec = QStringLiteral("Hex files,*.hex");
const QString hexTitle = QStringLiteral("Select Hex file to load");

// Puts a chooser in place for one test and restores the real dialog afterwards.
class ChooserScope {
public:
    explicit ChooserScope(FileChooser chooser) { setFileChooser(std::move(chooser)); }
    ~ChooserScope() { setFileChooser({}); }
};

// Drives the real file dialog once it is on screen: `drive` gets the live dialog and must end it.
// A dialog left open afterwards is cancelled, so a failing test cannot hang.
void whenFileDialogShows(std::function<void(QFileDialog&)> drive)
{
    // Must be armed before the call that opens the dialog: the timer fires inside the dialog's own
    // event loop, while the caller is still waiting for the result.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, drive = std::move(drive)] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            if (!dialog || !dialog->isVisible())
                continue;
            // Stopped before `drive` runs, so one call drives one dialog. The timer is still
            // emitting the signal that runs this lambda, hence deleteLater() instead of a plain
            // delete.
            timer->stop();
            timer->deleteLater();
            drive(*dialog);
            if (dialog->isVisible())
                dialog->reject();
            return;
        }
    });
    timer->start();
}

// Takes a full path, so the outcome does not depend on the folder the dialog is showing. The child
// names are those of Qt's own widget dialog; a native dialog has no such children.
void typeAndOpen(QFileDialog& dialog, const QString& path)
{
    auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    auto* box = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    // A failure here returns from this helper only, not from the test. The dialog is then still
    // open, and whenFileDialogShows() rejects it.
    QVERIFY(edit && box);
    edit->setText(path);
    QPushButton* open = box->button(QDialogButtonBox::Open);
    // A click on a disabled button would be lost without a trace, so the state is checked first.
    QVERIFY(open && open->isEnabled());
    QTest::mouseClick(open, Qt::LeftButton);
}

} // namespace

class TestFileDialog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs init() and cleanup() around every data row, but calls a _data() function once,
    // before the init() of its first row.
    void init();
    void cleanup();

    void buildFilter_data();
    void buildFilter();
    void qtFilter_data();
    void qtFilter();

    void choiceGivesPathDirectoryAndName_data();
    void choiceGivesPathDirectoryAndName();
    void cancelClearsFileNameAndShowsNothing();
    void unreadableFilterGivesOneFileOpenError();

    void dialogRefusesMissingDirectoryAndAcceptsMissingFile();
    void dialogCancelGivesEmptyResult();

private:
    // Lives as long as the test object, so all tests share one folder and init() finds its earlier
    // files there again.
    QTemporaryDir m_dir;
    QString m_sub;
    QString m_cwd;
};

void TestFileDialog::init()
{
    QVERIFY(m_dir.isValid());
    m_sub = m_dir.filePath(QStringLiteral("hex files"));
    // mkpath() also succeeds when the folder exists, which lets init() repeat for every row.
    QVERIFY(QDir().mkpath(m_sub));
    QFile file(m_sub + QStringLiteral("/app.hex"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(":00000001FF\r\n");
    m_cwd = QDir::currentPath();
}

void TestFileDialog::cleanup()
{
    // Opening a file must not move the process to another directory, whichever way the test ended
    // the dialog.
    QCOMPARE(QDir::currentPath(), m_cwd);
    setFileChooser({});
}

void TestFileDialog::buildFilter_data()
{
    QTest::addColumn<QString>("spec");
    QTest::addColumn<QString>("filter");

    const QString text = QStringLiteral("Text Files(*.txt)|*.txt");
    const QString textAndAll = QStringLiteral("Text Files(*.txt)|*.txt|All Files(*.*)|*.*");
    QTest::newRow("hex pair") << "Hex files,*.hex"
                              << "Hex files(*.hex)|*.hex";
    // The spec is cut at its commas into "Hex files", "*.hex", " All" and "*.*". The blank before
    // "All" stays, so it also follows the bar in the result.
    QTest::newRow("two pairs, parts not trimmed") << "Hex files,*.hex, All,*.*"
                                                  << "Hex files(*.hex)|*.hex| All(*.*)|*.*";
    // A spec that begins with a number selects a built-in filter: 2 gives text files alone, other
    // nonzero values give text and all files.
    QTest::newRow("2: text files alone") << "2" << text;
    QTest::newRow("2 after blanks") << "  2" << text;
    QTest::newRow("2.0 is 2") << "2.0" << text;
    QTest::newRow("1: text and all files") << "1" << textAndAll;
    QTest::newRow("0 stands for 1") << "0" << textAndAll;
    QTest::newRow("empty stands for 1") << "" << textAndAll;
    QTest::newRow("7") << "7" << textAndAll;
    QTest::newRow("-2 is not 2") << "-2" << textAndAll;
    QTest::newRow("description beginning with 2") << "2 Hex,*.hex" << text;
    // The leading 3 wins over the pair that follows, so neither "Hex" nor its pattern reaches the
    // filter.
    QTest::newRow("description beginning with 3") << "3Hex,*.hex" << textAndAll;
    // A leading zero selects nothing by itself, so the pair is used, while "0" and "" have no pair
    // and fall back to text and all files.
    QTest::newRow("description beginning with 0 is a pair") << "0Hex,*.hex"
                                                            << "0Hex(*.hex)|*.hex";
}

void TestFileDialog::buildFilter()
{
    QFETCH(QString, spec);
    QFETCH(QString, filter);
    const FilterText built = BuildFilter(spec);
    QVERIFY(!built.failure);
    QCOMPARE(built.text, filter);
}

void TestFileDialog::qtFilter_data()
{
    QTest::addColumn<QString>("dialogFilter");
    QTest::addColumn<QString>("qt");

    // Qt reads the patterns from the parentheses, so the part after the bar moves there and a
    // blank separates it from the description.
    QTest::newRow("hex pair") << "Hex files(*.hex)|*.hex"
                              << "Hex files (*.hex)";
    QTest::newRow("text and all files, *.* matches names without a dot") << "Text Files(*.txt)|*.txt|All Files(*.*)|*.*"
                                                                         << "Text Files (*.txt);;All Files (*)";
    // Qt separates patterns with blanks, so each semicolon of the list becomes one.
    QTest::newRow("pattern list") << "Images(*.bmp;*.gif)|*.bmp;*.gif"
                                  << "Images (*.bmp *.gif)";
    QTest::newRow("description without its pattern") << "Hex|*.hex"
                                                     << "Hex (*.hex)";
}

void TestFileDialog::qtFilter()
{
    QFETCH(QString, dialogFilter);
    QFETCH(QString, qt);
    QCOMPARE(QtFilter(dialogFilter), qt);
}

void TestFileDialog::choiceGivesPathDirectoryAndName_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("directory");
    QTest::addColumn<QString>("name");

    // Built from m_dir because m_sub is still empty here when this test is run alone: init() has
    // not been called yet.
    const QString sub = m_dir.filePath(QStringLiteral("hex files"));
    QTest::newRow("file in a subdirectory") << sub + "/app.hex" << sub << "app.hex";
    QTest::newRow("typed name of a missing file") << sub + "/new.hex" << sub << "new.hex";
    QTest::newRow("name with several dots") << sub + "/app.v1.2.hex" << sub << "app.v1.2.hex";
    // U+00FF is a character like any other in a folder or file name.
    const QString yFolder = m_dir.filePath(QStringLiteral("caf\u00ff/b\u00ffte"));
    QTest::newRow("folder named with \u00ff") << yFolder + "/app.hex" << yFolder << "app.hex";
    QTest::newRow("file named with \u00ff") << sub + "/\u00ff.hex" << sub << "\u00ff.hex";
    // The root has no name of its own, as a drive letter would have: the directory field is empty,
    // and directory + "/" + name still gives the path.
    QTest::newRow("file in the root") << "/x.hex"
                                      << ""
                                      << "x.hex";
}

void TestFileDialog::choiceGivesPathDirectoryAndName()
{
    QFETCH(QString, chosen);
    QFETCH(QString, directory);
    QFETCH(QString, name);

    QList<FileChoice> asked;
    // Declared after `asked`, so it is destroyed first and the chooser never outlives the locals
    // it refers to.
    ChooserScope scope([&](const FileChoice& choice) -> std::optional<QString> {
        asked << choice;
        return chosen;
    });
    QString fileName = QStringLiteral("initial.hex");
    const DialogResult result = OpenFileDialog(hexTitle, fileName, m_sub, hexSpec);

    QCOMPARE(result.path, chosen);
    QCOMPARE(result.directory, directory);
    QCOMPARE(result.name, name);
    // The file name only presets the dialog. A choice leaves it alone and is reported through the
    // result.
    QCOMPARE(fileName, QStringLiteral("initial.hex"));
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked[0].title, hexTitle);
    QCOMPARE(asked[0].directory, m_sub);
    QCOMPARE(asked[0].fileName, QStringLiteral("initial.hex"));
    // The spec has passed both conversions by now: "Hex files,*.hex" becomes "Hex
    // files(*.hex)|*.hex", then "Hex files (*.hex)".
    QCOMPARE(asked[0].filter, QStringLiteral("Hex files (*.hex)"));
}

void TestFileDialog::cancelClearsFileNameAndShowsNothing()
{
    ChooserScope scope([](const FileChoice&) -> std::optional<QString> { return std::nullopt; });
    // Expected to see nothing, but needed: an unexpected alert would otherwise wait for an
    // operator and hang the test.
    AlertAnswerer answerer;
    const int beeps = Beeper::count();
    QString fileName = QStringLiteral("preset.hex");

    QVERIFY(OpenFileDialog(hexTitle, fileName, m_sub, hexSpec).isEmpty());
    QCOMPARE(fileName, QString());
    QCOMPARE(answerer.seen().size(), 0);
    QCOMPARE(Beeper::count(), beeps);
}

void TestFileDialog::unreadableFilterGivesOneFileOpenError()
{
    int asked = 0;
    ChooserScope scope([&](const FileChoice&) -> std::optional<QString> {
        ++asked;
        return m_sub + QStringLiteral("/app.hex");
    });
    AlertAnswerer answerer;
    QString fileName = QStringLiteral("preset.hex");

    // Three parts make one pair and a description without a pattern. The spec is refused before
    // the chooser is asked, and the preset name survives, unlike after a cancel.
    QVERIFY(OpenFileDialog(hexTitle, fileName, m_sub, QStringLiteral("Hex files,*.hex,Other")).isEmpty());
    QCOMPARE(asked, 0);
    QCOMPARE(fileName, QStringLiteral("preset.hex"));
    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.seen()[0].title, QStringLiteral("File open error"));
    // The two blanks also show that the code is not negative, since a minus would take the place
    // of the second one.
    QVERIFY2(answerer.seen()[0].message.startsWith(QLatin1String("Error Code:  ")),
             qPrintable(answerer.seen()[0].message));
    QVERIFY(answerer.seen()[0].message.contains(QLatin1String("Other")));
}

void TestFileDialog::dialogRefusesMissingDirectoryAndAcceptsMissingFile()
{
    QTemporaryDir elsewhere;
    // Away from m_sub, so the dialog can start there only because it was told to.
    QVERIFY(QDir::setCurrent(elsewhere.path()));
    // Read back instead of taken from elsewhere.path(), because the system may spell the same
    // folder differently, for example through a symbolic link.
    const QString cwd = QDir::currentPath();
    // A folder named with U+00FF, holding no file yet: the typed name is returned as chosen.
    const QString folder = m_dir.filePath(QStringLiteral("\u00ff-images"));
    QVERIFY(QDir().mkpath(folder));
    const QString missingFile = folder + QStringLiteral("/new\u00ff.hex");
    const QString missingFolder = m_dir.filePath(QStringLiteral("no such dir"));

    QString title;
    QString directory;
    QStringList filters;
    bool stayedOpen = false;
    QString message;
    // Tries twice in one dialog: a path in a missing folder must leave it open with a message,
    // then a missing file in an existing folder must end it.
    whenFileDialogShows([&](QFileDialog& dialog) {
        title = dialog.windowTitle();
        directory = dialog.directory().absolutePath();
        filters = dialog.nameFilters();
        typeAndOpen(dialog, missingFolder + QStringLiteral("/x.hex"));
        stayedOpen = dialog.isVisible();
        // Reached only if the message box does not block in a loop of its own, since the click
        // above has to return while the box is showing.
        if (auto* box = dialog.findChild<QMessageBox*>(); box && box->isVisible()) {
            message = box->text();
            box->accept();
        }
        typeAndOpen(dialog, missingFile);
    });
    QString fileName;
    const DialogResult result = OpenFileDialog(hexTitle, fileName, m_sub, hexSpec);

    QCOMPARE(title, hexTitle);
    QCOMPARE(directory, m_sub);
    QCOMPARE(filters, QStringList{QStringLiteral("Hex files (*.hex)")});
    QVERIFY(stayedOpen);
    QCOMPARE(message, QStringLiteral("The folder %1 does not exist.").arg(missingFolder));
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    QCOMPARE(result, (DialogResult{missingFile, folder, QStringLiteral("new\u00ff.hex")}));
    QCOMPARE(QDir::currentPath(), cwd);
    // Needed before `elsewhere` removes its folder, and because cleanup() compares with m_cwd.
    QVERIFY(QDir::setCurrent(m_cwd));
}

void TestFileDialog::dialogCancelGivesEmptyResult()
{
    whenFileDialogShows([](QFileDialog& dialog) {
        auto* box = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        QVERIFY(box && box->button(QDialogButtonBox::Cancel));
        QTest::mouseClick(box->button(QDialogButtonBox::Cancel), Qt::LeftButton);
    });
    QString fileName = QStringLiteral("preset.hex");
    QVERIFY(OpenFileDialog(hexTitle, fileName, m_sub, hexSpec).isEmpty());
    // The real dialog's cancel clears the preset just as a chooser returning nullopt does.
    QCOMPARE(fileName, QString());
}

QTEST_MAIN(TestFileDialog)
#include "tst_filedialog.moc"
