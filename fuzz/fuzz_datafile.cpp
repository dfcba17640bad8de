// Any file, however broken, opens as a data file or is refused without crashing, hanging or
// reading out of bounds, and what it shows keeps to the limits of the view.

#include <cstddef>
#include <cstdint>
#include <string>

#include "InputFile.h"
#include "displays/DataFileView.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::WriteInputFile(data, size);
  for (const int view_points : {0, 3, 60}) {
    hl::DataFileView view;
    const auto outcome = view.Open(path, view_points, 2026);
    if (outcome == hl::DataFileView::Outcome::kNotOpened) __builtin_trap();
    if (view.Count() > hl::DataFileView::kMaxSeries) __builtin_trap();
    if (view.Titles().size() != static_cast<size_t>(view.Count())) __builtin_trap();
    for (int s = 0; s < view.Count(); ++s) {
      if (view.Points(s).size() > static_cast<size_t>(view_points) + 1) __builtin_trap();
      for (const hl::ChartPoint& p : view.Points(s))
        if (!(p.y < 9999)) __builtin_trap();
    }
  }
  return 0;
}
