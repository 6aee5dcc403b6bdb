#pragma once

#include "report/linefigures.h"
#include "report/markupwriter.h"

#include <QList>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace bl4410 {

// The report page's charts, inline SVG written through the page's writer. Each chart has its
// numbers in a table beside it; a chart's own texts are short labels of them.

inline const QString PassedColour = QStringLiteral("#2e8b57");
inline const QString RejectedColour = QStringLiteral("#d99a00");
inline const QString FailedColour = QStringLiteral("#c62828");
inline const QString StoppedColour = QStringLiteral("#8d8d8d");
inline const QString PlainColour = QStringLiteral("#3b7dd8");

// The colour of a yield: good, doubtful, bad, or none (only stopped runs).
[[nodiscard]] QString yieldColour(const std::optional<double>& yield);

struct Bar {
    QString label;
    double value = 0;
    QString text; // the value as written at the bar's end
    QString colour = PlainColour;
    int minimumWidth = 0; // pixels even at 0: a bar that must never vanish
};

// Horizontal bars, one a row, scaled to `full` (the largest value when 0). With `track`, each bar
// lies on a light track as long as `full`, so a short bar reads as short of the whole.
void barChart(MarkupWriter& out, const QString& title, const QList<Bar>& bars, double full = 0, bool track = false);

// The runs of a group as one bar in four parts (passed, with rejected lines, failed, stopped), with a key.
void outcomeChart(MarkupWriter& out, const RunTally& counts);

// Runs per hour as columns, the hour's yield as a line over them (0 to 100%).
void hourChart(MarkupWriter& out, const QList<HourFigures>& hours, const QTimeZone& zone);

// Runs per quarter of an hour as columns, the passed part of each in its colour.
void quarterChart(MarkupWriter& out, const QList<QuarterFigures>& quarters, const QTimeZone& zone);

} // namespace bl4410
