/*
 * Keeps column widths in one section of an INI file: loading filters out unusable numbers, and
 * saving writes the keys over what the file already holds.
 */
#include "displays/ColumnSizes.h"

#include "base/IniDocument.h"

namespace hl {

std::string ColumnSizeFile(const std::string& root) {
  return root + "/Setup/colsizes.ini";
}

std::vector<int> LoadColumnSizes(const std::string& path) {
  IniDocument ini;
  std::vector<int> widths;
  if (ini.Load(path)) return widths;
  for (int c = 0; c < kMaxStoredColumns; ++c) {
    const int w = ini.ReadInteger(kColumnSizeSection, "Col" + std::to_string(c), 0);
    // An unusable width becomes 0 instead of being skipped, so later columns keep their index.
    // Trailing zeros are then dropped: 80, 0, 120, 0 comes back as 80, 0, 120.
    widths.push_back(w > 0 && w <= kMaxColumnWidth ? w : 0);
  }
  while (!widths.empty() && widths.back() == 0) widths.pop_back();
  return widths;
}

std::optional<std::string> SaveColumnSizes(const std::string& path,
                                           const std::vector<int>& widths) {
  IniDocument ini;
  // A file that exists but cannot be read is not replaced: it may hold more than widths.
  if (auto failure = ini.Load(path)) return failure;
  for (size_t c = 0; c < widths.size() && c < static_cast<size_t>(kMaxStoredColumns); ++c)
    ini.WriteInteger(kColumnSizeSection, "Col" + std::to_string(c), widths[c]);
  return ini.Save(path);
}

}  // namespace hl
