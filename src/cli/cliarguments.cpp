/*
 * Turns the argument list into a checked request, a help text or a usage error. Parsing runs in
 * two stages: parseCommandLine reads the program's own options up to the command name, then
 * parseCommand builds a second parser from that command's option table. Values are checked one by
 * one as they are copied into the request, then options against each other, then the positional
 * arguments by the kind the command takes. The first fault ends the parse, so a request is
 * returned only when every check has passed.
 */
#include "cliarguments.h"

#include "cli/commandtable.h"

#include "core/storeurl.h"

#include "core/appconfig.h"
#include "core/commandline.h"
#include "core/networkaddress.h"
#include "core/version.h"
#include "report/reporttime.h"

#include <QHostAddress>

#include <QCommandLineParser>

#include <algorithm>
#include <array>
#include <vector>

namespace bl4410 {

namespace {

// "[ADDR:]PORT": a literal address (an IPv6 one in brackets) and a port; 127.0.0.1 without one.
std::optional<QString> parseServe(const QString& value, CliRequest& request)
{
    // The last colon separates the port, so the colons of a bracketed IPv6 address stay in the
    // address: "[::1]:8080" gives "[::1]" and "8080".
    const qsizetype colon = value.lastIndexOf(QLatin1Char(':'));
    QString address = colon < 0 ? QStringLiteral("127.0.0.1") : value.left(colon);
    if (address.startsWith(QLatin1Char('[')) && address.endsWith(QLatin1Char(']')))
        address = address.mid(1, address.size() - 2);
    bool ok = false;
    // Without a colon the index is -1 and mid(0) takes the whole value as the port. An empty,
    // negative or non-numeric port leaves ok false.
    const uint port = value.mid(colon + 1).toUInt(&ok);
    if (!ok || port > 65535)
        return QStringLiteral("the port must be a number from 0 to 65535");
    if (QHostAddress(address).isNull())
        return QStringLiteral("'%1' is not an IP address").arg(address);
    // Written only after both parts passed, so a refused value leaves the request as it was. Port
    // 0 is accepted.
    request.serveAddress = address;
    request.servePort = quint16(port);
    return std::nullopt;
}

// The result carries neither request nor help, which is how runCli recognises a usage error. With
// a spec the command's help follows the message, without one the program's usage.
CliParse usageError(const QString& message, const CommandSpec* spec)
{
    return {std::nullopt, {}, message + QLatin1Char('\n') + (spec ? commandHelp(*spec) : cliUsage())};
}

// Why the parser refused the arguments, said the way this program says it. Qt's parser reads
// on past a fault, so the first unknown option, a value missing from the last argument or a
// switch given a value are told apart by what it recorded.
QString refusal(const QCommandLineParser& parser, const QStringList& args, const QString& owner,
                const QStringList& valueOptions)
{
    if (!parser.unknownOptionNames().isEmpty()) {
        const QString& name = parser.unknownOptionNames().constFirst();
        // Named as it was written: "--x" stays "--x", a letter of a "-xyz" bundle is "-x".
        const QString longForm = QStringLiteral("--") + name;
        // The parser records names without their dashes, so the raw arguments are searched for the
        // long spelling, with or without "=value".
        const bool writtenLong = std::any_of(args.begin(), args.end(), [&](const QString& arg) {
            return arg == longForm || arg.startsWith(longForm + QLatin1Char('='));
        });
        return QStringLiteral("'%1%2' is not an option of %3")
            .arg(writtenLong ? QStringLiteral("--") : QStringLiteral("-"), name, owner);
    }
    // An option is recorded each time it is found, even when its value is missing. "--port COM1
    // --port" leaves two names but one value, and that difference gives the fault away.
    const QStringList found = parser.optionNames();
    for (const QString& name : valueOptions) {
        if (found.count(name) > parser.values(name).size())
            return QStringLiteral("--%1 needs a value").arg(name);
    }
    // Looks for a switch written with a value. In "--json=1" the "=" is at index 6, so mid(2, 4)
    // gives "json", which was found and is not a value option. The search stops at "--", after
    // which nothing is an option.
    for (const QString& arg : args) {
        if (arg == QLatin1String("--"))
            break;
        const qsizetype eq = arg.indexOf(QLatin1Char('='));
        if (arg.startsWith(QLatin1String("--")) && eq > 2 && found.contains(arg.mid(2, eq - 2)) &&
            !valueOptions.contains(arg.mid(2, eq - 2)))
            return QStringLiteral("%1 takes no value").arg(arg.left(eq));
    }
    return parser.errorText();
}

CliParse parseCommand(const CommandSpec& spec, const QStringList& args)
{
    const QString command = QLatin1String(spec.name);
    QCommandLineParser parser;
    parser.addOption(helpOption());
    // Long names of the options that take a value, collected for refusal(), which needs them to
    // tell a missing value from an unwanted one.
    QStringList valueOptions;
    for (const CommandOption& option : spec.options) {
        const OptionRow& row = optionRow(option.name);
        QStringList names{QLatin1String(row.name)};
        // The short name becomes an alias of the same option, so the lookups below use the long
        // name whichever spelling was typed.
        if (row.shortName != nullptr)
            names.prepend(QLatin1String(row.shortName));
        QCommandLineOption qtOption(names);
        if (row.valueName != nullptr) {
            qtOption.setValueName(QLatin1String(row.valueName));
            valueOptions << QLatin1String(row.name);
        }
        parser.addOption(qtOption);
    }
    // parse() skips its first element as the program name, so one is put in front; without it the
    // first real argument would be lost. Unlike process(), it returns on a fault instead of ending
    // the program.
    const bool parsed = parser.parse(QStringList{CliProgramName} + args);
    // Help wins over every other fault, so "COMMAND --help" works however the rest is written.
    if (parser.isSet(helpOption()))
        return {std::nullopt, commandHelp(spec), {}};
    if (!parsed)
        return usageError(refusal(parser, args, command, valueOptions), &spec);

    CliRequest request;
    request.command = spec.command;
    // Walks the command's option table, not the arguments, so job keys are collected in table
    // order; only the values of one repeated option keep their order from the command line.
    for (const CommandOption& option : spec.options) {
        const OptionRow& row = optionRow(option.name);
        const QString name = QLatin1String(row.name);
        // A switch with a request field: the row holds a pointer to the bool member, so such an
        // option needs no branch of its own below.
        if (row.flag != nullptr) {
            request.*row.flag = parser.isSet(name);
            continue;
        }
        // A job key without a value name is a switch too; when given, it is stored with the value
        // "required".
        if (row.jobKey != nullptr && row.valueName == nullptr) {
            if (parser.isSet(name))
                request.jobKeys.append({QByteArray(row.jobKey), QByteArray("required")});
            continue;
        }
        // An option that was not given has no values here and its field keeps its default. When
        // one is repeated, ports and job keys add up, while a plain field such as log keeps the
        // last value.
        for (const QString& value : parser.values(name)) {
            // "--log=" parses as a given but empty value. It is refused here because the checks
            // further down read an empty string as "not given".
            if (value.isEmpty())
                return usageError(QStringLiteral("--%1 needs a value").arg(name), &spec);
            if (name == QLatin1String("port")) {
                // Compares the text as typed, so two spellings of one port are not seen as the
                // same here.
                if (request.ports.contains(value))
                    return usageError(QStringLiteral("port %1 is named twice").arg(value), &spec);
                if (!spec.gang && !request.ports.isEmpty())
                    return usageError(QStringLiteral("%1 takes one port").arg(command), &spec);
                // The address is parsed only to report a malformed one early; the request keeps
                // the text as given.
                if (looksLikeNetworkUrl(value)) {
                    const NetworkAddressParse parsed = parseNetworkAddress(value);
                    if (!parsed.address)
                        return usageError(
                            QStringLiteral("--port %1 is not a network port: %2").arg(value, parsed.problem), &spec);
                }
                request.ports << value;
            } else if (name == QLatin1String("guard")) {
                const QByteArray guard = value.toLatin1();
                if (!AppConfig::isValidGuard(guard))
                    return usageError(QStringLiteral("--guard must be four hexadecimal digits, not '%1'").arg(value),
                                      &spec);
                // Stored in upper case whatever was typed: "ab1f" becomes "AB1F".
                request.guard = guard.toUpper();
            } else if (name == QLatin1String("log")) {
                request.log = value;
            } else if (name == QLatin1String("config")) {
                request.config = value;
            } else if (name == QLatin1String("job")) {
                request.job = value;
            } else if (name == QLatin1String("since") || name == QLatin1String("until")) {
                // Both bounds are read in the system time zone; this flag tells the parser which
                // one it is reading and then picks the field to set.
                const bool until = name == QLatin1String("until");
                const std::optional<qint64> time = parseReportTime(value, QTimeZone::systemTimeZone(), until);
                if (!time)
                    return usageError(QStringLiteral("--%1 '%2' is not a date or time like 2026-12-17 or "
                                                     "2026-12-17T08:00")
                                          .arg(name, value),
                                      &spec);
                (until ? request.until : request.since) = time;
            } else if (name == QLatin1String("output")) {
                request.output = value;
            } else if (name == QLatin1String("label")) {
                request.label = value;
            } else if (row.jobKey != nullptr) {
                request.jobKeys.append({QByteArray(row.jobKey), value.toUtf8()});
            } else if (name == QLatin1String("serve")) {
                if (const std::optional<QString> problem = parseServe(value, request))
                    return usageError(QStringLiteral("--serve '%1': %2").arg(value, *problem), &spec);
            } else if (name == QLatin1String("store")) {
                // Parsed for the check only; the request carries the URL as text.
                const StoreUrlParse url = parseStoreUrl(value);
                if (!url.url)
                    return usageError(QStringLiteral("--store: %1").arg(url.problem), &spec);
                request.store = value;
            }
        }
    }

    // Checks between options wait until the loop is done, since the order in which options are
    // read must not matter.
    if (request.noLog && !request.log.isEmpty())
        return usageError(QStringLiteral("--log and --no-log exclude each other"), &spec);
    if (request.json && request.command == CliCommand::Ports && !request.probe)
        return usageError(QStringLiteral("--json goes with --probe"), &spec);
    if (takesPort(spec) && request.ports.isEmpty())
        return usageError(QStringLiteral("%1 needs --port").arg(command), &spec);
    const QStringList positionals = parser.positionalArguments();
    if (spec.positional == Positional::JobFile) {
        static const QStringList actions{QStringLiteral("new"), QStringLiteral("show"), QStringLiteral("serials"),
                                         QStringLiteral("recover")};
        // The index is cast to JobAction below, so the list must follow the order of the enum:
        // "serials" is index 2, JobAction::Serials. With no positional, value(0) is an empty
        // string, which is not found and gets the same message.
        const qsizetype action = actions.indexOf(positionals.value(0));
        if (action < 0)
            return usageError(QStringLiteral("job needs new, show, serials or recover"), &spec);
        if (positionals.size() != 2)
            return usageError(QStringLiteral("job %1 needs one FILE").arg(positionals.first()), &spec);
        request.jobAction = JobAction(action);
        request.argument = positionals.at(1);
        if (request.jobAction == JobAction::New && request.output.isEmpty())
            return usageError(QStringLiteral("job new needs -o FILE"), &spec);
        // Only `new` writes a file from keys, so the other actions refuse an output and job keys
        // instead of ignoring them.
        if (request.jobAction != JobAction::New && (!request.output.isEmpty() || !request.jobKeys.isEmpty()))
            return usageError(QStringLiteral("job %1 takes no options").arg(positionals.first()), &spec);
        return {request, {}, {}};
    }
    if (spec.positional == Positional::LineUrl) {
        static const QStringList actions{QStringLiteral("init"), QStringLiteral("status")};
        // As with the job actions, the list order must match LineAction, because the index is
        // cast.
        const qsizetype action = actions.indexOf(positionals.value(0));
        if (action < 0 || positionals.size() != 2)
            return usageError(QStringLiteral("line needs init URL or status URL"), &spec);
        request.lineAction = LineAction(action);
        request.argument = positionals.at(1);
        const StoreUrlParse url = parseStoreUrl(request.argument);
        if (!url.url)
            return usageError(url.problem, &spec);
        return {request, {}, {}};
    }
    // A label belongs to a single board, so it cannot be shared by several ports written at once.
    if (request.command == CliCommand::Write && !request.label.isEmpty() && request.ports.size() > 1)
        return usageError(QStringLiteral("--label names one board: give one --port"), &spec);
    if (request.command == CliCommand::Write && request.again && request.job.isEmpty())
        return usageError(QStringLiteral("--again goes with --job"), &spec);
    // A job names its firmware: FILE may be left out (a FILE given must be the job's own).
    if (request.command == CliCommand::Write && !request.job.isEmpty() && positionals.isEmpty())
        return {request, {}, {}};
    if (spec.positional == Positional::Logs) {
        if (positionals.isEmpty() && request.store.isEmpty())
            return usageError(QStringLiteral("%1 needs LOG or --store URL").arg(command), &spec);
        // Exactly one of the two must be given. The sides are equal when both are missing (true ==
        // true) and when both are present (false == false), and each case is an error.
        if (request.output.isEmpty() == !request.serveAddress)
            return usageError(QStringLiteral("%1 needs -o FILE or --serve [ADDR:]PORT, one of them").arg(command),
                              &spec);
        // Equal times are refused as well: the end is exclusive, so the range would be empty.
        if (request.since && request.until && *request.until <= *request.since)
            return usageError(QStringLiteral("--until must come after --since"), &spec);
        request.logs = positionals;
        return {request, {}, {}};
    }
    if (spec.positional == Positional::None && !positionals.isEmpty())
        return usageError(QStringLiteral("unexpected argument '%1'").arg(positionals.first()), &spec);
    // The remaining kinds take exactly one argument. A write with --job comes here only when a
    // FILE was given too.
    if (spec.positional != Positional::None) {
        if (positionals.isEmpty())
            return usageError(QStringLiteral("%1 needs %2").arg(command, positionalName(spec.positional)), &spec);
        if (positionals.size() > 1)
            return usageError(QStringLiteral("unexpected argument '%1'").arg(positionals.at(1)), &spec);
        request.argument = positionals.first();
    }
    return {request, {}, {}};
}

} // namespace

CliParse parseCommandLine(const QStringList& args)
{
    // The program's own options come before the command; everything after the command is the
    // command's, read by a parser that knows only that command's options.
    QCommandLineParser parser;
    // Stops option parsing at the first positional, so in "check --json FILE" the "--json" is left
    // for the command's parser and is not refused here as unknown.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    parser.addOption(helpOption());
    parser.addOption(versionOption());
    const bool parsed = parser.parse(QStringList{CliProgramName} + args);
    const QStringList positionals = parser.positionalArguments();
    // Tested before the parse result, so help is shown even beside an unknown option.
    if (parser.isSet(helpOption()) || positionals.value(0) == QLatin1String("help"))
        return {std::nullopt, cliUsage(), {}};
    if (!parsed)
        return usageError(refusal(parser, args, CliProgramName, {}), nullptr);
    if (parser.isSet(versionOption()))
        return {std::nullopt, VersionText(CliProgramName), {}};
    if (positionals.isEmpty())
        return usageError(QStringLiteral("no command given"), nullptr);
    const CommandSpec* spec = findCommand(positionals.first());
    if (!spec)
        return usageError(QStringLiteral("unknown command '%1'").arg(positionals.first()), nullptr);
    // The command name is dropped; everything after it goes to the command's own parser.
    return parseCommand(*spec, positionals.mid(1));
}

} // namespace bl4410
