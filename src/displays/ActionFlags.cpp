/*
 * Maps channel numbers counted from 1 to a word and a bit of the flags array, and back. Selecting,
 * toggling and testing share the two small helpers, while listing walks the words and bits in
 * rising order.
 */
#include "displays/ActionFlags.h"

#include <cassert>

namespace hl {
namespace {

int32_t Bit(int n) {
  // Channel 23 gives 22 % 10 = 2, so the value 4, in word 22 / 10 = 2.
  return int32_t{1} << ((n - 1) % kEntriesPerList);
}
int Word(int n) {
  return (n - 1) / kEntriesPerList;
}

}  // namespace

void SelectOnly(ActionFlags& flags, int n) {
  assert(n >= 1 && n <= kSensorEntries);
  flags.fill(0);
  flags[Word(n)] = Bit(n);
}

bool ToggleChannel(ActionFlags& flags, int n) {
  assert(n >= 1 && n <= kSensorEntries);
  if (IsChannelSelected(flags, n)) {
    // The bit is known to be set, so subtracting clears it without a borrow.
    flags[Word(n)] -= Bit(n);
    return false;
  }
  flags[Word(n)] += Bit(n);
  return true;
}

bool IsChannelSelected(const ActionFlags& flags, int n) {
  return n >= 1 && n <= kSensorEntries && (flags[Word(n)] & Bit(n)) != 0;
}

bool AnyChannelSelected(const ActionFlags& flags) {
  for (int32_t w : flags)
    if (w >= 1) return true;
  return false;
}

std::vector<int> SelectedChannels(const ActionFlags& flags) {
  std::vector<int> channels;
  for (int k = 0; k < kSensorLists; ++k)
    for (int b = 0; b < kEntriesPerList; ++b)
      if (flags[k] & (int32_t{1} << b)) channels.push_back(kEntriesPerList * k + b + 1);
  return channels;
}

}  // namespace hl
