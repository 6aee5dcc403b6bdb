/*
 * Writes the report's figures as text and puts them into HTML table pieces through the caller's
 * MarkupWriter. The text helpers keep no state, and a figure without a value becomes a dash
 * instead of a zero. Most pieces close what they open, but tableStart() and placeRowStart() leave
 * their element open for the caller to fill and end.
 */
#include "reporttables.h"

#include <QDateTime>

#include <cstdlib>

namespace bl4410::page {

// The extern declaration in the header is what makes this constant visible to other files; a const
// at namespace scope is otherwise private to its own file.
const QString Dash = QStringLiteral("---");

QString number(qint64 value)
{
    return QString::number(value);
}

// The value is already in percent and is not multiplied: 98.76 gives "98.8%".
QString percentText(const std::optional<double>& value)
{
    return value ? QString::number(*value, 'f', 1) + QLatin1Char('%') : Dash;
}

QString secondsText(const std::optional<double>& value)
{
    return value ? QString::number(*value, 'f', 3) + QStringLiteral(" s") : Dash;
}

// A span of time as hours, minutes and seconds: "2:05:09".
QString durationText(qint64 ms)
{
    // Parts of a second are dropped, and hours do not roll over into days: 7509000 ms is 7509 s,
    // so "2:05:09", and 25 hours give "25:00:00".
    const qint64 seconds = ms / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString offsetText(int seconds)
{
    // The sign is taken before the value is made positive, or the divisions would give negative
    // parts: -12600 becomes "-03:30". Zero gives "+00:00".
    const QChar sign = seconds < 0 ? QLatin1Char('-') : QLatin1Char('+');
    seconds = std::abs(seconds);
    return QStringLiteral("%1%2:%3")
        .arg(sign)
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'));
}

// A time as the station's clock shows it, with its offset from UTC.
QString localTime(qint64 utcMs, const QTimeZone& zone, const QString& format)
{
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(utcMs, zone);
    // The offset is that of the shown moment, not today's, so the two passes through an hour
    // repeated when clocks go back can be told apart.
    return time.toString(format) + QLatin1Char(' ') + offsetText(time.offsetFromUtc());
}

void cell(MarkupWriter& out, const QString& figure, const QString& text)
{
    out.start("td");
    out.attribute("data-figure", figure);
    out.text(text);
    out.end();
}

void textCell(MarkupWriter& out, const QString& text)
{
    out.start("td");
    // The page's style aligns cells of this class to the left; other td cells are aligned right
    // for numbers.
    out.attribute("class", "text");
    out.text(text);
    out.end();
}

void rowHead(MarkupWriter& out, const QString& text)
{
    out.start("th");
    out.attribute("scope", "row");
    out.text(text);
    out.end();
}

void headCells(MarkupWriter& out, const QStringList& names)
{
    out.start("tr");
    for (const QString& name : names) {
        out.start("th");
        out.attribute("scope", "col");
        out.text(name);
        out.end();
    }
    out.end();
}

// Leaves the table open: the caller adds the head and rows, then calls end() once.
void tableStart(MarkupWriter& out, const QString& kind)
{
    out.start("table");
    out.attribute("class", kind);
}

// A table row of one station or place, named as the page names it.
void placeRowStart(MarkupWriter& out, const QString& name)
{
    // The row stays open for its cells, and the caller ends it.
    out.start("tr");
    out.attribute("data-place", name);
}

// One labelled figure as a row of a two-column table.
void figureRow(MarkupWriter& out, const QString& figure, const QString& name, const QString& value)
{
    out.start("tr");
    rowHead(out, name);
    cell(out, figure, value);
    out.end();
}

void paragraph(MarkupWriter& out, const QString& text)
{
    out.element("p", text);
}

// A chart and the table of its numbers side by side.
void pair(MarkupWriter& out, const std::function<void()>& chart, const std::function<void()>& numbers)
{
    out.start("div");
    out.attribute("class", "pair");
    out.start("div");
    out.attribute("class", "chart");
    // Each callback runs at once, inside its own open div, so it may capture locals by reference
    // but must close every element it starts.
    chart();
    out.end();
    out.start("div");
    out.attribute("class", "numbers");
    numbers();
    out.end();
    out.end();
}

// Writes six cells into a row that is already open, in the order of CountsHead; a change to one
// needs the same change to the other, or numbers stand under the wrong heads.
void countsCells(MarkupWriter& out, const RunTally& counts)
{
    cell(out, QStringLiteral("runs"), number(counts.runs()));
    cell(out, QStringLiteral("passed"), number(counts.passed));
    cell(out, QStringLiteral("rejected"), number(counts.withRejectedLines));
    cell(out, QStringLiteral("failed"), number(counts.failed));
    cell(out, QStringLiteral("stopped"), number(counts.stopped));
    cell(out, QStringLiteral("yield"), percentText(counts.yield()));
}

// The third head, "with rejected lines", stands over the cell whose data-figure is "rejected".
const QStringList CountsHead{QStringLiteral("runs"),   QStringLiteral("passed"),  QStringLiteral("with rejected lines"),
                             QStringLiteral("failed"), QStringLiteral("stopped"), QStringLiteral("yield")};

} // namespace bl4410::page
