#pragma once

#include <vector>

#include "displays/ActionFlags.h"

namespace hl {

// One record of selection words per display window opened since the layout was last loaded,
// indexed by the window's ScreenNumber - 1. Closing a window leaves its record in place.
class WindowTable {
 public:
  // Appends a zeroed record and returns the new window's ScreenNumber.
  int Append();
  // Empties the table; the next window gets ScreenNumber 1.
  void Clear();
  int Count() const { return static_cast<int>(records_.size()); }
  ActionFlags& Record(int screen_number);
  const ActionFlags& Record(int screen_number) const;

 private:
  std::vector<ActionFlags> records_;
};

}  // namespace hl
