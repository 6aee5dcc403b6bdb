#include "cliarguments.h"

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

const QString ProgramName = QStringLiteral("bl4410-cli");

enum class Positional { None, File, Payload, Log, Logs, JobFile, LineUrl };

// Every option of every command: its value's name (a switch has none), what it does wherever a
// command does not say more, and the request field a switch turns on.
struct OptionRow {
    const char* name;
    const char* valueName;
    const char* description;
    bool CliRequest::*flag;
    const char* shortName = nullptr; // a one-letter name besides the long one
    const char* jobKey = nullptr;    // job new: the job file's key the value goes to
};

constexpr OptionRow OptionTable[] = {
    {"port", "P", nullptr, nullptr},
    {"guard", "HEX4", "the entry guard, in place of bl4410.conf's entry_guard", nullptr},
    {"log", "PATH",
     "append a record of each port's run to PATH, in place of bl4410.conf's\n"
     "production_log; a log that cannot be opened stops the write (exit 4)",
     nullptr},
    {"no-log", nullptr,
     "keep no record of the runs; without it (or --log) a bl4410.conf that is\n"
     "there but cannot be read stops the write (exit 4)",
     &CliRequest::noLog},
    {"config", "FILE", "read FILE in place of the bl4410.conf the program would look for", nullptr},
    {"all", nullptr, "also list mapped devices that exist but do not open, with the reason", &CliRequest::all},
    {"probe", nullptr,
     "ask what answers on each port that opens: an application (its identity),\n"
     "a bootloader waiting, or nothing; the board's state is left as it is",
     &CliRequest::probe},
    {"json", nullptr, nullptr, &CliRequest::json},
    {"entry", nullptr, "start with the bootloader entry exchange (board in its application)", &CliRequest::entry},
    {"no-erase", nullptr, "do not erase the application ROM first", &CliRequest::noErase},
    {"stop-on-error", nullptr, "end a port's transfer at its first rejected line", &CliRequest::stopOnError},
    {"force", nullptr, "program a file that fails the check", &CliRequest::force},
    {"csv", nullptr, "comma-separated values with a header line, for spreadsheets", &CliRequest::csv},
    {"job", "NAME",
     "only the records of the job NAME; a job file (NAME.bl4410job) also gives\n"
     "its serial numbers' range, for the numbers burnt and left",
     nullptr},
    {"since", "T", "runs from T on: 2026-12-17, 2026-12-17T08:00 (the station's time) or with Z / +01:00", nullptr},
    {"until", "T", "runs before T; a date alone takes in that whole day", nullptr},
    {"output", "FILE", "write the page to FILE", nullptr, "o"},
    {"serve", "[ADDR:]PORT",
     "serve the page live at http://ADDR:PORT/ (127.0.0.1 unless ADDR is given), read-only,\n"
     "reloading itself every few seconds; its figures as JSON at /figures.json",
     nullptr},
    {"store", "URL",
     "also the records the stations sent to the line database postgresql://HOST[:PORT]/DB\n"
     "(a record both there and in a LOG counts once)",
     nullptr},
    {"label", "TEXT", "the board's label (as a scanner reads it); it goes in the record", nullptr},
    {"again", nullptr, "program a board whose label already passed for the job", &CliRequest::again},
    {"send", nullptr, "deliver what waits first; exit status 1 when records still wait", &CliRequest::send},
    {"serial-address", "HEX", "where each board's number goes", nullptr, nullptr, "serial_address"},
    {"serial-format", "FORMAT", "le, be (binary), ascii (decimal digits) or bcd", nullptr, nullptr, "serial_format"},
    {"serial-size", "N", "the number's bytes: le/be 1-8, ascii 1-32, bcd 1-16", nullptr, nullptr, "serial_size"},
    {"serial-first", "N", "the first number", nullptr, nullptr, "serial_first"},
    {"serial-last", "N", "the last number", nullptr, nullptr, "serial_last"},
    {"serial-step", "N", "from one number to the next (default 1)", nullptr, nullptr, "serial_step"},
    {"serial-failed", "POLICY",
     "burn (default): a failed board's number is never used again; reuse: it is,\n"
     "when the board never got a line carrying it",
     nullptr, nullptr, "serial_failed"},
    {"serial-overwrite", "yes|no", "the number may replace bytes of the image", nullptr, nullptr, "serial_overwrite"},
    {"station", "NAME", "the station the records name (default: the host name)", nullptr, nullptr, "station"},
    {"label-pattern", "REGEX", "a label must match it whole", nullptr, nullptr, "label_pattern"},
    {"label-required", nullptr, "no run without a label", nullptr, nullptr, "label"},
};

