#include "reportpage.h"

#include <QList>
#include <QTimeZone>

#include <algorithm>

namespace bl4410 {

namespace {

const QString Dash = QStringLiteral("---");

QString number(qint64 value)
{
    return QString::number(value);
}

QString percentText(const std::optional<double>& value)
{
    return value ? QString::number(*value, 'f', 1) + QLatin1Char('%') : Dash;
}

QString secondsText(const std::optional<double>& value)
{
    return value ? QString::number(*value, 'f', 3) + QStringLiteral(" s") : Dash;
}

QString offsetText(int seconds)
{
    const QChar sign = seconds < 0 ? QLatin1Char('-') : QLatin1Char('+');
    seconds = std::abs(seconds);
    return QStringLiteral("%1%2:%3")
        .arg(sign)
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'));
}

// A time as the station's clock shows it, with its offset from UTC.
QString localTime(qint64 utcMs, const QTimeZone& zone, const QString& format = QStringLiteral("yyyy-MM-dd HH:mm"))
{
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(utcMs, zone);
    return time.toString(format) + QLatin1Char(' ') + offsetText(time.offsetFromUtc());
}

// A label that fits beside a bar; the whole text is in the table beside the chart.
QString shortLabel(const QString& text, int size = 30)
{
    return text.size() <= size ? text : text.left(size - 1) + QChar(0x2026);
}

QString cell(const QString& figure, const QString& text)
{
    return QStringLiteral("<td data-figure=\"") + figure + QStringLiteral("\">") + htmlText(text) +
           QStringLiteral("</td>");
}

QString headCells(const QStringList& names)
{
    QString row = QStringLiteral("<tr>");
    for (const QString& name : names)
        row += QStringLiteral("<th scope=\"col\">") + name + QStringLiteral("</th>");
    return row + QStringLiteral("</tr>");
}

// One labelled figure as a row of a two-column table.
QString figureRow(const QString& figure, const QString& name, const QString& value)
{
    return QStringLiteral("<tr><th scope=\"row\">") + name + QStringLiteral("</th>") + cell(figure, value) +
           QStringLiteral("</tr>");
}

struct Bar {
    QString label;
    double value = 0;
    QString text; // the value as written at the bar's end
    QString colour = QStringLiteral("#3b7dd8");
};

QString svgOpen(int width, int height, const QString& title)
{
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" role=\"img\" width=\"%1\" height=\"%2\" "
                          "viewBox=\"0 0 %1 %2\"><title>")
               .arg(width)
               .arg(height) +
           htmlText(title) + QStringLiteral("</title>");
}

// Horizontal bars, one a row, scaled to `full` (the largest value when 0).
QString barChart(const QString& title, const QList<Bar>& bars, double full = 0)
{
    constexpr int Row = 22;
    constexpr int LabelWidth = 210;
    constexpr int BarWidth = 260;
    const int height = int(bars.size()) * Row + 6;
    if (full <= 0) {
        for (const Bar& bar : bars)
            full = std::max(full, bar.value);
    }
    QString svg = svgOpen(LabelWidth + BarWidth + 70, height, title);
    for (qsizetype i = 0; i < bars.size(); ++i) {
        const Bar& bar = bars.at(i);
        const int y = int(i) * Row + 4;
        const int width = full > 0 ? int(bar.value / full * BarWidth + 0.5) : 0;
        svg += QStringLiteral("<text x=\"%1\" y=\"%2\" text-anchor=\"end\">").arg(LabelWidth - 6).arg(y + 14) +
               htmlText(shortLabel(bar.label)) + QStringLiteral("</text>");
        svg += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"16\" fill=\"%4\"/>")
                   .arg(LabelWidth)
                   .arg(y)
                   .arg(width)
                   .arg(bar.colour);
        svg += QStringLiteral("<text x=\"%1\" y=\"%2\">").arg(LabelWidth + width + 4).arg(y + 14) +
               htmlText(bar.text) + QStringLiteral("</text>");
    }
    return svg + QStringLiteral("</svg>");
}

