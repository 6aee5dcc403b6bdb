/*
 * Keeps the manual pages in step with the programs they describe. initTestCase runs first and
 * stores the command line tool's help and its generated page; the command rows are then read from
 * that help, and each command's options are looked up in its section of the page. The key tests
 * read the page sources instead and compare their tags with the key lists in both directions. A
 * last test holds those lists against the parsers, since the page checks are worth no more than
 * the lists.
 */
#include "core/appconfig.h"
#include "production/productionjob.h"
#include "support/clirun.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>

using namespace bl4410;
using namespace bl4410::testcli;

namespace {

// A page's text as a reader sees the words: font changes dropped, "\-" as "-", "\e" as "\".
QString plainRoff(QString page)
{
    static const QRegularExpression fonts(QStringLiteral(R"(\\f[BIRP])"));
    page.remove(fonts);
    page.replace(QStringLiteral("\\-"), QStringLiteral("-"));
    // Comes after the "\-" step: done earlier, "\e-" would turn into "\-" and then lose its
    // backslash.
    page.replace(QStringLiteral("\\e"), QStringLiteral("\\"));
    // "\&" prints nothing in roff, so it is dropped to keep it from splitting a word.
    page.replace(QStringLiteral("\\&"), QString());
    return page;
}

// Gives an empty text when the file cannot be opened, which the caller reports as an unreadable
// page.
QString readPageSource(const QString& name)
{
    QFile file(QStringLiteral(BL4410_MAN_SOURCE_DIR "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return plainRoff(QString::fromUtf8(file.readAll()));
}

// The text of a section (".SH NAME" or ".SS name") up to the next heading of its level or above.
QString section(const QString& page, const QString& heading)
{
    // The newlines on both sides make the heading match a whole line, so ".SS read" does not stop
    // at ".SS read-all".
    const qsizetype start = page.indexOf(QLatin1Char('\n') + heading + QLatin1Char('\n'));
    if (start < 0)
        return {};
    // Skips the heading and both newlines: ".SH KEYS" has 8 characters, so when found at 10 its
    // body starts at 20.
    const qsizetype bodyStart = start + heading.size() + 2;
    static const QRegularExpression next(QStringLiteral("\n\\.S[HS] "));
    static const QRegularExpression nextSection(QStringLiteral("\n\\.SH "));
    // A .SH section runs on through its .SS parts; a .SS section ends at either kind of heading.
    const QRegularExpressionMatch end =
        (heading.startsWith(QLatin1String(".SH")) ? nextSection : next).match(page, bodyStart);
    // With no later heading the length is -1, which makes mid() take the rest of the page.
    return page.mid(bodyStart, end.hasMatch() ? end.capturedStart() - bodyStart : -1);
}

// The keys a page's KEYS section describes: the first word of every tag (the line after .TP or
// .TQ), as "entry_guard" from ".BI entry_guard \" = HEX4\"".
QStringList describedKeys(const QString& page)
{
    QStringList keys;
    const QStringList lines = section(page, QStringLiteral(".SH KEYS")).split(QLatin1Char('\n'));
    // Stops one line early because a tag is read from the line after the macro.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        if (lines.at(i) != QLatin1String(".TP") && lines.at(i) != QLatin1String(".TQ"))
            continue;
        // Takes tags set with .B, .BI or .BR; a line with another macro, or none, adds no key.
        static const QRegularExpression tag(QStringLiteral(R"(^\.B[IR]? ([A-Za-z0-9_]+))"));
        const QRegularExpressionMatch match = tag.match(lines.at(i + 1));
        if (match.hasMatch())
            keys << match.captured(1);
    }
    return keys;
}

// The commands `bl4410-cli --help` lists, as the manual page's maker reads them.
QStringList cliCommands(const QString& help)
{
    QStringList commands;
    bool inCommands = false;
    // Exactly two spaces before the name, so description lines indented further are not taken for
    // commands.
    static const QRegularExpression row(QStringLiteral("^  ([a-z][a-z-]*) "));
    for (const QString& line : help.split(QLatin1Char('\n'))) {
        if (line == QLatin1String("Commands:")) {
            inCommands = true;
            continue;
        }
        // The first line without an indent, a blank one included, ends the list.
        if (inCommands && !line.startsWith(QLatin1Char(' ')))
            break;
        if (const QRegularExpressionMatch match = row.match(line); inCommands && match.hasMatch())
            commands << match.captured(1);
    }
    return commands;
}

// Every option a help text names: "--port", "--no-erase", "-o".
QStringList optionsIn(const QString& help)
{
    QStringList options;
    // The look-behind keeps a hyphen inside a word from starting an option: "bl4410-cli" yields
    // nothing, and "--no-erase" is taken once and whole.
    static const QRegularExpression option(QStringLiteral(R"((?<![\w-])(--?[a-z][a-z0-9-]*))"));
    for (auto it = option.globalMatch(help); it.hasNext();) {
        const QString name = it.next().captured(1);
        if (!options.contains(name))
            options << name;
    }
    return options;
}

} // namespace

class ManPagesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cliPageHasEveryCommandAndOption_data();
    void cliPageHasEveryCommandAndOption();
    void cliPageHasTheProgramsOwnOptions();
    void keysAreInTheirPages_data();
    void keysAreInTheirPages();
    void listedKeysAreTheParsersKeys();

private:
    // Plain text of the generated page; empty means it was not built, and the tests that need it
    // skip.
    QString m_cliPage;
    QString m_cliHelp;
};

