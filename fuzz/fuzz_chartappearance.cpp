// Any text, however broken, is taken as a chart appearance or refused without crashing, and what
// is taken writes out and reads back as the same appearance.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "displays/ChartAppearance.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  hl::ChartAppearance appearance;
  if (!appearance.FromJson(std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
  hl::ChartAppearance again;
  if (!again.FromJson(appearance.ToJson())) __builtin_trap();
  if (!(again == appearance)) __builtin_trap();
  for (const hl::SeriesAppearance& s : appearance.series)
    if (s.points.size() > static_cast<size_t>(hl::kMaxAppearancePoints)) __builtin_trap();
  return 0;
}
