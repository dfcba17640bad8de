/*
 * Stores selection records in a growing vector and finds them by 1-based screen number; since
 * Append can move the records, a reference from Record must not be held across it.
 */
#include "displays/WindowTable.h"

#include <cassert>
#include <cstddef>

namespace hl {

int WindowTable::Append() {
  records_.push_back(ActionFlags{});
  return Count();
}

void WindowTable::Clear() {
  records_.clear();
}

ActionFlags& WindowTable::Record(int screen_number) {
  assert(screen_number >= 1 && screen_number <= Count());
  return records_[static_cast<std::size_t>(screen_number) - 1];
}

const ActionFlags& WindowTable::Record(int screen_number) const {
  assert(screen_number >= 1 && screen_number <= Count());
  return records_[static_cast<std::size_t>(screen_number) - 1];
}

}  // namespace hl
