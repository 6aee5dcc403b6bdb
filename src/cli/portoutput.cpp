/*
 * Builds strings from finished results and prints nothing itself; the callers write them to a
 * stream. Between them, summaryLine, tallyLine and summaryJson take a port's outcome and verdict
 * from the shared outcomeText and verdictOf, so the text and the JSON of one run agree. An unset
 * optional drops its part of a text, while the JSON keeps the key and holds null.
 */
#include "portoutput.h"

#include "cli/exitstatus.h"
#include "cli/portjob.h"
#include "core/programfolders.h"
#include "programming/hexcheck.h"
#include "programming/runstatistics.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace bl4410 {

namespace {

QString portLabel(const PortResult& result)
{
    // A device equal to the port's name would only repeat it; a port A on /dev/ttyS0 reads "A
    // (/dev/ttyS0)".
    if (result.device.isEmpty() || result.device == result.port)
        return result.port;
    return QStringLiteral("%1 (%2)").arg(result.port, result.device);
}

QString portLine(const PortEntry& entry)
{
    // The name is padded to six characters, never cut: four characters get two extra spaces, more
    // than six shift the rest of the line.
    QString line = QStringLiteral("%1  %2").arg(entry.name, -6).arg(entry.devicePath);
    if (!entry.description.isEmpty())
        line += QStringLiteral("  %1").arg(entry.description);
    return line;
}

// Entries a summary shows below a port's line; --json has them all.
constexpr qsizetype SummaryEntries = 10;

} // namespace

QString portsReport(const PortResult& result, bool all)
{
    QString text;
    for (const PortEntry& entry : result.ports)
        text += portLine(entry) + QLatin1Char('\n');
    if (result.ports.isEmpty())
        text += QStringLiteral("no port opens\n");
    if (all) {
        // Both texts go in through one arg() call, so a "%2" inside a device's description is not
        // taken for a placeholder. Chained calls would replace it.
        for (const UnopenedPort& unopened : result.unopened)
            text +=
                QStringLiteral("%1  does not open: %2\n").arg(portLine(unopened.port), unopened.failure.description);
    }
    return text;
}

QString configurationLine(const QString& configPath)
{
    if (!configPath.isEmpty())
        return QStringLiteral("configuration  %1\n").arg(configPath);
    return QStringLiteral("configuration  none: no bl4410.conf beside the program, in %1 or in %2\n")
        .arg(userConfigFolder(), systemConfigFolder());
}

QString answerReport(const PortResult& result)
{
    QString text = QStringLiteral("sent      %1\n").arg(result.display.transmitted);
    // A reset is reported by its frame alone, whatever else the result holds.
    if (result.command == CliCommand::Reset)
        return text;
    if (!result.display.received.isEmpty())
        text += QStringLiteral("received  %1\n").arg(result.display.received);
    // Entry shows its code line even when no answer came; the other commands show it only once the
    // board answered.
    if (result.command == CliCommand::Entry || result.answered)
        text += QStringLiteral("code      %1  %2\n").arg(result.display.code, result.display.explanation);
    if (result.answered)
        text += QStringLiteral("answer    %1\n").arg(QString::fromLatin1(result.lastresponse));
    for (const QString& entry : result.errorList)
        text += QStringLiteral("error     %1\n").arg(entry);
    return text;
}

QString checkReport(const QString& path, const HexCheckResult& check)
{
    QString text = QStringLiteral("%1: %2 lines\n").arg(path).arg(check.lines);
    const auto kind = [&](const char* name, int count) {
        // Names fill 26 columns from the left and counts end at the sixth column after the space.
        // The longest name, "extended address records", has 24 characters; one above 26 would
        // break the alignment.
        text += QStringLiteral("  %1 %2\n").arg(QLatin1String(name), -26).arg(count, 6);
    };
    kind("data records", check.dataRecords);
    kind("extended address records", check.extendedAddressRecords);
    kind("start address records", check.startAddressRecords);
    kind("end-of-file records", check.endOfFileRecords);
    kind("comment lines", check.commentLines);
    if (check.clean()) {
        text += QStringLiteral("clean\n");
        return text;
    }
    text += QStringLiteral("faulty lines: %1\n").arg(check.faults.size());
    for (const HexLineFault& fault : check.faults) {
        // Line numbers start at 1, so a fault with 0 or less belongs to the file as a whole.
        if (fault.line > 0)
            text += QStringLiteral("  line %1: %2\n").arg(fault.line).arg(fault.reason);
        else
            text += QStringLiteral("  file: %1\n").arg(fault.reason);
    }
    return text;
}