QString yieldColour(const std::optional<double>& yield)
{
    if (!yield)
        return QStringLiteral("#999999");
    return *yield >= 95 ? QStringLiteral("#2e8b57") : *yield >= 80 ? QStringLiteral("#d99a00") : QStringLiteral("#c62828");
}

const QString PassedColour = QStringLiteral("#2e8b57");
const QString RejectedColour = QStringLiteral("#d99a00");
const QString FailedColour = QStringLiteral("#c62828");
const QString StoppedColour = QStringLiteral("#8d8d8d");

// The runs of a group as one bar in four parts, with a key.
QString outcomeChart(const RunTally& counts)
{
    struct Part {
        QString name;
        qint64 runs;
        QString colour;
    };
    const QList<Part> parts{{QStringLiteral("passed"), counts.passed, PassedColour},
                            {QStringLiteral("with rejected lines"), counts.withRejectedLines, RejectedColour},
                            {QStringLiteral("failed"), counts.failed, FailedColour},
                            {QStringLiteral("stopped"), counts.stopped, StoppedColour}};
    constexpr int Width = 480;
    QString svg = svgOpen(Width + 80, 76, QStringLiteral("Runs by verdict"));
    double x = 10;
    for (const Part& part : parts) {
        const double width = counts.runs() > 0 ? double(part.runs) / double(counts.runs()) * Width : 0;
        svg += QStringLiteral("<rect x=\"%1\" y=\"6\" width=\"%2\" height=\"28\" fill=\"%3\"/>")
                   .arg(x, 0, 'f', 1)
                   .arg(width, 0, 'f', 1)
                   .arg(part.colour);
        x += width;
    }
    int kx = 10;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        svg += QStringLiteral("<rect x=\"%1\" y=\"50\" width=\"12\" height=\"12\" fill=\"%2\"/>")
                   .arg(kx)
                   .arg(parts.at(i).colour);
        const QString key = parts.at(i).name + QLatin1Char(' ') + number(parts.at(i).runs);
        svg += QStringLiteral("<text x=\"%1\" y=\"61\">").arg(kx + 16) + key + QStringLiteral("</text>");
        kx += 16 + int(key.size()) * 7 + 14; // about 7 pixels a character at 12 pixels
    }
    return svg + QStringLiteral("</svg>");
}

// Runs per hour as columns, the hour's yield as a line over them (0 to 100%).
QString hourChart(const QList<HourFigures>& hours, const QTimeZone& zone)
{
    constexpr int Left = 40;
    constexpr int Top = 10;
    constexpr int Plot = 150;
    const int step = std::max(2, std::min(24, 760 / int(std::max<qsizetype>(1, hours.size()))));
    const int width = Left + int(hours.size()) * step + 50;
    qint64 most = 1;
    for (const HourFigures& hour : hours)
        most = std::max<qint64>(most, hour.counts.runs());
    QString svg = svgOpen(width, Top + Plot + 40, QStringLiteral("Runs and yield per hour"));
    svg += QStringLiteral("<line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%2\" stroke=\"#666\"/>")
               .arg(Left)
               .arg(Top + Plot)
               .arg(width - 50);
    svg += QStringLiteral("<text x=\"%1\" y=\"%2\" text-anchor=\"end\">%3</text>").arg(Left - 4).arg(Top + 10).arg(most);
    svg += QStringLiteral("<text x=\"%1\" y=\"%2\">100%</text>").arg(width - 46).arg(Top + 10);
    QStringList points;
    QString lastDay;
    for (qsizetype i = 0; i < hours.size(); ++i) {
        const HourFigures& hour = hours.at(i);
        const int x = Left + int(i) * step;
        const int height = int(double(hour.counts.runs()) / double(most) * Plot + 0.5);
        svg += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"#9cc3f0\"/>")
                   .arg(x)
                   .arg(Top + Plot - height)
                   .arg(std::max(1, step - 1))
                   .arg(height);
        if (const std::optional<double> yield = hour.counts.yield())
            points << QStringLiteral("%1,%2").arg(x + step / 2).arg(Top + Plot - *yield / 100.0 * Plot, 0, 'f', 1);
        const QDateTime local = QDateTime::fromMSecsSinceEpoch(hour.startMs, zone);
        const QString day = local.toString(QStringLiteral("MM-dd"));
        if (day != lastDay && (i == 0 || local.time().hour() == 0)) {
            svg += QStringLiteral("<text x=\"%1\" y=\"%2\">%3</text>").arg(x).arg(Top + Plot + 16).arg(day);
            lastDay = day;
        }
    }
    if (hours.size() <= 48) {
        for (qsizetype i = 0; i < hours.size(); i += std::max<qsizetype>(1, 48 / std::max(1, step))) {
            const QDateTime local = QDateTime::fromMSecsSinceEpoch(hours.at(i).startMs, zone);
            svg += QStringLiteral("<text x=\"%1\" y=\"%2\">%3</text>")
                       .arg(Left + int(i) * step)
                       .arg(Top + Plot + 32)
                       .arg(local.toString(QStringLiteral("HH")));
        }
    }
    if (points.size() > 1)
        svg += QStringLiteral("<polyline fill=\"none\" stroke=\"#c62828\" stroke-width=\"2\" points=\"%1\"/>")
                   .arg(points.join(QLatin1Char(' ')));
    else if (points.size() == 1)
        svg += QStringLiteral("<circle r=\"3\" fill=\"#c62828\" cx=\"%1\" cy=\"%2\"/>")
                   .arg(points.first().section(QLatin1Char(','), 0, 0), points.first().section(QLatin1Char(','), 1));
    return svg + QStringLiteral("</svg>");
}

