/*
 * Turns a logged text into a number by demanding that the whole trimmed text be a finite one.
 */
#include "core/LoggedSample.h"

#include <charconv>
#include <cmath>

#include "core/Store.h"

namespace hl {

std::optional<double> LoggedValueOf(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty() || text == kNoDataText) return std::nullopt;
  // std::from_chars takes no leading plus, so "+1.25" would otherwise give no value.
  if (text.front() == '+') text.remove_prefix(1);
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v))
    return std::nullopt;
  return v;
}

}  // namespace hl