void ManPagesTest::initTestCase()
{
    // A failure here stops the whole run, as the later tests depend on this help text.
    const CliRun help = runCli({QStringLiteral("--help")});
    QVERIFY2(help.exitCode == 0, qPrintable(describe(help)));
    m_cliHelp = help.out;
    if (!QFileInfo::exists(QStringLiteral(BL4410_CLI_PAGE)))
        return; // the page tests say why they skip
    QProcess gunzip;
    // With -dc gzip writes the unpacked page to standard output and leaves the file as it is.
    gunzip.start(QStringLiteral("gzip"), {QStringLiteral("-dc"), QStringLiteral(BL4410_CLI_PAGE)});
    QVERIFY2(gunzip.waitForFinished(30000) && gunzip.exitCode() == 0, "gzip could not read " BL4410_CLI_PAGE);
    m_cliPage = plainRoff(QString::fromUtf8(gunzip.readAllStandardOutput()));
}

void ManPagesTest::cliPageHasEveryCommandAndOption_data()
{
    QTest::addColumn<QString>("command");
    const QStringList commands = cliCommands(m_cliHelp);
    // Guards against a changed help layout: if cliCommands found few or no names, there would be
    // hardly any rows and missing sections would go unnoticed.
    QVERIFY2(commands.size() >= 10, qPrintable(QStringLiteral("too few commands read from:\n") + m_cliHelp));
    for (const QString& command : commands)
        QTest::newRow(qPrintable(command)) << command;
}

// Each command has a section of its own in bl4410-cli(1) naming every option its help names.
void ManPagesTest::cliPageHasEveryCommandAndOption()
{
    QFETCH(QString, command);
    if (m_cliPage.isEmpty())
        QSKIP("no bl4410-cli(1): the packaging build makes it with help2man (a sanitizer build makes none)");
    const CliRun help = runCli({command, QStringLiteral("--help")});
    QVERIFY2(help.exitCode == 0, qPrintable(describe(help)));
    // Options are sought in the command's own section, so one named under another command does not
    // count.
    const QString text = section(m_cliPage, QStringLiteral(".SS ") + command);
    QVERIFY2(!text.isEmpty(), qPrintable(QStringLiteral("bl4410-cli(1) has no section for the command ") + command));
    const QStringList options = optionsIn(help.out);
    for (const QString& option : options) {
        QVERIFY2(text.contains(option),
                 qPrintable(QStringLiteral("bl4410-cli(1) lacks %1 of %2").arg(option, command)));
    }
}

