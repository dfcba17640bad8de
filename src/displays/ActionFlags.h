#pragma once
// The channel-selection words of a display window: word k stands for "Sensor List k+1", bit b of
// it for entry b+1 of that list, which is channel 10k + b + 1 (counted from 1).

#include <array>
#include <cstdint>
#include <vector>

namespace hl {

inline constexpr int kSensorLists = 10;
inline constexpr int kEntriesPerList = 10;
inline constexpr int kSensorEntries = kSensorLists * kEntriesPerList;

using ActionFlags = std::array<int32_t, kSensorLists>;

// Channel n (1..100) alone: its bit in its word, every other word 0.
void SelectOnly(ActionFlags& flags, int n);
// Flips channel n's bit; true when it is set afterwards.
bool ToggleChannel(ActionFlags& flags, int n);
bool IsChannelSelected(const ActionFlags& flags, int n);
// True when any word is 1 or more.
bool AnyChannelSelected(const ActionFlags& flags);
// The channels whose bits are set, ascending; bits 10 to 31 of a word name no entry.
std::vector<int> SelectedChannels(const ActionFlags& flags);

}  // namespace hl
