#include "displays/AxisDialogOutcome.h"

#include <algorithm>
#include <charconv>

namespace hl {

std::optional<int32_t> ReadWholeNumber(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string NotAnIntegerMessage(std::string_view text) {
  return "'" + std::string(text) + "' is not a valid integer value";
}

std::optional<std::string> AxisDialogOutcome::AcceptScale(std::string_view minimum,
                                                          std::string_view maximum) {
  const auto min = ReadWholeNumber(minimum);
  if (!min) return NotAnIntegerMessage(minimum);
  value_min_ = *min;
  const auto max = ReadWholeNumber(maximum);
  if (!max) return NotAnIntegerMessage(maximum);
  value_max_ = *max;
  value_auto_ = false;
  return std::nullopt;
}

void AxisDialogOutcome::AcceptTime(TDateTime earliest, TDateTime latest) {
  time_min_ = earliest;
  time_max_ = latest;
  time_auto_ = false;
}

AxisRange AxisDialogOutcome::ValueRange() const {
  if (value_auto_) return {};
  const double low = std::min(value_min_, value_max_);
  const double high = std::max(value_min_, value_max_);
  return {false, low, high == low ? low + 1 : high};
}

AxisRange AxisDialogOutcome::TimeRange() const {
  if (time_auto_) return {};
  double low = std::min(time_min_, time_max_);
  double high = std::max(time_min_, time_max_);
  if (high - low < 1.0 / 86400) {
    const double middle = (low + high) / 2;
    low = middle - 30.0 / 86400;
    high = middle + 30.0 / 86400;
  }
  return {false, low, high};
}

}  // namespace hl
