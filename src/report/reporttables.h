#pragma once

#include "programming/runend.h"
#include "report/markupwriter.h"

#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <functional>
#include <optional>

// The pieces of the report page's HTML tables and the words its figures are written in.
namespace bl4410::page {

extern const QString Dash;           // a figure there is none of
extern const QStringList CountsHead; // the columns countsCells() writes

QString number(qint64 value);
QString percentText(const std::optional<double>& value);
QString secondsText(const std::optional<double>& value);
// A span of time as hours, minutes and seconds: "2:05:09".
QString durationText(qint64 ms);
QString offsetText(int seconds);
// A time as the station's clock shows it, with its offset from UTC.
QString localTime(qint64 utcMs, const QTimeZone& zone, const QString& format = QStringLiteral("yyyy-MM-dd HH:mm"));

// <td data-figure="figure">text</td>
void cell(MarkupWriter& out, const QString& figure, const QString& text);
void textCell(MarkupWriter& out, const QString& text);
void rowHead(MarkupWriter& out, const QString& text);
void headCells(MarkupWriter& out, const QStringList& names);
void tableStart(MarkupWriter& out, const QString& kind);
// A table row of one station or place, named as the page names it (data-place).
void placeRowStart(MarkupWriter& out, const QString& name);
// One labelled figure as a row of a two-column table.
void figureRow(MarkupWriter& out, const QString& figure, const QString& name, const QString& value);
void paragraph(MarkupWriter& out, const QString& text);
// A chart and the table of its numbers side by side.
void pair(MarkupWriter& out, const std::function<void()>& chart, const std::function<void()>& numbers);
// The runs, passed, rejected, failed, stopped and yield cells of a row.
void countsCells(MarkupWriter& out, const RunTally& counts);

} // namespace bl4410::page
