/*
 * Carries the choices of a value dialog and a time dialog from opening to closing, and turns them
 * into ranges an axis can take. Each dialog runs as a pair: the Offer call gives the starting
 * entries and, for an automatic axis, remembers them; the Accept call compares the returned
 * entries with that memory and then drops it. Equal entries keep the axis automatic, others are
 * stored as a fixed range. Offer has to come before each Accept, or an untouched dialog would fix
 * the axis.
 */
#include "displays/AxisDialogOutcome.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace hl {

std::optional<double> ReadAxisNumber(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // std::from_chars takes no leading plus, so it is removed first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  // Digits and one point only: no exponents, no "inf" or "nan".
  size_t digits = 0, points = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9')
      ++digits;
    else if (c == '.')
      ++points;
    else if (!(c == '-' && i == 0))
      return std::nullopt;
  }
  // Refuses "-", "." and "1.2.3", while "5." and ".5" pass because one digit is enough.
  if (digits == 0 || points > 1) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Digits alone can still overflow a double; from_chars reports that as an error, and the text is
  // refused.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string NotANumberMessage(std::string_view text) {
  return "'" + std::string(text) + "' is not a valid number";
}

namespace {
std::string Fixed(double value, int decimals) {
  char text[64];
  // A negative number of decimals prints as a whole number.
  std::snprintf(text, sizeof text, "%.*f", std::clamp(decimals, 0, 6), value);
  return text;
}
}  // namespace

ScaleTexts AxisDialogOutcome::OfferScale(const AxisRange& current, int decimals) {
  // An axis whose ends are equal counts as having no range; it is offered the stored numbers, at
  // first 0 and 25.
  const bool known = current.max > current.min;
  ScaleTexts texts{Fixed(known ? current.min : value_min_, decimals),
                   Fixed(known ? current.max : value_max_, decimals)};
  if (current.automatic)
    offered_scale_ = texts;
  else
    offered_scale_.reset();
  return texts;
}

std::optional<std::string> AxisDialogOutcome::AcceptScale(std::string_view minimum,
                                                          std::string_view maximum) {
  if (offered_scale_ && offered_scale_->minimum == minimum && offered_scale_->maximum == maximum) {
    // Nothing edited on an automatic axis: it goes on following its points.
    offered_scale_.reset();
    value_auto_ = true;
    return std::nullopt;
  }
  offered_scale_.reset();
  const auto min = ReadAxisNumber(minimum);
  if (!min) return NotANumberMessage(minimum);
  value_min_ = *min;
  const auto max = ReadAxisNumber(maximum);
  if (!max) return NotANumberMessage(maximum);
  value_max_ = *max;
  value_auto_ = false;
  return std::nullopt;
}

std::pair<TDateTime, TDateTime> AxisDialogOutcome::OfferTime(const AxisRange& current,
                                                             TDateTime now) {
  // Drops the milliseconds, so 12345 ms become 12000.
  const auto whole = [](TDateTime t) { return FromMilliseconds(ToMilliseconds(t) / 1000 * 1000); };
  const bool known = current.max > current.min;
  const std::pair<TDateTime, TDateTime> offered{whole(known ? current.min : now),
                                                whole(known ? current.max : now)};
  if (current.automatic)
    offered_time_ = offered;
  else
    offered_time_.reset();
  return offered;
}

void AxisDialogOutcome::AcceptTime(TDateTime earliest, TDateTime latest) {
  // Compared as milliseconds, so a difference in the last bits of a time does not count as an
  // edit.
  const bool untouched = offered_time_ &&
                         ToMilliseconds(offered_time_->first) == ToMilliseconds(earliest) &&
                         ToMilliseconds(offered_time_->second) == ToMilliseconds(latest);
  offered_time_.reset();
  if (untouched) {
    // Nothing edited on a following axis: a live graph keeps moving with its data.
    time_auto_ = true;
    return;
  }
  time_min_ = earliest;
  time_max_ = latest;
  time_auto_ = false;
}

AxisRange AxisDialogOutcome::ValueRange() const {
  if (value_auto_) return {};
  const double low = std::min(value_min_, value_max_);
  const double high = std::max(value_min_, value_max_);
  // Equal ends would leave no height to draw in: 5 and 5 become 5 to 6.
  return {false, low, high == low ? low + 1 : high};
}

AxisRange AxisDialogOutcome::TimeRange() const {
  if (time_auto_) return {};
  double low = std::min(time_min_, time_max_);
  double high = std::max(time_min_, time_max_);
  // Times count in days, so 1/86400 is one second. Ends 0.4 s apart also give way to 30 seconds on
  // either side of their middle.
  if (high - low < 1.0 / 86400) {
    const double middle = (low + high) / 2;
    low = middle - 30.0 / 86400;
    high = middle + 30.0 / 86400;
  }
  return {false, low, high};
}

}  // namespace hl