const OptionRow& optionRow(const char* name)
{
    const auto row = std::find_if(std::begin(OptionTable), std::end(OptionTable),
                                  [name](const OptionRow& r) { return qstrcmp(r.name, name) == 0; });
    Q_ASSERT(row != std::end(OptionTable));
    return *row;
}

// An option as one command takes it; a description here replaces the table's, and an option
// with neither is named in the synopsis only.
struct CommandOption {
    const char* name;
    const char* description = nullptr;
};

struct CommandSpec {
    CliCommand command;
    const char* name;
    Positional positional;
    std::vector<CommandOption> options; // in the order the synopsis and the help list them
    bool gang;                          // --port may be given for several ports
    const char* summary;
    const char* notes;
};

const std::array<CommandSpec, 13>& commandTable()
{
    static const std::array<CommandSpec, 13> table{{
        {CliCommand::Ports,
         "ports",
         Positional::None,
         {{"all"}, {"probe"}, {"json", "with --probe: one JSON object per port"}, {"config"}},
         false,
         "list COM1 to COM199 as the port scan sees them",
         ""},
        {CliCommand::Ping,
         "ping",
         Positional::None,
         {{"port"}, {"guard"}, {"config"}},
         false,
         "send the application's firmware identification query ($0000)",
         ""},
        {CliCommand::ResetCause,
         "reset-cause",
         Positional::None,
         {{"port"}, {"guard"}, {"config"}},
         false,
         "ask the application for the cause of its last reset ($0006)",
         ""},
        {CliCommand::Reset,
         "reset",
         Positional::None,
         {{"port"}, {"guard"}, {"config"}},
         false,
         "reset the application ($0007); no answer is expected",
         ""},
        {CliCommand::Entry,
         "entry",
         Positional::None,
         {{"port"}, {"guard"}, {"config"}},
         false,
         "bring the board from its application into the bootloader (\"Bb\" expected)",
         ""},
        {CliCommand::Send,
         "send",
         Positional::Payload,
         {{"port"}, {"guard"}, {"config"}},
         false,
         "send one frame \"$\" + PAYLOAD + CR and show the answer",
         ""},
        {CliCommand::Check,
         "check",
         Positional::File,
         {},
         false,
         "check a hex file's records before it goes to a board",
         "Exit status 0 only for a clean file, 4 otherwise.\n"},
        {CliCommand::Write,
         "write",
         Positional::File,
         {{"port", "repeat for a gang: every port runs at once on its own"},
          {"entry"},
          {"no-erase"},
          {"stop-on-error"},
          {"force"},
          {"json", "one JSON object per port instead of the summary line"},
          {"guard"},
          {"log"},
          {"no-log"},
          {"config"},
          {"job", "program as the production job FILE says (then no FILE argument is needed)"},
          {"label"},
          {"again"}},
         true,
         "program one or more boards with a hex file",
         "With --job, --entry, --no-erase and a FILE that contradict the job are refused.\n"},
        {CliCommand::LogSummary,
         "log-summary",
         Positional::Log,
         {{"csv"}, {"job", "also count the numbers the job FILE has left"}},
         false,
         "sum up a production log per file and day, and per job",
         "Malformed lines are counted and named by their line number.\n"},
        {CliCommand::Job,
         "job",
         Positional::JobFile,
         {{"output"},
          {"serial-address"},
          {"serial-format"},
          {"serial-size"},
          {"serial-first"},
          {"serial-last"},
          {"serial-step"},
          {"serial-failed"},
          {"serial-overwrite"},
          {"station"},
          {"label-pattern"},
          {"label-required"}},
         false,
         "production jobs: job new FIRMWARE -o FILE, job show FILE, job serials FILE, job recover FILE",
         "job new writes a job for FIRMWARE with its SHA-256; job show checks a job and says\n"
         "what it will do; job serials lists the numbers its store holds; job recover rebuilds\n"
         "its serial journal from the production logs when it was lost, cut back or damaged.\n"},
        {CliCommand::Report,
         "report",
         Positional::Logs,
         {{"output"}, {"serve"}, {"job"}, {"since"}, {"until"}, {"store"}},
         false,
         "a yield report page from production logs or the line database, saved or served live",
         "The page is one HTML file with its charts inline; it loads nothing from anywhere.\n"
         "Per job (or firmware file): runs by verdict, first-pass and final yield, runs and\n"
         "yield per hour, yield per station and per port or slot, failure reasons, serial\n"
         "numbers, program times, and every line of a log that is not a record.\n"
         "Exit status 4 when a log cannot be read (the page names it); 3 when the line\n"
         "database of --store cannot be read (unreachable, missing, tables missing or of\n"
         "another version).\n"},
        {CliCommand::Line,
         "line",
         Positional::LineUrl,
         {},
         false,
         "the line database: line init URL, line status URL",
         "URL is postgresql://HOST[:PORT]/DB, without a password (the PostgreSQL password\n"
         "file or service file holds it). line init makes the tables or upgrades older ones\n"
         "in place; line status shows the jobs, their numbers per station, the records per\n"
         "station and each station's last contact.\n"},
        {CliCommand::Outbox,
         "outbox",
         Positional::None,
         {{"config"}, {"job", "also the destinations of the job FILE, and its production log"}, {"send"}},
         false,
         "the records waiting for the factory's systems (record_folder, record_command, ...)",
         "Each destination of bl4410.conf (and of the job) with the records of the production\n"
         "log that wait for it, its last delivery and its last error.\n"},
    }};
    return table;
}

