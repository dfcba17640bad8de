// Any file, however broken, is listed in a scroll window or refused without crashing, hanging or
// reading out of bounds, and what it lists keeps to the rows of the view and the columns of the
// layouts.

#include <cstddef>
#include <cstdint>
#include <string>

#include "InputFile.h"
#include "displays/ScrollDisplay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::WriteInputFile(data, size);
  for (const int view_points : {0, 3, 60}) {
    hl::ScrollDisplay scroll;
    const hl::ScrollDisplay::FileOutcome outcome = scroll.OpenFile(path, view_points);
    if (outcome == hl::ScrollDisplay::FileOutcome::kNotOpened) __builtin_trap();
    // A file that fits no layout is refused before any column is made, and lists nothing.
    if (outcome == hl::ScrollDisplay::FileOutcome::kInvalidData && scroll.ColumnCount() == 0) {
      if (scroll.RowCount() != 0) __builtin_trap();
      continue;
    }
    if (scroll.ColumnCount() < 1) __builtin_trap();
    if (scroll.RowCount() > (view_points > 0 ? view_points - 1 : 0)) __builtin_trap();
    for (int r = 0; r < scroll.RowCount(); ++r)
      for (int c = 11; c < scroll.ColumnCount(); ++c)
        if (!scroll.Cell(r, c).text.empty()) __builtin_trap();
  }
  return 0;
}
