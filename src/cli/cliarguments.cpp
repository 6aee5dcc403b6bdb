#include "cliarguments.h"

#include "core/appconfig.h"
#include "core/version.h"

#include <array>

namespace bl4410 {

namespace {

enum class Positional { None, File, Payload, Log };
enum class Ports { None, One, Many };

struct CommandSpec {
    CliCommand command;
    const char* name;
    Ports ports;
    Positional positional;
    QStringList flags; // option names without a value
    bool guard;        // takes --guard
    const char* summary;
    const char* details;
};

struct FlagRow {
    const char* name;
    bool CliRequest::*member;
};

constexpr FlagRow FlagTable[] = {
    {"--all", &CliRequest::all},          {"--entry", &CliRequest::entry},
    {"--no-erase", &CliRequest::noErase}, {"--stop-on-error", &CliRequest::stopOnError},
    {"--force", &CliRequest::force},      {"--json", &CliRequest::json},
    {"--probe", &CliRequest::probe},      {"--csv", &CliRequest::csv},
};

const std::array<CommandSpec, 9>& commandTable()
{
    static const std::array<CommandSpec, 9> table{{
        {CliCommand::Ports,
         "ports",
         Ports::None,
         Positional::None,
         {"--all", "--probe", "--json"},
         false,
         "list COM1 to COM199 as the port scan sees them",
         "  --all        also list mapped devices that exist but do not open, with the reason\n"
         "  --probe      ask what answers on each port that opens: an application (its identity),\n"
         "               a bootloader waiting, or nothing; the board's state is left as it is\n"
         "  --json       with --probe: one JSON object per port\n"},
        {CliCommand::Ping,
         "ping",
         Ports::One,
         Positional::None,
         {},
         true,
         "send the application's firmware identification query ($0000)",
         ""},
        {CliCommand::ResetCause,
         "reset-cause",
         Ports::One,
         Positional::None,
         {},
         true,
         "ask the application for the cause of its last reset ($0006)",
         ""},
        {CliCommand::Reset,
         "reset",
         Ports::One,
         Positional::None,
         {},
         true,
         "reset the application ($0007); no answer is expected",
         ""},
        {CliCommand::Entry,
         "entry",
         Ports::One,
         Positional::None,
         {},
         true,
         "bring the board from its application into the bootloader (\"Bb\" expected)",
         ""},
        {CliCommand::Send,
         "send",
         Ports::One,
         Positional::Payload,
         {},
         true,
         "send one frame \"$\" + PAYLOAD + CR and show the answer",
         ""},
        {CliCommand::Check,
         "check",
         Ports::None,
         Positional::File,
         {},
         false,
         "check a hex file's records before it goes to a board",
         "Exit status 0 only for a clean file, 4 otherwise.\n"},
        {CliCommand::Write,
         "write",
         Ports::Many,
         Positional::File,
         {"--entry", "--no-erase", "--stop-on-error", "--force", "--json"},
         true,
         "program one or more boards with a hex file",
         "  --port P          repeat for a gang: every port runs at once on its own\n"
         "  --entry           start with the bootloader entry exchange (board in its application)\n"
         "  --no-erase        do not erase the application ROM first\n"
         "  --stop-on-error   end a port's transfer at its first rejected line\n"
         "  --force           program a file that fails the check\n"
         "  --json            one JSON object per port instead of the summary line\n"
         "  --log PATH        append a record of each port's run to PATH, in place of bl4410.conf's\n"
         "                    production_log; a log that cannot be opened stops the write (exit 4)\n"},
        {CliCommand::LogSummary,
         "log-summary",
         Ports::None,
         Positional::Log,
         {"--csv"},
         false,
         "sum up a production log per file and day",
         "  --csv        comma-separated values with a header line, for spreadsheets\n"
         "Malformed lines are counted and named by their line number.\n"},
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

QString positionalName(Positional positional)
{
    switch (positional) {
    case Positional::File:
        return QStringLiteral("FILE");
    case Positional::Payload:
        return QStringLiteral("PAYLOAD");
    case Positional::Log:
        return QStringLiteral("LOG");
    case Positional::None:
        break;
    }
    return {};
}

QString synopsis(const CommandSpec& spec)
{
    QStringList parts{QStringLiteral("bl4410-cli"), QLatin1String(spec.name)};
    if (spec.positional != Positional::None)
        parts << positionalName(spec.positional);
    if (spec.ports == Ports::One)
        parts << QStringLiteral("--port P");
    else if (spec.ports == Ports::Many)
        parts << QStringLiteral("--port P [--port P2 ...]");
    for (const QString& flag : spec.flags)
        parts << QStringLiteral("[%1]").arg(flag);
    if (spec.guard)
        parts << QStringLiteral("[--guard HEX4]");
    if (spec.command == CliCommand::Write)
        parts << QStringLiteral("[--log PATH]");
    return parts.join(QLatin1Char(' '));
}

QString commandHelp(const CommandSpec& spec)
{
    QString text = QStringLiteral("usage: %1\n%2.\n").arg(synopsis(spec), QLatin1String(spec.summary));
    if (spec.ports != Ports::None)
        text += QStringLiteral("P is COM<n> (the port map and bl4410.conf apply) or a device path.\n");
    text += QLatin1String(spec.details);
    if (spec.guard)
        text += QStringLiteral("  --guard HEX4 the entry guard, in place of bl4410.conf's entry_guard\n");
    return text;
}

CliParse usageError(const QString& message, const CommandSpec* spec)
{
    return {std::nullopt, {}, message + QLatin1Char('\n') + (spec ? commandHelp(*spec) : cliUsage())};
}

} // namespace

QString cliUsage()
{
    QString text = QStringLiteral("usage: bl4410-cli COMMAND [options]   (bl4410-cli COMMAND --help for details)\n"
                                  "Commands:\n");
    for (const CommandSpec& spec : commandTable())
        text += QStringLiteral("  %1%2\n").arg(QLatin1String(spec.name), -13).arg(QLatin1String(spec.summary));
    text += QStringLiteral("Options:\n"
                           "  -h, --help   show this text\n"
                           "  --version    show the program's version\n");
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
    if (args.isEmpty())
        return usageError(QStringLiteral("no command given"), nullptr);
    const QString& first = args.first();
    if (first == QLatin1String("--help") || first == QLatin1String("-h") || first == QLatin1String("help"))
        return {std::nullopt, cliUsage(), {}};
    if (first == QLatin1String("--version"))
        return {std::nullopt, VersionText(QStringLiteral("bl4410-cli")), {}};
    const CommandSpec* spec = findCommand(first);
    if (!spec)
        return usageError(QStringLiteral("unknown command '%1'").arg(first), nullptr);

    CliRequest request;
    request.command = spec->command;
    QStringList positionals;
    bool optionsEnded = false;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        if (optionsEnded || !arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-")) {
            positionals << arg;
            continue;
        }
        if (arg == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h"))
            return {std::nullopt, commandHelp(*spec), {}};

        QString name = arg;
        std::optional<QString> value;
        if (const qsizetype eq = arg.indexOf(QLatin1Char('=')); eq > 0) {
            name = arg.left(eq);
            value = arg.mid(eq + 1);
        }
        const bool takesValue = (name == QLatin1String("--port") && spec->ports != Ports::None) ||
                                (name == QLatin1String("--guard") && spec->guard) ||
                                (name == QLatin1String("--log") && spec->command == CliCommand::Write);
        if (!takesValue) {
            if (!spec->flags.contains(name))
                return usageError(QStringLiteral("'%1' is not an option of %2").arg(name, QLatin1String(spec->name)),
                                  spec);
            if (value)
                return usageError(QStringLiteral("%1 takes no value").arg(name), spec);
            for (const FlagRow& row : FlagTable) {
                if (name == QLatin1String(row.name))
                    request.*row.member = true;
            }
            continue;
        }
        if (!value) {
            if (i + 1 >= args.size())
                return usageError(QStringLiteral("%1 needs a value").arg(name), spec);
            value = args.at(++i);
        }
        if (value->isEmpty())
            return usageError(QStringLiteral("%1 needs a value").arg(name), spec);
        if (name == QLatin1String("--port")) {
            if (request.ports.contains(*value))
                return usageError(QStringLiteral("port %1 is named twice").arg(*value), spec);
            if (spec->ports == Ports::One && !request.ports.isEmpty())
                return usageError(QStringLiteral("%1 takes one port").arg(QLatin1String(spec->name)), spec);
            request.ports << *value;
        } else if (name == QLatin1String("--log")) {
            request.log = *value;
        } else {
            const QByteArray guard = value->toLatin1();
            if (!AppConfig::isValidGuard(guard))
                return usageError(QStringLiteral("--guard must be four hexadecimal digits, not '%1'").arg(*value),
                                  spec);
            request.guard = guard.toUpper();
        }
    }

    if (request.json && request.command == CliCommand::Ports && !request.probe)
        return usageError(QStringLiteral("--json goes with --probe"), spec);
    if (spec->ports != Ports::None && request.ports.isEmpty())
        return usageError(QStringLiteral("%1 needs --port").arg(QLatin1String(spec->name)), spec);
    if (spec->positional == Positional::None && !positionals.isEmpty())
        return usageError(QStringLiteral("unexpected argument '%1'").arg(positionals.first()), spec);
    if (spec->positional != Positional::None) {
        if (positionals.isEmpty())
            return usageError(
                QStringLiteral("%1 needs %2").arg(QLatin1String(spec->name), positionalName(spec->positional)), spec);
        if (positionals.size() > 1)
            return usageError(QStringLiteral("unexpected argument '%1'").arg(positionals.at(1)), spec);
        request.argument = positionals.first();
    }
    return {request, {}, {}};
}

} // namespace bl4410