const CommandSpec* findCommand(const QString& name)
{
    for (const CommandSpec& spec : commandTable()) {
        if (name == QLatin1String(spec.name))
            return &spec;
    }
    return nullptr;
}

bool takesPort(const CommandSpec& spec)
{
    return std::any_of(spec.options.begin(), spec.options.end(),
                       [](const CommandOption& option) { return qstrcmp(option.name, "port") == 0; });
}

QString positionalName(Positional positional)
{
    switch (positional) {
    case Positional::File:
        return QStringLiteral("FILE");
    case Positional::Payload:
        return QStringLiteral("PAYLOAD");
    case Positional::Log:
        return QStringLiteral("LOG");
    case Positional::JobFile:
        return QStringLiteral("new|show|serials FILE");
    case Positional::Logs:
        return QStringLiteral("[LOG...]");
    case Positional::LineUrl:
        return QStringLiteral("init|status URL");
    case Positional::None:
        break;
    }
    return {};
}

QString optionWithValue(const OptionRow& row)
{
    QString text = row.shortName != nullptr ? QStringLiteral("-") + QLatin1String(row.shortName) +
                                                  QStringLiteral(", --") + QLatin1String(row.name)
                                            : QStringLiteral("--") + QLatin1String(row.name);
    if (row.valueName != nullptr)
        text += QLatin1Char(' ') + QLatin1String(row.valueName);
    return text;
}

QString synopsis(const CommandSpec& spec)
{
    QStringList parts{ProgramName, QLatin1String(spec.name)};
    if (spec.positional != Positional::None)
        parts << positionalName(spec.positional);
    for (const CommandOption& option : spec.options) {
        const OptionRow& row = optionRow(option.name);
        if (qstrcmp(row.name, "port") == 0)
            parts << (spec.gang ? QStringLiteral("--port P [--port P2 ...]") : QStringLiteral("--port P"));
        else if (row.shortName != nullptr)
            parts << QStringLiteral("[-%1 %2]").arg(QLatin1String(row.shortName), QLatin1String(row.valueName));
        else
            parts << QStringLiteral("[%1]").arg(optionWithValue(row));
    }
    return parts.join(QLatin1Char(' '));
}

