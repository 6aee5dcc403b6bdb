/*
 * Draws the report's charts as SVG elements through the writer it is given. Each chart first works
 * out its scale from the figures, then opens the svg element with svgStart, places bars, lines and
 * labels at computed pixel positions, and ends the svg element itself. Vertical positions grow
 * downwards, so columns are placed by subtracting their height from the base line. The charts keep
 * no state between calls.
 */
#include "reportcharts.h"

#include <QDateTime>
#include <QStringList>

#include <algorithm>

namespace bl4410 {

namespace {

// A label that fits beside a bar; the whole text is in the table beside the chart.
QString shortLabel(const QString& text, int size = 30)
{
    // The ellipsis counts towards the size: a text of 40 characters becomes its first 29 and the
    // ellipsis, 30 in all.
    return text.size() <= size ? text : text.left(size - 1) + QChar(0x2026);
}

// Leaves the svg element open for the caller, who must end it after drawing. The title comes last
// because writing it closes the start tag, after which no attribute can be added.
void svgStart(MarkupWriter& out, int width, int height, const QString& title)
{
    out.start("svg");
    out.attribute("xmlns", "http://www.w3.org/2000/svg");
    out.attribute("role", "img");
    out.attribute("width", qint64(width));
    out.attribute("height", qint64(height));
    out.attribute("viewBox", QStringLiteral("0 0 %1 %2").arg(width).arg(height));
    out.element("title", title);
}

void rect(MarkupWriter& out, double x, double y, double width, double height, const QString& fill)
{
    out.start("rect");
    out.attribute("x", x, 1);
    out.attribute("y", y, 1);
    out.attribute("width", width, 1);
    out.attribute("height", height, 1);
    out.attribute("fill", fill);
    out.end();
}

enum class Anchor { Start, End };

// The y is the text's base line, not its top. With Anchor::End the text finishes at x and grows to
// the left, which lines up labels of different lengths against a bar or an axis.
void label(MarkupWriter& out, int x, int y, const QString& text, Anchor anchor = Anchor::Start)
{
    out.start("text");
    out.attribute("x", qint64(x));
    out.attribute("y", qint64(y));
    if (anchor == Anchor::End)
        out.attribute("text-anchor", "end");
    out.text(text);
    out.end();
}

} // namespace

QString yieldColour(const std::optional<double>& yield)
{
    // Tested first, so a group without a yield is grey and not the red of a yield of 0. The limits
    // belong to the better colour: exactly 95 is good, exactly 80 is doubtful.
    if (!yield)
        return QStringLiteral("#999999");
    return *yield >= 95 ? PassedColour : *yield >= 80 ? RejectedColour : FailedColour;
}

void barChart(MarkupWriter& out, const QString& title, const QList<Bar>& bars, double full, bool track)
{
    constexpr int Row = 22;
    constexpr int LabelWidth = 210;
    constexpr int BarWidth = 260;
    const int height = int(bars.size()) * Row + 6;
    // With no bars, or with all values at 0, full stays 0 here and the division below is skipped.
    if (full <= 0) {
        for (const Bar& bar : bars)
            full = std::max(full, bar.value);
    }
    // The 70 pixels to the right of the bars hold the value texts.
    svgStart(out, LabelWidth + BarWidth + 70, height, title);
    for (qsizetype i = 0; i < bars.size(); ++i) {
        const Bar& bar = bars.at(i);
        const int y = int(i) * Row + 4;
        // Adding 0.5 before the cut to int rounds to the nearest pixel: 40 of 100 gives 104
        // pixels, and 0 of 100 gives 0, which a minimumWidth of 4 raises to 4.
        const int width = std::max(bar.minimumWidth, full > 0 ? int(bar.value / full * BarWidth + 0.5) : 0);
        label(out, LabelWidth - 6, y + 14, shortLabel(bar.label), Anchor::End);
        if (track)
            rect(out, LabelWidth, y, BarWidth, 16, QStringLiteral("#eeeeee"));
        rect(out, LabelWidth, y, width, 16, bar.colour);
        // With a track the values stand in one column after it; without one, each follows the end
        // of its own bar.
        label(out, LabelWidth + std::max(width, track ? BarWidth : 0) + 4, y + 14, bar.text);
    }
    out.end();
}

void outcomeChart(MarkupWriter& out, const RunTally& counts)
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
    svgStart(out, Width + 80, 76, QStringLiteral("Runs by verdict"));
    double x = 10;
    for (const Part& part : parts) {
        // Each part is its share of 480 pixels, so 30 of 120 runs take 120. Without runs the parts
        // have no width, and the key below still shows its zeros.
        const double width = counts.runs() > 0 ? double(part.runs) / double(counts.runs()) * Width : 0;
        rect(out, x, 6, width, 28, part.colour);
        x += width;
    }
    int kx = 10;
    for (const Part& part : parts) {
        rect(out, kx, 50, 12, 12, part.colour);
        const QString key = part.name + QLatin1Char(' ') + QString::number(part.runs);
        label(out, kx + 16, 61, key);
        // The next key starts after the 16 pixels up to the text, the estimated text width and a
        // gap of 14: "passed 12" has 9 characters, so the step is 16 + 63 + 14 = 93.
        kx += 16 + int(key.size()) * 7 + 14; // about 7 pixels a character at 12 pixels
    }
    out.end();
}

