/*
 * Cuts a line into tab-separated fields from the front; the text after the last tab stays in
 * `rest` for the caller.
 */
#include "base/DataFileText.h"

namespace hl {

std::string_view DropCarriageReturn(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

bool NextField(std::string_view& rest, std::string_view& field) {
  const size_t tab = rest.find('\t');
  if (tab == std::string_view::npos) return false;
  field = rest.substr(0, tab);
  rest.remove_prefix(tab + 1);
  return true;
}

}  // namespace hl