QString countsCells(const RunTally& counts)
{
    return cell(QStringLiteral("runs"), number(counts.runs())) + cell(QStringLiteral("passed"), number(counts.passed)) +
           cell(QStringLiteral("rejected"), number(counts.withRejectedLines)) +
           cell(QStringLiteral("failed"), number(counts.failed)) + cell(QStringLiteral("stopped"), number(counts.stopped)) +
           cell(QStringLiteral("yield"), percentText(counts.yield()));
}

const QStringList CountsHead{QStringLiteral("runs"), QStringLiteral("passed"), QStringLiteral("with rejected lines"),
                             QStringLiteral("failed"), QStringLiteral("stopped"), QStringLiteral("yield")};

QString pair(const QString& chart, const QString& table)
{
    return QStringLiteral("<div class=\"pair\"><div class=\"chart\">") + chart +
           QStringLiteral("</div><div class=\"numbers\">") + table + QStringLiteral("</div></div>");
}

QString placesPart(const QString& heading, const QString& kind, const QList<PlaceFigures>& places, bool withStation)
{
    QList<Bar> bars;
    QString table = QStringLiteral("<table class=\"places\" data-table=\"") + kind + QStringLiteral("\">");
    QStringList head{withStation ? QStringLiteral("station") : QString(), QStringLiteral("place")};
    if (!withStation)
        head = QStringList{QStringLiteral("station")};
    table += headCells(head + CountsHead);
    for (const PlaceFigures& place : places) {
        const QString name = withStation ? place.station + QStringLiteral(" / ") + place.place : place.station;
        bars << Bar{name, place.counts.yield().value_or(0), percentText(place.counts.yield()),
                    yieldColour(place.counts.yield())};
        table += QStringLiteral("<tr data-place=\"") + htmlText(name) + QStringLiteral("\"><th scope=\"row\">") +
                 htmlText(place.station) + QStringLiteral("</th>");
        if (withStation)
            table += QStringLiteral("<td>") + htmlText(place.place) + QStringLiteral("</td>");
        table += countsCells(place.counts) + QStringLiteral("</tr>");
    }
    table += QStringLiteral("</table>");
    return QStringLiteral("<h3>") + heading + QStringLiteral("</h3>") + pair(barChart(heading, bars, 100), table);
}

QString groupTitle(const GroupFigures& group)
{
    if (!group.job.isEmpty())
        return QStringLiteral("Job ") + group.job;
    return QStringLiteral("Firmware ") + group.file;
}

