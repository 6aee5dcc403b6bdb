/*
 * Checks how parseCommandLine reads the arguments of bl4410-cli, called directly with string lists
 * that leave out the program's name. The answer takes one of three forms: a request to carry out,
 * an error text or a help text. A table of rows feeds the check of each form, and the checks for
 * errors and help also make sure that the other two forms stay empty. The last test starts from
 * the text of cliUsage() instead and asks for the help of each command listed there.
 */
#include "cli/cliarguments.h"

#include <QTest>

using namespace bl4410;

class CliArgumentsTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs the private slots as tests. A slot named like a test with _data added is no
    // test itself: it runs first and fills the table, and the test then runs once for each row.
    void accepted_data();
    void accepted();
    void refused_data();
    void refused();
    void helpPerCommand_data();
    void helpPerCommand();
    void everyListedCommandHasItsHelp();
};

void CliArgumentsTest::accepted_data()
{
    QTest::addColumn<QStringList>("args");
    // The enum travels as an int, so the column needs no metatype for CliCommand; accepted() casts
    // the parsed command the same way before comparing.
    QTest::addColumn<int>("command");
    QTest::addColumn<QStringList>("ports");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("flags"); // the set flags, in a fixed order, and the log
    // An empty value stands for no guard, because accepted() turns a missing guard into an empty
    // array before it compares.
    QTest::addColumn<QByteArray>("guard");

    // Rows go through this helper so that the values are streamed in the order of the addColumn
    // calls above, with the types of the columns. A new column needs a change in both places and
    // in accepted().
    const auto row = [](const char* name, QStringList args, CliCommand command, QStringList ports, QString argument,
                        QString flags, QByteArray guard = {}) {
        QTest::newRow(name) << args << int(command) << ports << argument << flags << guard;
    };
    row("ports", {"ports"}, CliCommand::Ports, {}, {}, {});
    row("ports --all", {"ports", "--all"}, CliCommand::Ports, {}, {}, "all");
    row("ports --probe --json", {"ports", "--json", "--probe"}, CliCommand::Ports, {}, {}, "json probe");
    row("ping", {"ping", "--port", "COM5"}, CliCommand::Ping, {"COM5"}, {}, {});
    row("ping with --port=", {"ping", "--port=/dev/pts/3"}, CliCommand::Ping, {"/dev/pts/3"}, {}, {});
    // The guard stays text and is not turned into bytes: a5c3 comes back as the four characters
    // A5C3. Leading zeros therefore survive, as 00ff does further down.
    row("guard is upper-cased", {"entry", "--guard", "a5c3", "--port", "COM1"}, CliCommand::Entry, {"COM1"}, {}, {},
        "A5C3");
    row("send payload before the port", {"send", "Z0000", "--port", "COM2"}, CliCommand::Send, {"COM2"}, "Z0000", {});
    // After -- nothing is read as an option any more, so a payload may begin with a dash. A lone
    // dash, in the next row, counts as an argument even without it.
    row("send payload that looks like an option after --", {"send", "--port", "COM2", "--", "-x"}, CliCommand::Send,
        {"COM2"}, "-x", {});
    row("send payload '-'", {"send", "-", "--port", "COM2"}, CliCommand::Send, {"COM2"}, "-", {});
    row("check", {"check", "a.hex"}, CliCommand::Check, {}, "a.hex", {});
    row("log-summary --csv", {"log-summary", "--csv", "runs.jsonl"}, CliCommand::LogSummary, {}, "runs.jsonl", "csv");
    row("write with a log and a guard", {"write", "a.hex", "--log=/tmp/runs.jsonl", "--port", "COM1", "--guard=00ff"},
        CliCommand::Write, {"COM1"}, "a.hex", "log=/tmp/runs.jsonl", "00FF");
    row("ports with a configuration of its own", {"ports", "--config", "/srv/line7.conf"}, CliCommand::Ports, {}, {},
        "config=/srv/line7.conf");
    // The word send here is the flag of outbox, not the command Send; the relative path of the
    // configuration is expected back just as it was typed.
    row("outbox --send", {"outbox", "--send", "--config", "line7.conf"}, CliCommand::Outbox, {}, {},
        "send config=line7.conf");
    row("write with --config=", {"write", "a.hex", "--port", "COM1", "--config=line7.conf"}, CliCommand::Write,
        {"COM1"}, "a.hex", "config=line7.conf");
    // Repeated --port values add up in the order given, and the file may stand between options.
    // The flags text follows the table in accepted(), so json comes last although --json was typed
    // first.
    row("write, options in any order",
        {"write", "--json", "--port", "COM1", "a.hex", "--force", "--port", "COM2", "--no-erase", "--entry",
         "--stop-on-error"},
        CliCommand::Write, {"COM1", "COM2"}, "a.hex", "entry noErase stopOnError force json");
}

