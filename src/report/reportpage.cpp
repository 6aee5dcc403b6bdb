/*
 * Builds the production report as one HTML document by writing nested elements into a single
 * MarkupWriter and returning its text as UTF-8. The head comes first, then a header with times,
 * filters, counts, the table of logs and links to the groups, then a section per group, and last
 * the records that could not be read. The parts share the writer and whatever elements are open in
 * it, so each must close exactly what it opens. One end() too many or too few would shift the
 * nesting of all that follows.
 */
#include "reportpage.h"

#include "report/reportgroup.h"
#include "report/reporttables.h"

#include <QTimeZone>

namespace bl4410 {

using namespace page;

namespace {

// Writes one row per log under the open header element; tableStart() leaves the table open, so the
// last end() here closes it.
void logsPart(MarkupWriter& out, const LineReport& report)
{
    tableStart(out, QStringLiteral("logs"));
    headCells(
        out, {QStringLiteral("log"), QStringLiteral("records"), QStringLiteral("not read"), QStringLiteral("problem")});
    for (const LogFigures& log : report.logs) {
        out.start("tr");
        rowHead(out, log.path);
        cell(out, QStringLiteral("records"), number(log.records));
        cell(out, QStringLiteral("unread"), number(log.unread));
        out.element("td", log.failure);
        out.end();
    }
    out.end();
}

void unreadPart(MarkupWriter& out, const LineReport& report)
{
    out.start("section");
    out.attribute("id", "unread");
    out.start("h2");
    out.text(QStringLiteral("Records not read: "));
    out.start("span");
    out.attribute("data-figure", "unread");
    out.text(number(report.unreadTotal));
    out.end();
    out.end();
    // The test is on the list, not on the total, so the sentence holds as long as the list is
    // empty only when the total is 0.
    if (report.unread.isEmpty()) {
        paragraph(out, QStringLiteral("Every line of every log was a record."));
    } else {
        out.start("ul");
        // arg() binds to the middle literal before the texts are joined, so a "%1" inside a log's
        // path or a reason stays as it is.
        for (const UnreadRecord& unread : report.unread)
            out.element("li", unread.log + QStringLiteral(" line %1: ").arg(unread.line) + unread.reason);
        out.end();
        // The list may hold fewer records than were counted: with a total of 250 and 100 listed,
        // the page says 150 more.
        if (report.unreadTotal > report.unread.size())
            paragraph(
                out,
                QStringLiteral("%1 more are counted per log above.").arg(report.unreadTotal - report.unread.size()));
    }
    out.end();
}

// Puts a number inside running text under the same data-figure attribute that cell() uses, so it
// can be found by name whatever the words around it.
void figureSpan(MarkupWriter& out, const QString& figure, qint64 value)
{
    out.start("span");
    out.attribute("data-figure", figure);
    out.text(number(value));
    out.end();
}

// The class names here must match those the table helpers write, such as "text", "pair" and
// "chart". Plain td cells are right-aligned with digits of equal width, so columns of numbers line
// up; td.text turns that off for words. The svg rule reaches the charts because they are inline in
// the page.
constexpr char Style[] = R"(
body{font-family:"DejaVu Sans",Arial,sans-serif;font-size:14px;color:#222;margin:16px 24px;background:#fff}
h1{font-size:22px;margin:0 0 6px}h2{font-size:18px;margin:28px 0 6px;border-bottom:2px solid #3b7dd8}
h3{font-size:15px;margin:18px 0 4px}
table{border-collapse:collapse;margin:4px 0}th,td{padding:2px 8px;border-bottom:1px solid #ddd;text-align:left}
td{text-align:right;font-variant-numeric:tabular-nums}td.text{text-align:left}
.pair{display:flex;flex-wrap:wrap;gap:18px;align-items:flex-start}.chart{overflow-x:auto;max-width:100%}
svg text{font-size:12px;fill:#222}.hash{font-family:monospace;color:#555}
.meta{color:#444}
)";

} // namespace

QByteArray reportPage(const LineReport& report, const PageOptions& options)
{
    const QTimeZone& zone = report.zone;
    // Converted to the report's zone for its UTC offset at the moment of making, which the header
    // gives as the offset "now". Other times carry their own offset, which can differ across a
    // clock change.
    const QDateTime made = options.made.toTimeZone(zone);
    MarkupWriter out;
    out.literal("<!DOCTYPE html>\n");
    out.start("html");
    out.attribute("lang", "en");
    out.start("head");
    out.start("meta");
    out.attribute("charset", "utf-8");
    out.end();
    out.start("meta");
    out.attribute("http-equiv", "Content-Security-Policy");
    // Everything is refused by default, which would include the page's own style element, so
    // inline styles are let through by name. A script, font or image added later will not load
    // unless this policy is widened too.
    out.attribute("content", "default-src 'none'; style-src 'unsafe-inline'");
    out.end();
    if (options.refreshSeconds > 0) {
        out.start("meta");
        out.attribute("http-equiv", "refresh");
        out.attribute("content", qint64(options.refreshSeconds));
        out.end();
    }
    out.start("meta");
    out.attribute("name", "viewport");
    out.attribute("content", "width=device-width, initial-scale=1");
    out.end();
    out.element("title", QStringLiteral("Production report"));
    out.start("style");
    // Browsers do not decode character references inside a style element, so the sheet goes in as
    // a literal; escaped quotes around the font name would spoil its rule.
    out.literal(Style);
    out.end();
    out.end();
    out.start("body");
    out.start("header");
    out.element("h1", QStringLiteral("Production report"));
    out.start("p");
    out.attribute("class", "meta");
    out.text(QStringLiteral("Made ") + localTime(options.made.toMSecsSinceEpoch(), zone) +
             QStringLiteral("; times are the station's local time (") + QString::fromUtf8(zone.id()) +
             QStringLiteral(", UTC") + offsetText(made.offsetFromUtc()) + QStringLiteral(" now)."));
    if (options.refreshSeconds > 0)
        out.text(QStringLiteral(" This page reloads itself every %1 s.").arg(options.refreshSeconds));
    out.end();
    out.start("p");
    out.attribute("class", "meta");
    // Only firstMs is tested before both are read, so the report must set firstMs and lastMs
    // together.
    if (report.firstMs)
        out.text(QStringLiteral("Runs from ") + localTime(*report.firstMs, zone) + QStringLiteral(" to ") +
                 localTime(*report.lastMs, zone) + QStringLiteral(". "));
    else
        out.text(QStringLiteral("No run recorded. "));
    if (!report.filter.job.isEmpty())
        out.text(QStringLiteral("Job ") + report.filter.job + QStringLiteral(" only. "));
    if (report.filter.since)
        out.text(QStringLiteral("From ") + localTime(*report.filter.since, zone) + QStringLiteral(". "));
    if (report.filter.until)
        out.text(QStringLiteral("Before ") + localTime(*report.filter.until, zone) + QStringLiteral(". "));
    out.text(QStringLiteral("Records outside that: "));
    figureSpan(out, QStringLiteral("filtered"), report.filteredOut);
    out.text(QStringLiteral("; seen twice (one record in two logs, counted once): "));
    figureSpan(out, QStringLiteral("duplicates"), report.duplicates);
    out.text(QStringLiteral("; runs of the entry alone (no firmware): "));
    figureSpan(out, QStringLiteral("entry-only"), report.entryOnlyRuns);
    out.text(QStringLiteral("."));
    out.end();
    logsPart(out, report);
    if (report.groups.size() > 1) {
        out.start("nav");
        out.start("ul");
        // The number in the link is the index groupPart() is given below, so both loops must walk
        // the groups in the same order. With a single group there is nothing to choose from and no
        // list is written.
        for (qsizetype i = 0; i < report.groups.size(); ++i) {
            out.start("li");
            out.start("a");
            out.attribute("href", QStringLiteral("#group-%1").arg(i));
            out.text(groupTitle(report.groups.at(i)));
            out.end();
            out.end();
        }
        out.end();
        out.end();
    }
    // Closes the header element, which also holds the table of logs and the links; the group
    // sections follow it directly in the body.
    out.end();
    for (qsizetype i = 0; i < report.groups.size(); ++i)
        groupPart(out, report.groups.at(i), int(i), zone);
    unreadPart(out, report);
    out.end();
    out.end();
    out.literal("\n");
    // The bytes must be UTF-8 because the head declares that charset.
    return out.take().toUtf8();
}

} // namespace bl4410
