/*
 * Keeps the program's commands and options as constant rows and makes the help and usage texts
 * from them. A command's row names its options by their text; optionRow() turns such a name into
 * the shared row with the value's name, the wording and the request field. commandHelp() and
 * synopsis() walk a command's options in their listed order, so reordering them reorders what the
 * user reads. findCommand() and commandName() search the same command rows, by name and by enum
 * value. A new option needs a row in OptionTable before a command can list it.
 */
#include "cli/commandtable.h"

#include "core/commandline.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <iterator>

namespace bl4410 {

namespace {

// The columns are name, value, description, request field, short name and job key, the last two
// null when left out. A row with a value name has no request field here, since that field is a
// bool and could not hold the value; label-required has neither and goes to the job key label. A
// line break inside a description starts a new help line, which commandHelp() indents, so a
// description must not end with one. A null description, as for port and json, leaves the wording
// to the command.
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
    {"again", nullptr, "program a board whose label already passed for the job again; it keeps its label's number",
     &CliRequest::again},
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
    {"station", "NAME",
     "the station this call runs as, in place of bl4410.conf's station (default:\n"
     "the host name): its records, its lease of serial numbers and its journals",
     nullptr},
    {"label-pattern", "REGEX", "a label must match it whole", nullptr, nullptr, "label_pattern"},
    {"label-required", nullptr, "no run without a label", nullptr, nullptr, "label"},
};

// Builds the left column of the help: output gives "-o, --output FILE", csv gives "--csv".
// commandHelp() uses it both to measure the column and to print it, so the widths agree.
QString optionWithValue(const OptionRow& row)
{
    QString text = row.shortName != nullptr ? QStringLiteral("-") + QLatin1String(row.shortName) +
                                                  QStringLiteral(", --") + QLatin1String(row.name)
                                            : QStringLiteral("--") + QLatin1String(row.name);
    if (row.valueName != nullptr)
        text += QLatin1Char(' ') + QLatin1String(row.valueName);
    return text;
}

// Builds the usage line as a list of parts joined by single spaces. ping gives "bl4410-cli ping
// --port P [--guard HEX4] [--config FILE]", and report begins "bl4410-cli report [LOG...] [-o
// FILE]".
QString synopsis(const CommandSpec& spec)
{
    QStringList parts{CliProgramName, QLatin1String(spec.name)};
    // Without this test the empty name of None would still be joined and leave two spaces in the
    // line.
    if (spec.positional != Positional::None)
        parts << positionalName(spec.positional);
    for (const CommandOption& option : spec.options) {
        const OptionRow& row = optionRow(option.name);
        // Tested first because port stands without brackets, unlike the other options. An option
        // with a short name is shown by that name alone, and that form prints the value name
        // untested, so such a row needs one.
        if (qstrcmp(row.name, "port") == 0)
            parts << (spec.gang ? QStringLiteral("--port P [--port P2 ...]") : QStringLiteral("--port P"));
        else if (row.shortName != nullptr)
            parts << QStringLiteral("[-%1 %2]").arg(QLatin1String(row.shortName), QLatin1String(row.valueName));
        else
            parts << QStringLiteral("[%1]").arg(optionWithValue(row));
    }
    return parts.join(QLatin1Char(' '));
}

} // namespace

// Searches from the top, so of two rows with one name the first would win. The reference points
// into a constant array and stays valid for the whole run.
const OptionRow& optionRow(const char* name)
{
    // qstrcmp compares the characters; == on two const char pointers would compare addresses, and
    // equal literals need not share one.
    const auto row = std::find_if(std::begin(OptionTable), std::end(OptionTable),
                                  [name](const OptionRow& r) { return qstrcmp(r.name, name) == 0; });
    // The end of the table is no row to return. The assertion stops a debug build when a command
    // lists a name that OptionTable does not have; with assertions off nothing checks it, so the
    // names in both tables have to agree.
    Q_ASSERT(row != std::end(OptionTable));
    return *row;
}

// The table is built at the first call, and the language makes other threads wait until it is
// done. It stays unchanged until the program ends, so the span and the row pointers from
// findCommand() may be kept.
std::span<const CommandSpec> commandTable()
{
    // The size must follow the rows: a fourteenth does not compile, while fewer than 13 leave
    // empty rows with a null name at the end. A summary has no full stop, because commandHelp()
    // adds one and cliUsage() prints none. Notes bring their own line breaks, the last one
    // included, because nothing is added after them.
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
          {"again"},
          {"station"}},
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
         "production jobs: job new FIRMWARE -o FILE, job show|serials|recover|release FILE",
         "job new writes a job for FIRMWARE with its SHA-256; job show checks a job and says\n"
         "what it will do; job serials lists the numbers its store holds; job recover rebuilds\n"
         "its serial journal from the production logs when it was lost, cut back or damaged;\n"
         "job release gives back to the line database the numbers this station's lease holds\n"
         "and has not handed out (a lease outlives each write; it also goes back when a window\n"
         "closes the job, or after the job's serial_lease_idle unused). --station names the\n"
         "station for show, serials, recover and release; a job file names none.\n"},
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