void CliArgumentsTest::accepted()
{
    QFETCH(QStringList, args);
    QFETCH(int, command);
    QFETCH(QStringList, ports);
    QFETCH(QString, argument);
    QFETCH(QString, flags);
    QFETCH(QByteArray, guard);

    const CliParse parsed = parseCommandLine(args);
    // The request must be there before it is dereferenced below; when it is not, the test ends
    // here and prints the parser's own error.
    QVERIFY2(parsed.request, qPrintable(parsed.error));
    const CliRequest& r = *parsed.request;
    QCOMPARE(int(r.command), command);
    QCOMPARE(r.ports, ports);
    QCOMPARE(r.argument, argument);
    QStringList set;
    // The order of this table is the fixed order of the flag names in the rows. All set flags are
    // joined into one text, so a flag that was set without being asked for fails the comparison
    // just like a missing one.
    const std::pair<bool, const char*> named[] = {
        {r.all, "all"},     {r.entry, "entry"}, {r.noErase, "noErase"}, {r.stopOnError, "stopOnError"},
        {r.force, "force"}, {r.json, "json"},   {r.probe, "probe"},     {r.csv, "csv"},
        {r.send, "send"}};
    for (const auto& [on, name] : named) {
        if (on)
            set << QString::fromLatin1(name);
    }
    // The log comes after the flags and before the configuration, for example
    // "log=/tmp/runs.jsonl"; a row that uses several of them must keep that order.
    if (!r.log.isEmpty())
        set << QStringLiteral("log=") + r.log;
    if (!r.config.isEmpty())
        set << QStringLiteral("config=") + r.config;
    QCOMPARE(set.join(QLatin1Char(' ')), flags);
    QCOMPARE(r.guard.value_or(QByteArray()), guard);
}

void CliArgumentsTest::refused_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");

    QTest::newRow("nothing") << QStringList{} << "no command given";
    QTest::newRow("unknown command") << QStringList{"flash"} << "unknown command 'flash'";
    QTest::newRow("outbox takes no argument") << QStringList{"outbox", "now"} << "unexpected argument 'now'";
    // The command has to come first. An option before it is judged against the program itself, so
    // the message names bl4410-cli and not ping, although ping does take --port.
    QTest::newRow("option before the command")
        << QStringList{"--port", "COM1", "ping"} << "'--port' is not an option of bl4410-cli";
    QTest::newRow("option of another command")
        << QStringList{"ping", "--port", "COM1", "--json"} << "'--json' is not an option of ping";
    QTest::newRow("one-letter long option")
        << QStringList{"ping", "--port", "COM1", "--x"} << "'--x' is not an option of ping";
    // A single dash introduces one-letter options, so -json is read letter by letter and the
    // message names only -j. The row above has two dashes, and there the whole word --x is named.
    QTest::newRow("single-dash word") << QStringList{"ports", "-json"} << "'-j' is not an option of ports";
    QTest::newRow("ports takes no port") << QStringList{"ports", "--port", "COM1"}
                                         << "'--port' is not an option of ports";
    QTest::newRow("ping without a port") << QStringList{"ping"} << "ping needs --port";
    QTest::newRow("ping with two ports") << QStringList{"ping", "--port", "COM1", "--port", "COM2"}
                                         << "ping takes one port";
    // Several ports are fine for write, but the same one may not come twice; ping in the row above
    // refuses a second port even if it differs.
    QTest::newRow("port named twice") << QStringList{"write", "a.hex", "--port", "COM1", "--port", "COM1"}
                                      << "port COM1 is named twice";
    QTest::newRow("port without value") << QStringList{"write", "a.hex", "--port"} << "--port needs a value";
    QTest::newRow("empty port") << QStringList{"write", "a.hex", "--port="} << "--port needs a value";
    QTest::newRow("log without value") << QStringList{"write", "a.hex", "--port", "COM1", "--log"}
                                       << "--log needs a value";
    QTest::newRow("log of another command")
        << QStringList{"ping", "--port", "COM1", "--log", "x"} << "'--log' is not an option of ping";
    QTest::newRow("config without value")
        << QStringList{"ping", "--port", "COM1", "--config"} << "--config needs a value";
    QTest::newRow("config of a command that reads none")
        << QStringList{"check", "a.hex", "--config", "x.conf"} << "'--config' is not an option of check";
    QTest::newRow("json without probe") << QStringList{"ports", "--json"} << "--json goes with --probe";
    // Four characters, but no hexadecimal digits; the next row has hexadecimal digits, but five of
    // them. Together they cover both halves of the rule.
    QTest::newRow("guard not hex") << QStringList{"entry", "--port", "COM1", "--guard", "XYZW"}
                                   << "--guard must be four hexadecimal digits, not 'XYZW'";
    QTest::newRow("guard too long") << QStringList{"entry", "--port", "COM1", "--guard=A5C3D"}
                                    << "--guard must be four hexadecimal digits, not 'A5C3D'";
    QTest::newRow("flag with a value") << QStringList{"write", "a.hex", "--port", "COM1", "--force=yes"}
                                       << "--force takes no value";
    QTest::newRow("write without file") << QStringList{"write", "--port", "COM1"} << "write needs FILE";
    QTest::newRow("check with two files") << QStringList{"check", "a.hex", "b.hex"} << "unexpected argument 'b.hex'";
    QTest::newRow("send without payload") << QStringList{"send", "--port", "COM1"} << "send needs PAYLOAD";
    QTest::newRow("ping with a stray argument")
        << QStringList{"ping", "--port", "COM1", "now"} << "unexpected argument 'now'";
}