void hourChart(MarkupWriter& out, const QList<HourFigures>& hours, const QTimeZone& zone)
{
    constexpr int Left = 40;
    constexpr int Top = 10;
    constexpr int Plot = 150;
    // Columns share about 760 pixels but stay between 2 and 24 wide: 24 hours would get 31 and are
    // held at 24, 100 hours get 7, and 500 would get 1 and are raised to 2, which makes the chart
    // wider. The inner maximum avoids a division by zero for an empty list.
    const int step = std::max(2, std::min(24, 760 / int(std::max<qsizetype>(1, hours.size()))));
    const int width = Left + int(hours.size()) * step + 50;
    // Starts at 1 so that hours without runs do not divide by zero below.
    qint64 most = 1;
    for (const HourFigures& hour : hours)
        most = std::max<qint64>(most, hour.counts.runs());
    svgStart(out, width, Top + Plot + 40, QStringLiteral("Runs and yield per hour"));
    out.start("line");
    out.attribute("x1", qint64(Left));
    out.attribute("y1", qint64(Top + Plot));
    out.attribute("x2", qint64(width - 50));
    out.attribute("y2", qint64(Top + Plot));
    out.attribute("stroke", "#666");
    out.end();
    // Two scales share the plot's height: the most runs in an hour on the left, and 100% yield on
    // the right.
    label(out, Left - 4, Top + 10, QString::number(most), Anchor::End);
    label(out, width - 46, Top + 10, QStringLiteral("100%"));
    QStringList points;
    QString lastDay;
    for (qsizetype i = 0; i < hours.size(); ++i) {
        const HourFigures& hour = hours.at(i);
        // Columns stand by their index, not by their time, so hours absent from the list leave no
        // gap.
        const int x = Left + int(i) * step;
        const int height = int(double(hour.counts.runs()) / double(most) * Plot + 0.5);
        rect(out, x, Top + Plot - height, std::max(1, step - 1), height, QStringLiteral("#9cc3f0"));
        // An hour without a yield adds no point, and the line runs straight from its neighbour
        // before to the one after. A yield of 90% lies 135 pixels above the base, at y 25.0.
        if (const std::optional<double> yield = hour.counts.yield())
            points << QStringLiteral("%1,%2").arg(x + step / 2).arg(Top + Plot - *yield / 100.0 * Plot, 0, 'f', 1);
        const QDateTime local = QDateTime::fromMSecsSinceEpoch(hour.startMs, zone);
        const QString day = local.toString(QStringLiteral("MM-dd"));
        // The first column gets its date at whatever hour it begins; later dates stand at local
        // midnight. Comparing with lastDay keeps a date from being written twice.
        if (day != lastDay && (i == 0 || local.time().hour() == 0)) {
            label(out, x, Top + Plot + 16, day);
            lastDay = day;
        }
    }
    if (hours.size() <= 48) {
        // Keeps the hour labels about 48 pixels apart: at a step of 24 every second column is
        // labelled, at 15 every third.
        for (qsizetype i = 0; i < hours.size(); i += std::max<qsizetype>(1, 48 / std::max(1, step))) {
            const QDateTime local = QDateTime::fromMSecsSinceEpoch(hours.at(i).startMs, zone);
            label(out, Left + int(i) * step, Top + Plot + 32, local.toString(QStringLiteral("HH")));
        }
    }
    if (points.size() > 1) {
        out.start("polyline");
        out.attribute("fill", "none");
        out.attribute("stroke", "#c62828");
        out.attribute("stroke-width", "2");
        out.attribute("points", points.join(QLatin1Char(' ')));
        // A line through one point would show nothing, so a single yield is drawn as a dot, its
        // centre cut out of the "x,y" text again.
        out.end();
    } else if (points.size() == 1) {
        out.start("circle");
        out.attribute("r", "3");
        out.attribute("fill", "#c62828");
        out.attribute("cx", points.first().section(QLatin1Char(','), 0, 0));
        out.attribute("cy", points.first().section(QLatin1Char(','), 1));
        out.end();
    }
    out.end();
}

void quarterChart(MarkupWriter& out, const QList<QuarterFigures>& quarters, const QTimeZone& zone)
{
    constexpr int Left = 40;
    constexpr int Top = 10;
    constexpr int Plot = 120;
    constexpr int Step = 18;
    const int width = Left + int(quarters.size()) * Step + 20;
    qint64 most = 1;
    for (const QuarterFigures& quarter : quarters)
        most = std::max<qint64>(most, quarter.counts.runs());
    svgStart(out, width, Top + Plot + 24, QStringLiteral("Runs per quarter of an hour"));
    label(out, Left - 4, Top + 10, QString::number(most), Anchor::End);
    for (qsizetype i = 0; i < quarters.size(); ++i) {
        const RunTally& counts = quarters.at(i).counts;
        const int x = Left + int(i) * Step;
        const double all = double(counts.runs()) / double(most) * Plot;
        const double passed = double(counts.passed) / double(most) * Plot;
        // The column is two pieces: what did not pass on top, the passed part standing on the
        // base. With most at 10, 5 runs and 4 passed, the grey piece is 12 pixels from y 82 less
        // 12, and the green one 48 pixels from y 82 down to 130.
        rect(out, x, Top + Plot - all, Step - 2, all - passed, StoppedColour);
        rect(out, x, Top + Plot - passed, Step - 2, passed, PassedColour);
        const QDateTime local = QDateTime::fromMSecsSinceEpoch(quarters.at(i).startMs, zone);
        // Labels the full hours alone, since a time is wider than one 18-pixel step.
        if (local.time().minute() == 0)
            label(out, x, Top + Plot + 16, local.toString(QStringLiteral("HH:mm")));
    }
    out.end();
}

} // namespace bl4410
