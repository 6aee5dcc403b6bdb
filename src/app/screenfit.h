#pragma once

#include <QRect>
#include <QSize>

class QScrollArea;
class QWidget;

namespace bl4410 {

// How the content of a window wrapped by wrapInScrollArea() takes its size.
enum class ContentSize {
    Designed,    // always the size its layout asks for (windows of a designed, locked size)
    FillsWindow, // the window's size, never below the least its layout needs (resizable windows)
};

// Moves `window`'s layout, with every control in it, onto a content widget inside a frameless
// scroll area that fills the window. The content never shrinks below the size its layout asks
// for (Designed) or needs (FillsWindow), so a window cut down to a small screen shows scroll bars
// instead of squeezing or losing controls; while the window is large enough no scroll bar shows.
// The layout's first `keptInSight` items (the buttons an operator needs most) go on a bar above
// the scroll area instead, always in sight.
QScrollArea* wrapInScrollArea(QWidget& window, ContentSize size = ContentSize::Designed, int keptInSight = 0);

// The part of `wanted` that the available area of `window`'s screen, less the border the window
// system adds, can hold.
[[nodiscard]] QSize boundedToScreen(const QWidget& window, QSize wanted);

// The outer size for a window whose content asks for `content`: that size, or less where the
// available area of `screenArea` (less `frame`, the border the window system adds) is smaller,
// with room for the scroll bar the cut calls for.
[[nodiscard]] QSize sizeWithin(QSize content, const QRect& screenArea, QSize frame, int scrollBarExtent);

// The available area of the present screen that `frame` overlaps most; the primary screen's when
// it overlaps none.
[[nodiscard]] QRect availableAreaFor(const QRect& frame);

// `frame` moved, as little as it takes, so its top-left part lies within `area`: the whole of
// it where it fits, else its top and left edges (title bar and close button stay reachable).
[[nodiscard]] QRect keptWithin(const QRect& frame, const QRect& area);

// The size `window` takes so that it fits the screen it is on: its content's designed size, or
// the screen's available area with scroll bars. `content` is what wrapInScrollArea() returned.
[[nodiscard]] QSize fittedSize(const QWidget& window, const QScrollArea& content);

// Resizes `window` to `wanted`, or less where the available area of its screen (less the border
// the window system adds) is smaller, never below the window's minimum size hint.
void resizeWithinScreen(QWidget& window, QSize wanted);

// A shown window that reaches past its screen's available area is made to fit it and moved
// within it; the window system's border is known only once the window is shown.
void bringWithinScreen(QWidget& window);

} // namespace bl4410
