/*
 * Fits windows onto screens smaller than their design. wrapInScrollArea() rebuilds a window once
 * around a scroll area; fittedSize() later measures that content and the bar above it, and leaves
 * the arithmetic to sizeWithin(). The window system's border is taken as frame size less client
 * size, so it counts for nothing until the window has its frame.
 */
#include "screenfit.h"

#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>

namespace bl4410 {

QScrollArea* wrapInScrollArea(QWidget& window, ContentSize size, int keptInSight)
{
    auto* content = new QWidget;
    content->setObjectName(window.objectName() + QStringLiteral("_content"));
    // Takes the layout from the window; its widgets follow it onto the content.
    QLayout* layout = window.layout();
    // The window must already have a layout, and it has to leave before `outer` is made, as a
    // widget does not take a second one.
    content->setLayout(layout);
    auto* scroll = new QScrollArea(&window);
    scroll->setObjectName(window.objectName() + QStringLiteral("_scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(size == ContentSize::FillsWindow);
    scroll->setWidget(content);
    auto* outer = new QVBoxLayout(&window);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    if (keptInSight > 0) {
        // The first rows go on a bar of their own above the scroll area, in the margins the
        // content has as a child widget (read now that it is one), so the edges line up.
        auto* bar = new QWidget(&window);
        bar->setObjectName(window.objectName() + QStringLiteral("_bar"));
        auto* barLayout = new QVBoxLayout(bar);
        const QMargins margins = layout->contentsMargins();
        barLayout->setContentsMargins(margins.left(), margins.top(), margins.right(), 0);
        barLayout->setSpacing(layout->spacing());
        for (int i = 0; i < keptInSight && layout->count() > 0; ++i) {
            // Index 0 each time, since the next item moves to the front. The bar wraps a widget in
            // an item of its own, so the old item is deleted; a nested layout must lose its parent
            // first, or addLayout() refuses it.
            QLayoutItem* item = layout->takeAt(0);
            if (QWidget* widget = item->widget()) {
                barLayout->addWidget(widget);
                delete item;
            } else if (QLayout* row = item->layout()) {
                row->setParent(nullptr);
                barLayout->addLayout(row);
            } else {
                barLayout->addItem(item);
            }
        }
        outer->addWidget(bar);
    }
    // The scroll area does not resize the content in this mode, so the layout itself holds it at
    // its size hint.
    if (size == ContentSize::Designed)
        layout->setSizeConstraint(QLayout::SetFixedSize);
    outer->addWidget(scroll, 1);
    return scroll;
}

QSize sizeWithin(QSize content, const QRect& screenArea, QSize frame, int scrollBarExtent)
{
    // For content of 800 by 900, an area of 1000 by 700, a border of 10 by 40 and a 16 pixel
    // scroll bar, the room is 990 by 660. The height is cut, so the width grows to 816 and the
    // result is 816 by 660.
    const QSize room = screenArea.size() - frame;
    const bool tooTall = content.height() > room.height();
    const bool tooWide = content.width() + (tooTall ? scrollBarExtent : 0) > room.width();
    const QSize wanted(content.width() + (tooTall ? scrollBarExtent : 0),
                       content.height() + (tooWide ? scrollBarExtent : 0));
    return wanted.boundedTo(room);
}

QRect availableAreaFor(const QRect& frame)
{
    QRect best;
    int bestOverlap = 0;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect overlap = screen->availableGeometry().intersected(frame);
        const int area = overlap.width() * overlap.height();
        // Strictly greater, so the first of two equal overlaps wins and a screen the frame does
        // not touch is not picked.
        if (area > bestOverlap) {
            bestOverlap = area;
            best = screen->availableGeometry();
        }
    }
    if (best.isNull() && QGuiApplication::primaryScreen())
        best = QGuiApplication::primaryScreen()->availableGeometry();
    return best;
}

QRect keptWithin(const QRect& frame, const QRect& area)
{
    // Left and top come last so that they win over right and bottom: a frame 1200 wide on an area
    // from 0 to 999 first moves to -200, then back to 0.
    QRect kept = frame;
    if (kept.right() > area.right())
        kept.moveRight(area.right());
    if (kept.bottom() > area.bottom())
        kept.moveBottom(area.bottom());
    if (kept.left() < area.left())
        kept.moveLeft(area.left());
    if (kept.top() < area.top())
        kept.moveTop(area.top());
    return kept;
}

QSize fittedSize(const QWidget& window, const QScrollArea& content)
{
    const QRect frame = window.frameGeometry();
    const QSize border = frame.size() - window.geometry().size();
    const int extent = window.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &window);
    // A bar kept above the scroll area (wrapInScrollArea) takes its own height off the screen.
    int bar = 0;
    for (const QWidget* child : window.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (child != &content && !child->isWindow() && child->objectName().endsWith(QStringLiteral("_bar")))
            bar += child->sizeHint().height();
    }
    const QRect area = availableAreaFor(frame);
    // The bar's height is held back from the area, then added again: a bar of 40 on an area 700
    // high leaves 660 for content and border.
    return sizeWithin(content.widget()->sizeHint(), area.adjusted(0, bar, 0, 0), border, extent) + QSize(0, bar);
}

QSize boundedToScreen(const QWidget& window, QSize wanted)
{
    const QSize border = window.frameGeometry().size() - window.geometry().size();
    return wanted.boundedTo(availableAreaFor(window.frameGeometry()).size() - border);
}

void resizeWithinScreen(QWidget& window, QSize wanted)
{
    window.resize(boundedToScreen(window, wanted).expandedTo(window.minimumSizeHint()));
}

void bringWithinScreen(QWidget& window)
{
    // The resize comes before the move, as keptWithin() needs the final frame; both use the area
    // found at the start.
    const QRect area = availableAreaFor(window.frameGeometry());
    if (area.contains(window.frameGeometry()))
        return;
    resizeWithinScreen(window, window.size());
    window.move(keptWithin(window.frameGeometry(), area).topLeft());
}

} // namespace bl4410
