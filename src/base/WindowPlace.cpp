#include "base/WindowPlace.h"

#include <algorithm>

namespace hl {
namespace {

// One axis: the window's start and length for a wanted start and length, on an area from
// area_start of area_length, with the frame's parts before and after.
void FitAxis(int wanted_start, int wanted_length, int area_start, int area_length, int before,
             int after, int minimum, int& start, int& length) {
  const int room = area_length - before - after;
  length = std::max(std::min(wanted_length, room), std::max(minimum, 1));
  const int lowest = area_start + before;
  const int highest = area_start + area_length - after - length;
  start = std::max(std::min(wanted_start, highest), lowest);
}

}  // namespace

QRect FitToArea(const QRect& wanted, const QRect& area, const QMargins& frame,
                const QSize& minimum) {
  if (!area.isValid()) return wanted;
  int left = 0, width = 0, top = 0, height = 0;
  FitAxis(wanted.left(), wanted.width(), area.left(), area.width(), frame.left(), frame.right(),
          minimum.width(), left, width);
  FitAxis(wanted.top(), wanted.height(), area.top(), area.height(), frame.top(), frame.bottom(),
          minimum.height(), top, height);
  return QRect(left, top, width, height);
}

bool InsideArea(const QRect& window, const QRect& area, const QMargins& frame) {
  return area.contains(window.marginsAdded(frame));
}

}  // namespace hl
