#pragma once
// The instrument's burst presets: B1 to B5 each sample for a fixed period and then sleep for a
// fixed interval; preset 52 takes the user's own period and interval.

#include <array>
#include <string>

namespace hl {

struct BurstPreset {
  int number;            // the InstrumentSettings::BurstPreset code, 1 to 5
  const char* period;    // "30 seconds"
  const char* interval;  // "1 minute"
};

inline constexpr int kUserBurstPreset = 52;

inline constexpr std::array<BurstPreset, 5> kBurstPresets = {{
    {1, "30 seconds", "1 minute"},
    {2, "40 seconds", "6 minutes"},
    {3, "40 seconds", "10 minutes"},
    {4, "40 seconds", "15 minutes"},
    {5, "60 seconds", "30 minutes"},
}};

// A preset's period and interval in words; for the user preset, the given seconds and minutes.
// Both empty for a code that is no preset.
struct BurstWords {
  std::string period;
  std::string interval;
};
BurstWords DescribeBurst(int preset, int user_period_s, int user_interval_min);

// A preset as the set-up page offers it: "B1 30 seconds / 1 minute".
std::string BurstPresetItem(const BurstPreset& preset);

}  // namespace hl