// The match is exact and case-sensitive: "write" is found, "Write" gives null, so the result has
// to be tested before use.
const CommandSpec* findCommand(const QString& name)
{
    for (const CommandSpec& spec : commandTable()) {
        if (name == QLatin1String(spec.name))
            return &spec;
    }
    return nullptr;
}

// Goes by the option list and not by the command's name: ping and write take a port, while ports
// does not, its options being all, probe, json and config.
bool takesPort(const CommandSpec& spec)
{
    return std::any_of(spec.options.begin(), spec.options.end(),
                       [](const CommandOption& option) { return qstrcmp(option.name, "port") == 0; });
}

// Gives the text that stands for the arguments in the usage line. Square brackets mark what may be
// left out, and a command word comes in one string with its operand, as in "init|status URL",
// because synopsis() adds a single part.
QString positionalName(Positional positional)
{
    // There is no default label, so a compiler that checks switches over enums can name a value
    // added later and not handled here.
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

QString commandHelp(const CommandSpec& spec)
{
    // Both values go in with one arg call, which does not look for place markers in the text it
    // has just inserted.
    QString text = QStringLiteral("usage: %1\n%2.\n").arg(synopsis(spec), QLatin1String(spec.summary));
    // For ping and the other single-port commands this is where P is explained, since their port
    // option has no description and gets no line in the list below.
    if (takesPort(spec))
        text += QStringLiteral("P is COM<n> (the port map and bl4410.conf apply), a device path, or a network port\n"
                               "rfc2217://HOST:PORT or tcp://HOST:PORT.\n");
    // One column for the descriptions of a command, at least as wide as the shortest commands'.
    qsizetype column = 13;
    // Two spaces are kept after the longest option. For job that is "--serial-overwrite yes|no"
    // with 25 characters, so the column is 27; for log-summary "--job NAME" needs only 12 and the
    // 13 stands.
    for (const CommandOption& option : spec.options)
        column = std::max(column, optionWithValue(optionRow(option.name)).size() + 2);
    for (const CommandOption& option : spec.options) {
        const OptionRow& row = optionRow(option.name);
        // The command's own wording wins: --job under write tells of programming as the job says,
        // under report it has the table's text about records.
        const char* description = option.description != nullptr ? option.description : row.description;
        if (description == nullptr)
            continue;
        const QStringList lines = QString::fromLatin1(description).split(QLatin1Char('\n'));
        // The negative width pads on the right, which aligns the text to the left. Only the
        // one-value form of arg takes a width, hence two calls.
        text += QStringLiteral("  %1%2\n").arg(optionWithValue(row), -int(column)).arg(lines.first());
        // Further lines start under the first one's description: the column plus the two leading
        // spaces, 29 for job.
        for (qsizetype i = 1; i < lines.size(); ++i)
            text += QString(column + 2, QLatin1Char(' ')) + lines.at(i) + QLatin1Char('\n');
    }
    return text + QLatin1String(spec.notes);
}

QString cliUsage()
{
    QString text = QStringLiteral("usage: bl4410-cli COMMAND [options]   (bl4410-cli COMMAND --help for details)\n"
                                  "Commands:\n");
    // The longest names, reset-cause and log-summary, have 11 characters and so keep two spaces
    // before the summary. A longer name would not be cut, but from 13 characters on it would touch
    // its summary.
    for (const CommandSpec& spec : commandTable())
        text += QStringLiteral("  %1%2\n").arg(QLatin1String(spec.name), -13).arg(QLatin1String(spec.summary));
    text += QStringLiteral("Options:\n");
    // The loop goes over pointers, so the two options are not copied into the list.
    for (const QCommandLineOption* option : {&helpOption(), &versionOption()}) {
        QStringList names;
        // A name of one letter takes one dash, a longer one two, as they are typed.
        for (const QString& name : option->names())
            names << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
        text += QStringLiteral("  %1%2\n").arg(names.join(QStringLiteral(", ")), -13).arg(option->description());
    }
    // These numbers are plain text, not taken from ExitStatus, whose values exitCode() hands out
    // as they are. When a value changes, this text has to follow, and so do the notes of check and
    // report.
    text += QStringLiteral("Exit status: 0 success, 1 the board reported errors or refused, 2 usage, 3 port failure,\n"
                           "4 file unreadable, empty, too long or faulty, or a log that cannot be written,\n"
                           "5 no answer in time; with several ports the highest of them. 130: interrupted\n"
                           "(Ctrl-C or SIGTERM).\n");
    return text;
}

// The way back from findCommand(): from the enum value to the name as typed, or an empty string
// when no row has that value.
QString commandName(CliCommand command)
{
    for (const CommandSpec& spec : commandTable()) {
        if (spec.command == command)
            return QLatin1String(spec.name);
    }
    return {};
}

} // namespace bl4410