void ManPagesTest::cliPageHasTheProgramsOwnOptions()
{
    if (m_cliPage.isEmpty())
        QSKIP("no bl4410-cli(1): the packaging build makes it with help2man (a sanitizer build makes none)");
    const QString options = section(m_cliPage, QStringLiteral(".SH OPTIONS"));
    for (const QString& option : {QStringLiteral("--help"), QStringLiteral("--version")})
        QVERIFY2(options.contains(option), qPrintable(QStringLiteral("bl4410-cli(1) lacks ") + option));
    // Every exit status the help lists.
    static const QRegularExpression status(QStringLiteral(R"(\b(\d+) )"));
    const QString helpStatuses = m_cliHelp.mid(m_cliHelp.indexOf(QLatin1String("Exit status:")));
    // The heading is matched as written in the source, quotes included.
    const QString pageStatuses = section(m_cliPage, QStringLiteral(".SH \"EXIT STATUS\""));
    QVERIFY2(!pageStatuses.isEmpty(), "bl4410-cli(1) has no EXIT STATUS section");
    for (auto it = status.globalMatch(helpStatuses); it.hasNext();) {
        const QString number = it.next().captured(1);
        QVERIFY2(pageStatuses.contains(number),
                 qPrintable(QStringLiteral("bl4410-cli(1) lacks exit status ") + number));
    }
}

void ManPagesTest::keysAreInTheirPages_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QStringList>("accepted");
    QTest::addColumn<QStringList>("ignoredTags");

    QStringList configKeys;
    for (const QByteArray& key : AppConfig::keys())
        configKeys << QString::fromLatin1(key);
    QStringList jobKeyNames;
    for (const QByteArray& key : jobKeys())
        jobKeyNames << QString::fromLatin1(key);
    // COM is a tag in this page but not a configuration key, so it is taken out before the
    // comparison.
    QTest::newRow("bl4410.conf(5)") << "bl4410.conf.5.in" << configKeys << QStringList{QStringLiteral("COM")};
    QTest::newRow("bl4410job(5)") << "bl4410job.5.in" << jobKeyNames << QStringList{};
}

// The keys a parser accepts and the keys its page describes are the same set.
void ManPagesTest::keysAreInTheirPages()
{
    QFETCH(QString, page);
    QFETCH(QStringList, accepted);
    QFETCH(QStringList, ignoredTags);
    const QString text = readPageSource(page);
    QVERIFY2(!text.isEmpty(), qPrintable(QStringLiteral("cannot read packaging/man/") + page));
    // An empty list would let the first loop below pass without checking anything.
    QVERIFY(accepted.size() >= 4);
    QStringList described = describedKeys(text);
    for (const QString& tag : ignoredTags)
        described.removeAll(tag);
    for (const QString& key : accepted)
        QVERIFY2(described.contains(key), qPrintable(QStringLiteral("%1 does not describe the key %2").arg(page, key)));
    // The other direction: a key dropped from the parser but left in the page fails here.
    for (const QString& key : described) {
        QVERIFY2(accepted.contains(key),
                 qPrintable(QStringLiteral("%1 describes %2, which the parser does not accept").arg(page, key)));
    }
}

// The lists the pages are checked against are what the parsers take: each listed key passes the
// parser's "unknown key" check, and a key not listed does not.
void ManPagesTest::listedKeysAreTheParsersKeys()
{
    // Looks for the parsers' wording, not just for any problem, because the value "x" may be
    // refused for other reasons.
    const auto unknownKey = [](const QStringList& problems) {
        return std::any_of(problems.begin(), problems.end(),
                           [](const QString& problem) { return problem.contains(QLatin1String("is not a key")); });
    };
    const QString jobPath = QStringLiteral("/nowhere/line.bl4410job");
    for (const QByteArray& key : AppConfig::keys())
        QVERIFY2(!unknownKey(AppConfig::parse(key + " = x\n", QStringLiteral("t")).problems), key.constData());
    for (const QByteArray& key : jobKeys())
        QVERIFY2(!unknownKey(parseJob(key + " = x\n", jobPath).problems), key.constData());
    // These two must be refused. They also show that the wording is still recognised; if it
    // changed, the loops above would pass for any key at all.
    QVERIFY(unknownKey(AppConfig::parse("production_logs = x\n", QStringLiteral("t")).problems));
    QVERIFY(unknownKey(parseJob("firmware_sha = x\n", jobPath).problems));
}

QTEST_GUILESS_MAIN(ManPagesTest)
#include "tst_manpages.moc"
