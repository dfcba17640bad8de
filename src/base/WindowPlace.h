#pragma once
// Where a top-level window goes on a screen: a remembered place is taken as far as the screen
// allows. The window and its frame (title bar and borders the window manager adds) lie inside
// the screen's available area, so that the status bar at its foot stays in sight.

#include <QMargins>
#include <QRect>
#include <QSize>

namespace hl {

// The window's own rectangle (without its frame) for a wanted one on an available area.
// The window shrinks to the room the area leaves it, never below its minimum, and moves
// only as far as it must to come inside. A window larger than the area even at its minimum
// keeps its top left corner on the area, so that its title bar can still be grabbed.
QRect FitToArea(const QRect& wanted, const QRect& area, const QMargins& frame = {},
                const QSize& minimum = {});

// Whether the window with this frame lies wholly inside the area.
bool InsideArea(const QRect& window, const QRect& area, const QMargins& frame = {});

}  // namespace hl
