/*
 * Turns the command line into SimOptions and builds the help text, both from one table of options.
 * Each table row carries its name, help words and a setter that checks the value, stores it and
 * returns a complaint or an empty string. parseSimOptions() lets Qt split the arguments, then runs
 * the setters of the options that were given and stops at the first complaint. simUsage() walks
 * the same rows, so a new row shows up in parsing, option list and synopsis together.
 */
#include "simoptions.h"

#include "core/commandline.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QRegularExpression>

#include <functional>
#include <limits>
#include <vector>

namespace bl4410 {

namespace {

// Reads a whole number within an inclusive range, in decimal or, after 0x, in hexadecimal:
// "0x200000" gives 2097152. Base 10 is fixed otherwise, so "010" is ten and not octal eight. Empty
// text, trailing letters and values too large for long long clear ok and yield nullopt, as does a
// bare "0x".
std::optional<long long> number(const QString& text, long long minimum, long long maximum)
{
    bool ok = false;
    const long long value = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? text.mid(2).toLongLong(&ok, 16)
                                                                                      : text.toLongLong(&ok, 10);
    if (!ok || value < minimum || value > maximum)
        return std::nullopt;
    return value;
}

// Texts the board sends back must not break the framing of its own answers.
bool fitsInAnswer(const QString& text)
{
    for (const QChar c : text) {
        // Keeps to printable ASCII, which also means the toLatin1() calls in the setters lose
        // nothing. Empty text passes.
        if (c.unicode() < 0x20 || c.unicode() > 0x7E || c == QLatin1Char('!') || c == QLatin1Char('$'))
            return false;
    }
    return true;
}

// Stores the value even when it complains; that does no harm, because parseSimOptions() drops the
// options after a complaint.
QString setPath(QString& path, const QString& value)
{
    path = value;
    return value.isEmpty() ? QStringLiteral("must not be empty") : QString();
}

using Setter = std::function<QString(SimOptions&, const QString&)>; // returns the complaint, or empty

// One row of the table. The texts are plain literals, turned into QString where they are used.
struct BoardOption {
    const char* name;
    const char* valueName; // nullptr: a switch, which takes no value
    const char* description;
    Setter set;
    // Only decides whether the synopsis puts brackets around the option; the check that --link was
    // given is written out in parseSimOptions().
    bool required = false;
};

// The board's options, in the order the help lists them.
const std::vector<BoardOption>& boardOptions()
{
    // Being constexpr, it can be read inside the lambdas below without a capture.
    constexpr long long IntMax = std::numeric_limits<int>::max();
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const std::vector<BoardOption> table{
        {"link", "PATH", "make PATH a symbolic link to the board's device (required)",
         [](SimOptions& o, const QString& v) { return setPath(o.linkPath, v); }, true},
        {"guard", "HEX4", "the entry guard the application expects behind 00FF (default A5C3)",
         [](SimOptions& o, const QString& v) {
             if (!QRegularExpression("^[0-9A-Fa-f]{4}$").match(v).hasMatch())
                 return QString("must be four hexadecimal digits");
             // Kept as typed, so lower-case digits stay lower case.
             o.board.entryGuard = v.toLatin1();
             return QString();
         }},
        {"start", "app|boot", "start in the application or in the bootloader (default boot)",
         [](SimOptions& o, const QString& v) {
             if (v == "app")
                 o.board.startMode = BoardMode::Application;
             else if (v == "boot")
                 o.board.startMode = BoardMode::Bootloader;
             else
                 return QString("must be app or boot");
             return QString();
         }},
        {"id", "TEXT", "the application's firmware identification (default BL4410-SIM)",
         [](SimOptions& o, const QString& v) {
             if (!fitsInAnswer(v))
                 return QString("must be printable text without '!' or '$'");
             o.board.identification = v.toLatin1();
             return QString();
         }},
        {"cause", "NN", "the application's reset cause, two characters (default 01)",
         [](SimOptions& o, const QString& v) {
             // Both tests are needed: the length alone would let a framing character such as '!'
             // through.
             if (v.size() != 2 || !fitsInAnswer(v))
                 return QString("must be two characters, such as 01");
             o.board.resetCause = v.toLatin1();
             return QString();
         }},
        {"image", "FILE",
         "write what was programmed to FILE as Intel HEX, after answering the end-of-file record and on exit",
         [](SimOptions& o, const QString& v) { return setPath(o.imagePath, v); }},
        {"image-delay-ms", "N", "write each image N milliseconds after its answer, as a busy disk would (0 to 600000)",
         [](SimOptions& o, const QString& v) {
             const auto n = number(v, 0, 600000);
             // On bad input a zero is stored as a filler and the complaint below rejects the
             // command line; the other numeric setters work the same way.
             o.imageDelay = std::chrono::milliseconds(n.value_or(0));
             return n ? QString() : QString("must be a number of milliseconds from 0 to 600000");
         }},
        {"log", "FILE", "append every frame received to FILE, one a line",
         [](SimOptions& o, const QString& v) { return setPath(o.logPath, v); }},
        {"latency-ms", "N", "delay every answer by N milliseconds (0 to 600000)",
         [](SimOptions& o, const QString& v) {
             const auto n = number(v, 0, 600000);
             o.latency = std::chrono::milliseconds(n.value_or(0));
             return n ? QString() : QString("must be a number of milliseconds from 0 to 600000");
         }},
        {"baud", "N", "pace both directions as a line at N baud would",
         [](SimOptions& o, const QString& v) {
             // Zero is refused because SimOptions uses it for an unpaced line. At the upper limit
             // a 10-bit character still takes 100 ns, so the simulator's byte time does not round
             // down to zero, and the value fits an int.
             const auto n = number(v, 1, 100000000);
             o.baud = static_cast<int>(n.value_or(0));
             return n ? QString() : QString("must be a positive number");
         }},
        {"silent-after", "N", "stop answering after N frames",
         [](SimOptions& o, const QString& v) {
             // Zero is allowed here: the simulator falls silent once its frame count exceeds N, so
             // 0 leaves even the first frame unanswered.
             const auto n = number(v, 0, IntMax);
             o.silentAfter = n ? std::optional<int>(static_cast<int>(*n)) : std::nullopt;
             return n ? QString() : QString("must be a number of frames");
         }},
        {"disconnect-after", "N", "vanish like an unplugged adapter after N frames",
         [](SimOptions& o, const QString& v) {
             // Starts at 1, because the disconnect is planned while a frame is being taken, so the
             // first frame is the earliest moment for it.
             const auto n = number(v, 1, IntMax);
             o.disconnectAfter = n ? std::optional<int>(static_cast<int>(*n)) : std::nullopt;
             return n ? QString() : QString("must be a positive number of frames");
         }},
        {"bad-every", "N", "answer Bs (checksum mismatch) to every Nth data record",
         [](SimOptions& o, const QString& v) {
             const auto n = number(v, 1, IntMax);
             o.board.badEvery = static_cast<int>(n.value_or(0));
             return n ? QString() : QString("must be a positive number");
         }},
        {"split", nullptr, "send every answer in two pieces",
         [](SimOptions& o, const QString&) {
             o.split = true;
             return QString();
         }},
        {"garbage-every", "N", "put line noise before every Nth answer",
         [](SimOptions& o, const QString& v) {
             // Starts at 1, since a stored 0 means no noise at all.
             const auto n = number(v, 1, IntMax);
             o.garbageEvery = static_cast<int>(n.value_or(0));
             return n ? QString() : QString("must be a positive number");
         }},
        {"high-rom", "ADDR", "data at ADDR and above is answered Bh and not programmed (default 0x200000)",
         [](SimOptions& o, const QString& v) {
             // The upper limit is the largest 32-bit value, so the cast below cannot cut off
             // digits.
             const auto n = number(v, 0, 0xFFFFFFFFLL);
             o.board.highRomBoundary = static_cast<std::uint32_t>(n.value_or(0));
             return n ? QString() : QString("must be an address such as 0x200000");
         }},
    };
    return table;
}

// Longest synopsis line in characters, the indent included.
constexpr qsizetype SynopsisWidth = 100;

void addOptions(QCommandLineParser& parser)
{
    for (const BoardOption& row : boardOptions()) {
        QCommandLineOption option(QString::fromLatin1(row.name), QString::fromLatin1(row.description));
        // Without a value name Qt treats the option as a switch and takes no value for it.
        if (row.valueName != nullptr)
            option.setValueName(QString::fromLatin1(row.valueName));
        parser.addOption(option);
    }
    parser.addOption(helpOption());
    parser.addOption(versionOption());
}

} // namespace

// Returns either options or an error. Parse errors come first, then help and version, then stray
// arguments, the setters and the missing link.
SimOptionsResult parseSimOptions(const QStringList& args)
{
    QCommandLineParser parser;
    addOptions(parser);
    // parse() skips the first list element as the program name, so one is put in front. Unlike
    // process(), it reports errors to the caller instead of ending the program.
    if (!parser.parse(QStringList{QStringLiteral("bl4410-sim")} + args))
        return {std::nullopt, parser.errorText()};
    SimOptions options;
    // Answered before any value is checked, so --help works without --link and beside a bad value.
    // The caller must look at help and version first, as linkPath is still empty then.
    if (parser.isSet(helpOption())) {
        options.help = true;
        return {options, {}};
    }
    if (parser.isSet(versionOption())) {
        options.version = true;
        return {options, {}};
    }
    if (!parser.positionalArguments().isEmpty())
        return {std::nullopt, QString("unexpected argument %1").arg(parser.positionalArguments().constFirst())};
    // Runs in table order, not command-line order, so with several bad values the earliest row is
    // the one reported.
    for (const BoardOption& row : boardOptions()) {
        const QString name = QString::fromLatin1(row.name);
        if (!parser.isSet(name))
            continue;
        // For an option given more than once, value() returns the last one.
        const QString complaint = row.set(options, row.valueName != nullptr ? parser.value(name) : QString());
        if (!complaint.isEmpty())
            return {std::nullopt, QString("--%1 %2").arg(name, complaint)};
    }
    // Reached with an empty path only when --link was left out; an empty value has already been
    // refused by setPath().
    if (options.linkPath.isEmpty())
        return {std::nullopt, QString("--link PATH is required")};
    return {options, {}};
}

QString simUsage()
{
    QCommandLineParser parser;
    addOptions(parser);
    parser.setApplicationDescription(
        QStringLiteral("A simulated bl4410 board on a new pseudo-terminal whose device is linked at PATH.\n"
                       "Prints the device path once ready; runs until SIGINT or SIGTERM, then removes the link."));
    // The parser's own first line names no option; the synopsis does, wrapped under its first.
    QString help = parser.helpText();
    // Drops everything through the first newline; if there were none, indexOf() would give -1 and
    // nothing would be removed.
    help.remove(0, help.indexOf(QLatin1Char('\n')) + 1);
    const QString lead = QStringLiteral("usage: bl4410-sim");
    QString synopsis = lead;
    // Index in synopsis where the current line begins, so that size() minus it is that line's
    // length.
    qsizetype lineStart = 0;
    for (const BoardOption& row : boardOptions()) {
        QString item = QStringLiteral("--") + QLatin1String(row.name);
        if (row.valueName != nullptr)
            item += QLatin1Char(' ') + QLatin1String(row.valueName);
        if (!row.required)
            item = QLatin1Char('[') + item + QLatin1Char(']');
        // The 1 is the space before the item. The first line reaches 88 characters after [--cause
        // NN]; [--image FILE] would add 15 and make 103, so it starts the next line.
        if (synopsis.size() - lineStart + 1 + item.size() > SynopsisWidth) {
            synopsis += QLatin1Char('\n');
            lineStart = synopsis.size();
            // Indents by the width of the lead, which lines up continuation items under the first
            // option.
            synopsis += QString(lead.size(), QLatin1Char(' '));
        }
        synopsis += QLatin1Char(' ') + item;
    }
    return synopsis + QLatin1Char('\n') + help +
           QStringLiteral(
               "\nExit status: 0 stopped, 1 the board could not start (its device, link or log), 2 usage.\n");
}

} // namespace bl4410
