/*
 * Shows a run's verdict as bold text on a colour, with an optional detail line below it. One table
 * feeds both the style sheet and colourOf, so a caller that asks for a colour gets the label's
 * own. The font the label started with is kept, and both the enlarged text and the detail's size
 * are worked out from it.
 */
#include "verdictlabel.h"

#include <array>

namespace bl4410 {

namespace {

struct VerdictColour {
    Verdict verdict;
    const char* background;
    const char* text; // contrast on that background
};

constexpr std::array<VerdictColour, 4> Colours{{
    {Verdict::Passed, "#1e8e3e", "#ffffff"},
    {Verdict::CompletedWithRejectedLines, "#f0a000", "#000000"},
    {Verdict::Failed, "#d01c1c", "#ffffff"},
    {Verdict::Stopped, "#808080", "#ffffff"},
}};

// Null for a verdict without a row, such as None; both callers take that as no colour.
const VerdictColour* rowOf(Verdict verdict)
{
    for (const VerdictColour& row : Colours) {
        if (row.verdict == verdict)
            return &row;
    }
    return nullptr;
}

} // namespace

VerdictLabel::VerdictLabel(Size size, QWidget* parent)
    : QLabel(parent)
{
    setObjectName(QStringLiteral("verdict"));
    setAccessibleName(QStringLiteral("Verdict"));
    setAlignment(Qt::AlignCenter);
    setWordWrap(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_plainFont = font();
    setSize(size);
    clearVerdict();
}

void VerdictLabel::setSize(Size size)
{
    // Starting from the saved font keeps repeated calls from compounding: 10pt gives 18pt on every
    // Large call, and Plain returns to 10pt.
    QFont shown = m_plainFont;
    shown.setBold(true);
    if (size == Size::Large)
        shown.setPointSizeF(shown.pointSizeF() * 1.8);
    setFont(shown);
    setMargin(size == Size::Large ? 6 : 2);
    // Room for one line of text at its size, so a verdict coming does not move the boxes.
    setMinimumHeight(fontMetrics().height() + 2 * margin());
}

QColor VerdictLabel::colourOf(Verdict verdict)
{
    const VerdictColour* row = rowOf(verdict);
    return row ? QColor(QLatin1String(row->background)) : QColor();
}

void VerdictLabel::showVerdict(Verdict verdict, const QString& text, const QString& detail)
{
    m_verdict = verdict;
    m_plainText = detail.isEmpty() ? text : text + QLatin1Char('\n') + detail;
    if (detail.isEmpty()) {
        // Set again each time, since an earlier detail may have left rich text on, and markup in
        // the text would then be interpreted.
        setTextFormat(Qt::PlainText);
        setText(text);
    } else {
        setTextFormat(Qt::RichText);
        setText(QStringLiteral("%1<br><span style=\"font-size:%2pt; font-weight:normal\">%3</span>")
                    .arg(text.toHtmlEscaped())
                    .arg(m_plainFont.pointSizeF())
                    .arg(detail.toHtmlEscaped()));
    }
    setAccessibleDescription(m_plainText);
    // Whatever a small window cuts off, the whole verdict is a hover away.
    setToolTip(m_plainText);
    const VerdictColour* row = rowOf(verdict);
    // Without a row, the empty style sheet takes off the previous verdict's colours.
    setStyleSheet(row ? QStringLiteral("QLabel { background-color: %1; color: %2; border-radius: 3px; }")
                            .arg(QLatin1String(row->background), QLatin1String(row->text))
                      : QString());
}

} // namespace bl4410