QString summaryPart(const GroupFigures& group)
{
    const RunTally& c = group.counts;
    const BoardYield& b = group.boards;
    QString table = QStringLiteral("<table class=\"summary\">");
    table += figureRow(QStringLiteral("programmed"), QStringLiteral("boards programmed (runs)"), number(c.runs()));
    table += figureRow(QStringLiteral("passed"), QStringLiteral("passed"), number(c.passed));
    table += figureRow(QStringLiteral("rejected"), QStringLiteral("with rejected lines"), number(c.withRejectedLines));
    table += figureRow(QStringLiteral("failed"), QStringLiteral("failed"), number(c.failed));
    table += figureRow(QStringLiteral("stopped"), QStringLiteral("stopped"), number(c.stopped));
    table += figureRow(QStringLiteral("yield"), QStringLiteral("yield of the runs"), percentText(c.yield()));
    table += figureRow(QStringLiteral("boards"), QStringLiteral("boards told apart (label, else serial number)"),
                       number(b.boards));
    table += figureRow(QStringLiteral("first-pass-yield"), QStringLiteral("first-pass yield"),
                       percentText(b.firstPassYield()));
    table += figureRow(QStringLiteral("final-yield"), QStringLiteral("final yield"), percentText(b.finalYield()));
    table += figureRow(QStringLiteral("retests"), QStringLiteral("retests (runs after a board's first)"),
                       number(b.retests));
    table += figureRow(QStringLiteral("unidentified"), QStringLiteral("runs without label or serial number"),
                       number(b.unidentifiedRuns));
    table += QStringLiteral("</table>");
    return pair(outcomeChart(c), table);
}

QString hoursPart(const GroupFigures& group, const QTimeZone& zone)
{
    QString table = QStringLiteral("<details") +
                    (group.hours.size() <= 24 ? QStringLiteral(" open") : QString()) +
                    QStringLiteral("><summary>every hour (%1)</summary><table class=\"hours\">").arg(group.hours.size());
    table += headCells(QStringList{QStringLiteral("hour")} + CountsHead);
    qsizetype busiest = -1;
    qsizetype worst = -1;
    for (qsizetype i = 0; i < group.hours.size(); ++i) {
        const HourFigures& hour = group.hours.at(i);
        table += QStringLiteral("<tr><th scope=\"row\">") + htmlText(localTime(hour.startMs, zone)) +
                 QStringLiteral("</th>") + countsCells(hour.counts) + QStringLiteral("</tr>");
        if (busiest < 0 || hour.counts.runs() > group.hours.at(busiest).counts.runs())
            busiest = i;
        const std::optional<double> yield = hour.counts.yield();
        if (yield && (worst < 0 || *yield < *group.hours.at(worst).counts.yield()))
            worst = i;
    }
    table += QStringLiteral("</table></details>");
    QString lead = QStringLiteral("<p>");
    if (busiest >= 0)
        lead += QStringLiteral("Busiest hour: ") + htmlText(localTime(group.hours.at(busiest).startMs, zone)) +
                QStringLiteral(", <span data-figure=\"busiest-runs\">%1</span> runs. ")
                    .arg(group.hours.at(busiest).counts.runs());
    if (worst >= 0)
        lead += QStringLiteral("Lowest yield: ") + htmlText(localTime(group.hours.at(worst).startMs, zone)) +
                QStringLiteral(", <span data-figure=\"worst-yield\">") +
                percentText(group.hours.at(worst).counts.yield()) + QStringLiteral("</span>.");
    lead += QStringLiteral("</p>");
    return QStringLiteral("<h3>Runs and yield per hour</h3>") + pair(hourChart(group.hours, zone), lead + table);
}