QString commandHelp(const CommandSpec& spec)
{
    QString text = QStringLiteral("usage: %1\n%2.\n").arg(synopsis(spec), QLatin1String(spec.summary));
    if (takesPort(spec))
        text += QStringLiteral("P is COM<n> (the port map and bl4410.conf apply), a device path, or a network port\n"
                               "rfc2217://HOST:PORT or tcp://HOST:PORT.\n");
    // One column for the descriptions of a command, at least as wide as the shortest commands'.
    qsizetype column = 13;
    for (const CommandOption& option : spec.options)
        column = std::max(column, optionWithValue(optionRow(option.name)).size() + 2);
    for (const CommandOption& option : spec.options) {
        const OptionRow& row = optionRow(option.name);
        const char* description = option.description != nullptr ? option.description : row.description;
        if (description == nullptr)
            continue;
        const QStringList lines = QString::fromLatin1(description).split(QLatin1Char('\n'));
        text += QStringLiteral("  %1%2\n").arg(optionWithValue(row), -int(column)).arg(lines.first());
        for (qsizetype i = 1; i < lines.size(); ++i)
            text += QString(column + 2, QLatin1Char(' ')) + lines.at(i) + QLatin1Char('\n');
    }
    return text + QLatin1String(spec.notes);
}

// "[ADDR:]PORT": a literal address (an IPv6 one in brackets) and a port; 127.0.0.1 without one.
std::optional<QString> parseServe(const QString& value, CliRequest& request)
{
    const qsizetype colon = value.lastIndexOf(QLatin1Char(':'));
    QString address = colon < 0 ? QStringLiteral("127.0.0.1") : value.left(colon);
    if (address.startsWith(QLatin1Char('[')) && address.endsWith(QLatin1Char(']')))
        address = address.mid(1, address.size() - 2);
    bool ok = false;
    const uint port = value.mid(colon + 1).toUInt(&ok);
    if (!ok || port > 65535)
        return QStringLiteral("the port must be a number from 0 to 65535");
    if (QHostAddress(address).isNull())
        return QStringLiteral("'%1' is not an IP address").arg(address);
    request.serveAddress = address;
    request.servePort = quint16(port);
    return std::nullopt;
}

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
        const bool writtenLong = std::any_of(args.begin(), args.end(), [&](const QString& arg) {
            return arg == longForm || arg.startsWith(longForm + QLatin1Char('='));
        });
        return QStringLiteral("'%1%2' is not an option of %3")
            .arg(writtenLong ? QStringLiteral("--") : QStringLiteral("-"), name, owner);
    }
    const QStringList found = parser.optionNames();
    for (const QString& name : valueOptions) {
        if (found.count(name) > parser.values(name).size())
            return QStringLiteral("--%1 needs a value").arg(name);
    }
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
    QStringList valueOptions;
    for (const CommandOption& option : spec.options) {
        const OptionRow& row = optionRow(option.name);
        QStringList names{QLatin1String(row.name)};
        if (row.shortName != nullptr)
            names.prepend(QLatin1String(row.shortName));
        QCommandLineOption qtOption(names);
        if (row.valueName != nullptr) {
            qtOption.setValueName(QLatin1String(row.valueName));
            valueOptions << QLatin1String(row.name);
        }
        parser.addOption(qtOption);
    }
    const bool parsed = parser.parse(QStringList{ProgramName} + args);
    // Help wins over every other fault, so "COMMAND --help" works however the rest is written.
    if (parser.isSet(helpOption()))
        return {std::nullopt, commandHelp(spec), {}};
    if (!parsed)
        return usageError(refusal(parser, args, command, valueOptions), &spec);

    CliRequest request;
    request.command = spec.command;
    for (const CommandOption& option : spec.options) {
        const OptionRow& row = optionRow(option.name);
        const QString name = QLatin1String(row.name);
        if (row.flag != nullptr) {
            request.*row.flag = parser.isSet(name);
            continue;
        }
        if (row.jobKey != nullptr && row.valueName == nullptr) {
            if (parser.isSet(name))
                request.jobKeys.append({QByteArray(row.jobKey), QByteArray("required")});
            continue;
        }
        for (const QString& value : parser.values(name)) {
            if (value.isEmpty())
                return usageError(QStringLiteral("--%1 needs a value").arg(name), &spec);
            if (name == QLatin1String("port")) {
                if (request.ports.contains(value))
                    return usageError(QStringLiteral("port %1 is named twice").arg(value), &spec);
                if (!spec.gang && !request.ports.isEmpty())
                    return usageError(QStringLiteral("%1 takes one port").arg(command), &spec);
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
                request.guard = guard.toUpper();
            } else if (name == QLatin1String("log")) {
                request.log = value;
            } else if (name == QLatin1String("config")) {
                request.config = value;
            } else if (name == QLatin1String("job")) {
                request.job = value;
            } else if (name == QLatin1String("since") || name == QLatin1String("until")) {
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
                const StoreUrlParse url = parseStoreUrl(value);
                if (!url.url)
                    return usageError(QStringLiteral("--store: %1").arg(url.problem), &spec);
                request.store = value;
            }
        }
    }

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
        const qsizetype action = actions.indexOf(positionals.value(0));
        if (action < 0)
            return usageError(QStringLiteral("job needs new, show, serials or recover"), &spec);
        if (positionals.size() != 2)
            return usageError(QStringLiteral("job %1 needs one FILE").arg(positionals.first()), &spec);
        request.jobAction = JobAction(action);
        request.argument = positionals.at(1);
        if (request.jobAction == JobAction::New && request.output.isEmpty())
            return usageError(QStringLiteral("job new needs -o FILE"), &spec);
        if (request.jobAction != JobAction::New && (!request.output.isEmpty() || !request.jobKeys.isEmpty()))
            return usageError(QStringLiteral("job %1 takes no options").arg(positionals.first()), &spec);
        return {request, {}, {}};
    }
    if (spec.positional == Positional::LineUrl) {
        static const QStringList actions{QStringLiteral("init"), QStringLiteral("status")};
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
        if (request.output.isEmpty() == !request.serveAddress)
            return usageError(QStringLiteral("%1 needs -o FILE or --serve [ADDR:]PORT, one of them").arg(command),
                              &spec);
        if (request.since && request.until && *request.until <= *request.since)
            return usageError(QStringLiteral("--until must come after --since"), &spec);
        request.logs = positionals;
        return {request, {}, {}};
    }
    if (spec.positional == Positional::None && !positionals.isEmpty())
        return usageError(QStringLiteral("unexpected argument '%1'").arg(positionals.first()), &spec);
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