QString summaryLine(const PortResult& result)
{
    QString line = QStringLiteral("%1: %2").arg(portLabel(result), outcomeText(result));
    if (result.entrySkipped)
        line += QStringLiteral(" (entry skipped: already in its bootloader)");
    if (result.serial)
        line += QStringLiteral("  serial %1 %2").arg(*result.serial, result.serialState.value_or(QString()));
    if (result.jobRefusal)
        line += QStringLiteral(": %1").arg(*result.jobRefusal);
    // Counters and time are left out when the run reached no end or the port failed, even if the
    // statistics hold figures.
    if (result.runEnd && !result.portFailure)
        line +=
            QStringLiteral("  %1  %2 s").arg(countersRowText(result.statistics), result.statistics.programTimeText());
    line += QLatin1Char('\n');

    // Below it, indented: the rejected lines by their number in the file, then the list's other
    // entries (timeouts, a failed exchange, lines never sent), oldest first.
    QStringList below;
    for (const RejectedLine& rejected : result.rejectedLines)
        below << QStringLiteral("line %1: %2").arg(rejected.line).arg(rejected.entry);
    // Walked from the back because the list holds its newest entry first.
    for (auto entry = result.errorList.crbegin(); entry != result.errorList.crend(); ++entry) {
        // Rejected lines are in the error list too, without their number. They are matched by
        // their whole text, so the wording of both copies must stay identical or the line shows
        // twice.
        const bool rejectedLine = std::any_of(result.rejectedLines.cbegin(), result.rejectedLines.cend(),
                                              [&](const RejectedLine& r) { return r.entry == *entry; });
        if (!rejectedLine)
            below << *entry;
    }
    // Entries pad to line up in the window's list; here one space between fields will do.
    static const QRegularExpression padding(QStringLiteral(" {3,}"));
    // With 13 entries, ten are printed and the line after them says "and 3 more". The entry is
    // copied first because replace() changes its string in place; runs of three or more spaces
    // shrink to two.
    for (qsizetype i = 0; i < std::min<qsizetype>(below.size(), SummaryEntries); ++i)
        line += QStringLiteral("    %1\n").arg(QString(below.at(i)).replace(padding, QStringLiteral("  ")));
    if (below.size() > SummaryEntries)
        line += QStringLiteral("    and %1 more (see --json)\n").arg(below.size() - SummaryEntries);
    return line;
}

QString tallyLine(const QList<PortResult>& results)
{
    RunTally tally;
    for (const PortResult& result : results)
        tally.add(verdictOf(result));
    return QStringLiteral("tally: %1 port(s): %2\n").arg(results.size()).arg(tally.text());
}

QByteArray summaryJson(const PortResult& result)
{
    QJsonObject object{
        {QStringLiteral("port"), result.port},
        {QStringLiteral("device"), result.device},
        {QStringLiteral("result"), outcomeText(result)},
        {QStringLiteral("verdict"), verdictText(verdictOf(result))},
        {QStringLiteral("unsentLines"), result.unsentLines},
        {QStringLiteral("entrySkipped"), result.entrySkipped ? QJsonValue(*result.entrySkipped) : QJsonValue()},
        {QStringLiteral("exit"), exitCode(exitStatusOf(result))},
        {QStringLiteral("serial"), result.serial ? QJsonValue(*result.serial) : QJsonValue()},
        {QStringLiteral("serial_state"), result.serialState ? QJsonValue(*result.serialState) : QJsonValue()},
    };
    // A counter added to RunCounters appears here by itself. insert() overwrites an existing key,
    // so no counter may share a name with a key above.
    for (const RunCounter& counter : RunCounters)
        object.insert(QLatin1String(counter.name), result.statistics.*counter.value);
    // Milliseconds are all a program time shows; round trips get hundredths of one.
    const auto rounded = [](const std::optional<double>& value, double perUnit) {
        // Scaling, rounding and scaling back keeps the wanted decimals: 12.34567 with 1000 becomes
        // 12346 / 1000 = 12.346. An unset value becomes null, not 0.
        return value ? QJsonValue(std::round(*value * perUnit) / perUnit) : QJsonValue();
    };
    object.insert(QStringLiteral("programtime"), rounded(result.statistics.programtime, 1000));
    object.insert(QStringLiteral("roundTripMedianMs"), rounded(result.medianRoundTripMs, 100));
    object.insert(QStringLiteral("errorlist"), QJsonArray::fromStringList(result.errorList));
    QJsonArray rejected;
    for (const RejectedLine& line : result.rejectedLines)
        rejected.append(QJsonObject{{QStringLiteral("line"), line.line}, {QStringLiteral("entry"), line.entry}});
    object.insert(QStringLiteral("rejectedLines"), rejected);
    object.insert(QStringLiteral("alerts"), QJsonArray::fromStringList(result.alerts));
    // Compact output has no line breaks of its own and strings escape theirs, so a reader can
    // split several ports' objects at the line ends.
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace bl4410