QString failuresPart(const GroupFigures& group)
{
    qint64 total = 0;
    for (const FailureReason& failure : group.failures)
        total += failure.runs;
    QString html = QStringLiteral("<h3>What the failures cost</h3>");
    if (group.failures.isEmpty())
        return html + QStringLiteral("<p>No run failed.</p>");
    QList<Bar> bars;
    QString table = QStringLiteral("<table class=\"failures\">") +
                    headCells({QStringLiteral("reason"), QStringLiteral("runs"), QStringLiteral("share"),
                               QStringLiteral("cumulative")});
    qint64 cumulative = 0;
    for (const FailureReason& failure : group.failures) {
        cumulative += failure.runs;
        bars << Bar{failure.reason, double(failure.runs), number(failure.runs), FailedColour};
        table += QStringLiteral("<tr data-reason=\"") + htmlText(failure.reason) +
                 QStringLiteral("\"><th scope=\"row\">") + htmlText(failure.reason) + QStringLiteral("</th>") +
                 cell(QStringLiteral("runs"), number(failure.runs)) +
                 cell(QStringLiteral("share"), percentText(100.0 * double(failure.runs) / double(total))) +
                 cell(QStringLiteral("cumulative"), percentText(100.0 * double(cumulative) / double(total))) +
                 QStringLiteral("</tr>");
    }
    table += QStringLiteral("</table><p>A run with rejected lines counts once for each answer its lines drew.</p>");
    return html + pair(barChart(QStringLiteral("Failure reasons by runs"), bars), table);
}

QString latestFailuresPart(const GroupFigures& group, const QTimeZone& zone)
{
    if (group.latestFailures.isEmpty())
        return {};
    QString table = QStringLiteral("<table class=\"latest\">") +
                    headCells({QStringLiteral("started"), QStringLiteral("station"), QStringLiteral("place"),
                               QStringLiteral("board"), QStringLiteral("reason")});
    for (const FailedRun& run : group.latestFailures) {
        table += QStringLiteral("<tr><th scope=\"row\">") + htmlText(localTime(run.startMs, zone, QStringLiteral("yyyy-MM-dd HH:mm:ss"))) +
                 QStringLiteral("</th><td class=\"text\">") + htmlText(run.station) + QStringLiteral("</td><td class=\"text\">") +
                 htmlText(run.place) + QStringLiteral("</td><td class=\"text\" data-figure=\"board\">") + htmlText(run.board) +
                 QStringLiteral("</td><td class=\"text\">") + htmlText(run.reason) + QStringLiteral("</td></tr>");
    }
    return QStringLiteral("<h3>Latest runs that did not pass</h3>") + table + QStringLiteral("</table>");
}

QString serialsPart(const GroupFigures& group)
{
    const SerialFigures& s = group.serials;
    if (s.recorded() == 0 && !s.range)
        return {};
    QString table = QStringLiteral("<table class=\"serials\">");
    table += figureRow(QStringLiteral("serial-programmed"), QStringLiteral("programmed"), number(s.programmed));
    table += figureRow(QStringLiteral("serial-failed"), QStringLiteral("failed"), number(s.failed));
    table += figureRow(QStringLiteral("serial-unknown"), QStringLiteral("unknown (run cut off)"), number(s.unknown));
    QString note;
    if (s.range) {
        table += figureRow(QStringLiteral("serial-burnt"), QStringLiteral("burnt"), number(*s.burnt));
        table += figureRow(QStringLiteral("serial-left"), QStringLiteral("left in the range"), number(*s.left));
        note = QStringLiteral("<p>Range %1 to %2, step %3, %4 numbers; failed numbers are %5. Counted from the "
                              "records read; the job's serial store is the authority.</p>")
                   .arg(serialText(s.range->first))
                   .arg(serialText(s.range->last))
                   .arg(serialText(s.range->step))
                   .arg(serialText(*s.rangeSize))
                   .arg(s.range->burn ? QStringLiteral("burnt (serial_failed = burn)")
                                      : QStringLiteral("handed out again where the board could not hold them "
                                                       "(serial_failed = reuse), so only unknown ones count as burnt"));
    } else {
        note = QStringLiteral("<p>Burnt and left need the job's range: give the job file with --job FILE.</p>");
    }
    table += QStringLiteral("</table>");
    QList<Bar> bars{{QStringLiteral("programmed"), double(s.programmed), number(s.programmed), PassedColour},
                    {QStringLiteral("failed"), double(s.failed), number(s.failed), FailedColour},
                    {QStringLiteral("unknown"), double(s.unknown), number(s.unknown), StoppedColour}};
    if (s.left)
        bars << Bar{QStringLiteral("left"), double(*s.left), number(*s.left), QStringLiteral("#3b7dd8")};
    return QStringLiteral("<h3>Serial numbers</h3>") + pair(barChart(QStringLiteral("Serial numbers"), bars),
                                                            table + note);
}

