/*
 * Puts burst presets into words: the user preset from the numbers given, the others by looking up
 * their code in kBurstPresets, with empty words when nothing matches.
 */
#include "instrument/BurstPresets.h"

namespace hl {

BurstWords DescribeBurst(int preset, int user_period_s, int user_interval_min) {
  if (preset == kUserBurstPreset)
    return {std::to_string(user_period_s) + " seconds",
            std::to_string(user_interval_min) + " minutes"};
  for (const BurstPreset& p : kBurstPresets)
    if (p.number == preset) return {p.period, p.interval};
  return {};
}

std::string BurstPresetItem(const BurstPreset& preset) {
  return "B" + std::to_string(preset.number) + " " + preset.period + " / " + preset.interval;
}

}  // namespace hl
