#pragma once
// The column widths of the scroll windows, kept in <root>/Setup/colsizes.ini, section
// "Scroll Data", one key "Col" + column index per column, in pixels.

#include <optional>
#include <string>
#include <vector>

namespace hl {

inline constexpr char kColumnSizeSection[] = "Scroll Data";
// Widths beyond this are not ours; more columns than a full channel table has are not kept.
inline constexpr int kMaxColumnWidth = 4000;
inline constexpr int kMaxStoredColumns = 2 * 100 + 2;

std::string ColumnSizeFile(const std::string& root);
// Width per column index; 0 where the file has none that can be used.
std::vector<int> LoadColumnSizes(const std::string& path);
// All columns at once, written beside the file and renamed over it; other sections are kept.
// Gives the reason when it fails.
std::optional<std::string> SaveColumnSizes(const std::string& path, const std::vector<int>& widths);

}  // namespace hl