QString timesPart(const GroupFigures& group)
{
    QString html = QStringLiteral("<h3>Program time per station</h3>");
    if (group.programTimes.isEmpty())
        return html + QStringLiteral("<p>No completed run has a program time.</p>");
    QList<Bar> bars;
    double slowest = 0;
    for (const ProgramTimes& times : group.programTimes)
        slowest = std::max(slowest, times.slowestSeconds.value_or(0));
    QString table = QStringLiteral("<table class=\"times\">") +
                    headCells({QStringLiteral("station"), QStringLiteral("completed runs"), QStringLiteral("median"),
                               QStringLiteral("slowest")});
    for (const ProgramTimes& times : group.programTimes) {
        bars << Bar{times.station + QStringLiteral(" median"), times.medianSeconds.value_or(0),
                    secondsText(times.medianSeconds)};
        bars << Bar{times.station + QStringLiteral(" slowest"), times.slowestSeconds.value_or(0),
                    secondsText(times.slowestSeconds), StoppedColour};
        table += QStringLiteral("<tr data-place=\"") + htmlText(times.station) +
                 QStringLiteral("\"><th scope=\"row\">") + htmlText(times.station) + QStringLiteral("</th>") +
                 cell(QStringLiteral("runs"), number(times.runs)) +
                 cell(QStringLiteral("median"), secondsText(times.medianSeconds)) +
                 cell(QStringLiteral("slowest"), secondsText(times.slowestSeconds)) + QStringLiteral("</tr>");
    }
    table += QStringLiteral("</table>");
    return html + pair(barChart(QStringLiteral("Program time per station"), bars, slowest), table);
}

QString groupPart(const GroupFigures& group, int index, const QTimeZone& zone)
{
    QString html = QStringLiteral("<section class=\"group\" id=\"group-%1\" data-group=\"").arg(index) +
                   htmlText(group.job.isEmpty() ? group.file : group.job) + QStringLiteral("\"><h2>") +
                   htmlText(groupTitle(group)) + QStringLiteral("</h2>");
    if (group.job.isEmpty())
        html += QStringLiteral("<p class=\"hash\">SHA-256 ") + htmlText(group.sha256) + QStringLiteral("</p>");
    html += summaryPart(group);
    html += hoursPart(group, zone);
    html += placesPart(QStringLiteral("Yield per station"), QStringLiteral("stations"), group.stations, false);
    html += placesPart(QStringLiteral("Yield per port and slot"), QStringLiteral("places"), group.places, true);
    html += failuresPart(group);
    html += latestFailuresPart(group, zone);
    html += serialsPart(group);
    html += timesPart(group);
    return html + QStringLiteral("</section>");
}

QString logsPart(const LineReport& report)
{
    QString html = QStringLiteral("<table class=\"logs\">") +
                   headCells({QStringLiteral("log"), QStringLiteral("records"), QStringLiteral("not read"),
                              QStringLiteral("problem")});
    for (const LogFigures& log : report.logs) {
        html += QStringLiteral("<tr><th scope=\"row\">") + htmlText(log.path) + QStringLiteral("</th>") +
                cell(QStringLiteral("records"), number(log.records)) + cell(QStringLiteral("unread"), number(log.unread)) +
                QStringLiteral("<td>") + htmlText(log.failure) + QStringLiteral("</td></tr>");
    }
    return html + QStringLiteral("</table>");
}