void CliArgumentsTest::refused()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);

    const CliParse parsed = parseCommandLine(args);
    QVERIFY(!parsed.request);
    QVERIFY(parsed.help.isEmpty());
    // The newline after the message makes it the whole first line: an error that goes on after the
    // expected words fails. The usage text must follow somewhere behind it.
    QVERIFY2(parsed.error.startsWith(message + QLatin1Char('\n')), qPrintable(parsed.error));
    QVERIFY(parsed.error.contains(QLatin1String("usage: bl4410-cli")));
}

void CliArgumentsTest::helpPerCommand_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("expected");

    QTest::newRow("general") << QStringList{"--help"} << "usage: bl4410-cli COMMAND [options]";
    QTest::newRow("write") << QStringList{"write", "--help"}
                           << "usage: bl4410-cli write FILE --port P [--port P2 ...] [--entry] [--no-erase] "
                              "[--stop-on-error] [--force] [--json] [--guard HEX4]";
    // The same arguments without -h are refused in refused_data() with "ping needs --port". Asking
    // for help has to win over that check, and in the row for a fault also over an option ping
    // does not know.
    QTest::newRow("help wins over a missing port")
        << QStringList{"ping", "-h"} << "usage: bl4410-cli ping --port P [--guard HEX4]";
    QTest::newRow("ports") << QStringList{"ports", "--help"} << "usage: bl4410-cli ports [--all]";
    QTest::newRow("help wins over a fault")
        << QStringList{"ping", "--json", "--help"} << "usage: bl4410-cli ping --port P [--guard HEX4]";
    QTest::newRow("help as a command") << QStringList{"help"} << "usage: bl4410-cli COMMAND [options]";
}

void CliArgumentsTest::helpPerCommand()
{
    QFETCH(QStringList, args);
    QFETCH(QString, expected);

    const CliParse parsed = parseCommandLine(args);
    QVERIFY(!parsed.request);
    QVERIFY(parsed.error.isEmpty());
    // Only the beginning is compared, so a row may give a part of the usage line, as the one for
    // ports does.
    QVERIFY2(parsed.help.startsWith(expected), qPrintable(parsed.help));
}

// The top-level help's command list is what the manual page and the bash completion read.
void CliArgumentsTest::everyListedCommandHasItsHelp()
{
    const QStringList lines = cliUsage().split(QLatin1Char('\n'));
    QStringList listed;
    // A missing heading makes indexOf return -1, so i starts at 0 and the loop does not run; the
    // comparison at the end then fails on an empty list. Otherwise it reads on from the line after
    // the heading until a line is not indented.
    for (qsizetype i = lines.indexOf(QStringLiteral("Commands:")) + 1;
         i > 0 && i < lines.size() && lines.at(i).startsWith(QLatin1String("  ")); ++i) {
        // Two leading spaces give two empty fields, numbers 0 and 1, so field 2 is the command: "
        // ping ..." splits into "", "", "ping" and so on.
        const QString command = lines.at(i).section(QLatin1Char(' '), 2, 2);
        const CliParse parsed = parseCommandLine({command, QStringLiteral("--help")});
        QVERIFY2(parsed.help.startsWith(QStringLiteral("usage: bl4410-cli %1").arg(command)), qPrintable(command));
        listed << command;
    }
    // This pins the order as well as the names. A command added to the help must be added here
    // too.
    QCOMPARE(listed.join(QLatin1Char(' ')),
             QStringLiteral("ports ping reset-cause reset entry send check write log-summary job report line outbox"));
}

// Makes a main() with a QCoreApplication and no display. The moc file is included below because a
// class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(CliArgumentsTest)
#include "tst_cliarguments.moc"
