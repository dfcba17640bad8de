#include "displays/AxisLabels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "displays/ChartAppearance.h"

namespace hl {
namespace {

// Bounds the tick list, also when the interval is tiny beside the range.
constexpr int kMaxTicks = 1000;
constexpr int kMaxDecimals = 12;

// Position of the conversion letter of a safe format, and of the "." of its precision (npos
// when it has none).
struct Conversion {
  size_t letter = std::string_view::npos;
  size_t dot = std::string_view::npos;
};

// Skips each "%%" and scans from the first single "%" to its letter: "%5.1f" gives dot 2 and
// letter 4. Callers index the format with letter, so the format must be a safe one, where a letter
// is sure to be found.
Conversion FindConversion(std::string_view format) {
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    if (i + 1 < format.size() && format[i + 1] == '%') {
      ++i;
      continue;
    }
    Conversion c;
    for (size_t j = i + 1; j < format.size(); ++j) {
      if (format[j] == '.') c.dot = j;
      if (std::string_view("diucoxXfFeEgGaA").find(format[j]) != std::string_view::npos) {
        c.letter = j;
        return c;
      }
    }
    return {};
  }
  return {};
}

bool Distinct(std::string_view format, const std::vector<double>& values) {
  std::set<std::string> seen;
  for (double v : values)
    if (!seen.insert(FormatAxisLabel(format, v)).second) return false;
  return true;
}

}  // namespace

std::vector<double> TickValues(const AxisTicks& t) {
  std::vector<double> values;
  if (!std::isfinite(t.min) || !std::isfinite(t.max) || t.max < t.min) return values;
  if (t.interval > 0) {
    // The first tick at or above min: with min 3, anchor 0 and interval 5 it is 5.
    const double first = t.anchor + std::ceil((t.min - t.anchor) / t.interval) * t.interval;
    // Repeated adding gathers rounding errors; the slack keeps a last tick that lands a hair above
    // max.
    for (double v = first; v <= t.max + t.interval * 1e-9 && values.size() < kMaxTicks;
         v += t.interval)
      values.push_back(v);
    return values;
  }
  // At least 2, because the spacing below divides by count - 1.
  const int count = std::clamp(t.count, 2, kMaxTicks);
  for (int i = 0; i < count; ++i) values.push_back(t.min + i * (t.max - t.min) / (count - 1));
  return values;
}

std::string FormatAxisLabel(std::string_view format, double value) {
  if (!IsSafeLabelFormat(format)) return {};
  const std::string f(format);
  const Conversion c = FindConversion(format);
  const char letter = format[c.letter];
  char text[512];
  if (std::string_view("dic").find(letter) != std::string_view::npos)
    std::snprintf(text, sizeof text, f.c_str(), static_cast<long long>(value));
  else if (std::string_view("uoxX").find(letter) != std::string_view::npos)
    std::snprintf(text, sizeof text, f.c_str(), static_cast<unsigned long long>(value));
  else
    std::snprintf(text, sizeof text, f.c_str(), value);
  return text;
}

int LabelDecimals(std::string_view format) {
  if (!IsSafeLabelFormat(format)) return -1;
  const Conversion c = FindConversion(format);
  const char letter = format[c.letter];
  if (std::string_view("diucoxX").find(letter) != std::string_view::npos) return 0;
  if (letter != 'f' && letter != 'F') return -1;
  if (c.dot == std::string_view::npos) return 6;
  // A point without digits, as in "%.f", leaves 0, which is also how printf takes it.
  int decimals = 0;
  for (size_t i = c.dot + 1; i < c.letter; ++i) decimals = decimals * 10 + (format[i] - '0');
  return decimals;
}

// Tries round steps from small to large and takes the first whose intervals, begun at a multiple
// of the step, cover the padded range. For 0 to 10 with 5 ticks and 0 decimals the range to cover
// is -0.5 to 10.5: steps 1 and 2 fall short, 2.5 is skipped as not whole, and 5 gives -5 to 15.
AxisSpan NiceTickRange(double low, double high, int tick_count, int decimals) {
  // Written with a negation so that NaN enters here too; the next check then returns 0 to 1.
  if (!(low <= high)) std::swap(low, high);
  if (!std::isfinite(low) || !std::isfinite(high)) return {0, 1};
  const int intervals = std::clamp(tick_count, 2, kMaxTicks) - 1;
  const double pad = std::max((high - low) * 0.05, 0.01);
  const double from = low - pad;
  const double to = high + pad;
  const double unit = decimals >= 0 ? std::pow(10.0, -std::min(decimals, kMaxDecimals)) : 0;
  // The power of ten at or below the smallest step that could do, so no smaller round step is
  // missed.
  double power = std::pow(10.0, std::floor(std::log10((to - from) / intervals)));
  for (;; power *= 10) {
    for (double m : {1.0, 2.0, 2.5, 5.0}) {
      const double step = m * power;
      // A step the labels cannot print exactly would give labels that read alike.
      if (step < unit * (1 - 1e-9)) continue;
      // With one decimal the unit is 0.1, so 0.25 is skipped: it is 2.5 units.
      if (unit > 0 && std::fabs(step / unit - std::round(step / unit)) > 1e-6) continue;
      const double first = std::floor(from / step) * step;
      if (first + intervals * step >= to) return {first, first + intervals * step};
    }
    // Ends the search if the power overflows to infinity; the padded range is then returned
    // without rounding.
    if (!std::isfinite(power)) return {from, to};
  }
}

std::string DistinctLabelFormat(std::string_view format, const AxisTicks& ticks) {
  std::string given(format);
  const std::vector<double> values = TickValues(ticks);
  if (!IsSafeLabelFormat(format) || Distinct(format, values)) return given;
  const Conversion c = FindConversion(format);
  const char letter = format[c.letter];
  if (letter != 'f' && letter != 'F') return given;
  const int decimals = LabelDecimals(format);
  // The precision goes in place of the one given, or straight before the letter.
  const size_t from = c.dot == std::string_view::npos ? c.letter : c.dot;
  for (int d = decimals + 1; d <= kMaxDecimals; ++d) {
    std::string raised = given.substr(0, from) + "." + std::to_string(d) + given.substr(c.letter);
    if (Distinct(raised, values)) return raised;
  }
  return given;
}

}  // namespace hl