QString unreadPart(const LineReport& report)
{
    QString html = QStringLiteral("<section id=\"unread\"><h2>Records not read: <span data-figure=\"unread\">%1</span></h2>")
                       .arg(report.unreadTotal);
    if (report.unread.isEmpty())
        return html + QStringLiteral("<p>Every line of every log was a record.</p></section>");
    html += QStringLiteral("<ul>");
    for (const UnreadRecord& unread : report.unread)
        html += QStringLiteral("<li>") + htmlText(unread.log) + QStringLiteral(" line %1: ").arg(unread.line) +
                htmlText(unread.reason) + QStringLiteral("</li>");
    html += QStringLiteral("</ul>");
    if (report.unreadTotal > report.unread.size())
        html += QStringLiteral("<p>%1 more are counted per log above.</p>").arg(report.unreadTotal - report.unread.size());
    return html + QStringLiteral("</section>");
}

const char Style[] = R"(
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

QString htmlText(QStringView text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&':
            escaped += QLatin1String("&amp;");
            break;
        case '<':
            escaped += QLatin1String("&lt;");
            break;
        case '>':
            escaped += QLatin1String("&gt;");
            break;
        case '"':
            escaped += QLatin1String("&quot;");
            break;
        case '\'':
            escaped += QLatin1String("&#39;");
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

QByteArray reportPage(const LineReport& report, const PageOptions& options)
{
    const QTimeZone& zone = report.zone;
    const QDateTime made = options.made.toTimeZone(zone);
    QString html = QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                                  "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
                                  "style-src 'unsafe-inline'\">");
    if (options.refreshSeconds > 0)
        html += QStringLiteral("<meta http-equiv=\"refresh\" content=\"%1\">").arg(options.refreshSeconds);
    html += QStringLiteral("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                           "<title>Production report</title><style>") +
            QLatin1String(Style) + QStringLiteral("</style></head><body><header><h1>Production report</h1>");
    html += QStringLiteral("<p class=\"meta\">Made ") + htmlText(localTime(options.made.toMSecsSinceEpoch(), zone)) +
            QStringLiteral("; times are the station's local time (") + htmlText(QString::fromUtf8(zone.id())) +
            QStringLiteral(", UTC") + offsetText(made.offsetFromUtc()) + QStringLiteral(" now).");
    if (options.refreshSeconds > 0)
        html += QStringLiteral(" This page reloads itself every %1 s.").arg(options.refreshSeconds);
    html += QStringLiteral("</p><p class=\"meta\">");
    if (report.firstMs)
        html += QStringLiteral("Runs from ") + htmlText(localTime(*report.firstMs, zone)) + QStringLiteral(" to ") +
                htmlText(localTime(*report.lastMs, zone)) + QStringLiteral(". ");
    else
        html += QStringLiteral("No run recorded. ");
    if (!report.filter.job.isEmpty())
        html += QStringLiteral("Job ") + htmlText(report.filter.job) + QStringLiteral(" only. ");
    if (report.filter.since)
        html += QStringLiteral("From ") + htmlText(localTime(*report.filter.since, zone)) + QStringLiteral(". ");
    if (report.filter.until)
        html += QStringLiteral("Before ") + htmlText(localTime(*report.filter.until, zone)) + QStringLiteral(". ");
    html += QStringLiteral("Records outside that: <span data-figure=\"filtered\">%1</span>; seen twice (one record in "
                           "two logs, counted once): <span data-figure=\"duplicates\">%2</span>; runs of the entry "
                           "alone (no firmware): <span data-figure=\"entry-only\">%3</span>.</p>")
                .arg(report.filteredOut)
                .arg(report.duplicates)
                .arg(report.entryOnlyRuns);
    html += logsPart(report);
    if (report.groups.size() > 1) {
        html += QStringLiteral("<nav><ul>");
        for (qsizetype i = 0; i < report.groups.size(); ++i)
            html += QStringLiteral("<li><a href=\"#group-%1\">").arg(i) + htmlText(groupTitle(report.groups.at(i))) +
                    QStringLiteral("</a></li>");
        html += QStringLiteral("</ul></nav>");
    }
    html += QStringLiteral("</header>");
    for (qsizetype i = 0; i < report.groups.size(); ++i)
        html += groupPart(report.groups.at(i), int(i), zone);
    html += unreadPart(report);
    html += QStringLiteral("</body></html>\n");
    return html.toUtf8();
}

} // namespace bl4410