QString cliUsage()
{
    QString text = QStringLiteral("usage: bl4410-cli COMMAND [options]   (bl4410-cli COMMAND --help for details)\n"
                                  "Commands:\n");
    for (const CommandSpec& spec : commandTable())
        text += QStringLiteral("  %1%2\n").arg(QLatin1String(spec.name), -13).arg(QLatin1String(spec.summary));
    text += QStringLiteral("Options:\n");
    for (const QCommandLineOption* option : {&helpOption(), &versionOption()}) {
        QStringList names;
        for (const QString& name : option->names())
            names << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
        text += QStringLiteral("  %1%2\n").arg(names.join(QStringLiteral(", ")), -13).arg(option->description());
    }
    text += QStringLiteral("Exit status: 0 success, 1 the board reported errors or refused, 2 usage, 3 port failure,\n"
                           "4 file unreadable, empty, too long or faulty, or a log that cannot be written,\n"
                           "5 no answer in time; with several ports the highest of them. 130: interrupted\n"
                           "(Ctrl-C or SIGTERM).\n");
    return text;
}

QString commandName(CliCommand command)
{
    for (const CommandSpec& spec : commandTable()) {
        if (spec.command == command)
            return QLatin1String(spec.name);
    }
    return {};
}

CliParse parseCommandLine(const QStringList& args)
{
    // The program's own options come before the command; everything after the command is the
    // command's, read by a parser that knows only that command's options.
    QCommandLineParser parser;
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    parser.addOption(helpOption());
    parser.addOption(versionOption());
    const bool parsed = parser.parse(QStringList{ProgramName} + args);
    const QStringList positionals = parser.positionalArguments();
    if (parser.isSet(helpOption()) || positionals.value(0) == QLatin1String("help"))
        return {std::nullopt, cliUsage(), {}};
    if (!parsed)
        return usageError(refusal(parser, args, ProgramName, {}), nullptr);
    if (parser.isSet(versionOption()))
        return {std::nullopt, VersionText(ProgramName), {}};
    if (positionals.isEmpty())
        return usageError(QStringLiteral("no command given"), nullptr);
    const CommandSpec* spec = findCommand(positionals.first());
    if (!spec)
        return usageError(QStringLiteral("unknown command '%1'").arg(positionals.first()), nullptr);
    return parseCommand(*spec, positionals.mid(1));
}

} // namespace bl4410
