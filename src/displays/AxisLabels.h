#pragma once
// The labels of a value axis as the chart prints them, and how an axis keeps them telling its
// ticks apart: an automatic axis takes a range whose ticks fall on round numbers that its label
// format prints exactly, and any axis whose labels would still repeat (a fixed or panned range, a
// label every so often) prints them with more decimals.

#include <string>
#include <string_view>
#include <vector>

#include "displays/ChartRules.h"

namespace hl {

// Where the ticks of a value axis stand: count ticks spread over [min, max] with both ends
// included, or (interval > 0) every interval counted from anchor within [min, max].
struct AxisTicks {
  double min = 0;
  double max = 1;
  int count = 5;
  double interval = 0;
  double anchor = 0;
};
std::vector<double> TickValues(const AxisTicks& ticks);

// A tick's label with a printf format of one number conversion (IsSafeLabelFormat), as the chart
// prints it: integer conversions take the value cut to a whole number.
std::string FormatAxisLabel(std::string_view format, double value);
// The decimals a label format prints: the precision of a fixed-point conversion (6 when it gives
// none), 0 for an integer conversion, -1 when the format prints no fixed number of decimals.
int LabelDecimals(std::string_view format);

// The range of an automatic value axis with ticks.count ticks (at least 2): the points' lowest
// and highest value with at least a twentieth of the spread (and never less than 0.01) to spare,
// widened so that every tick stands on a whole multiple of a round step (1, 2, 2.5 or 5 times a
// power of ten) that a format of `decimals` decimals prints exactly; any step when decimals is
// negative.
AxisSpan NiceTickRange(double low, double high, int tick_count, int decimals);

// The format the axis prints its ticks with: the given one when its labels are distinct, else
// the same fixed-point format with the fewest more decimals (up to 12) that make them so. A
// format that is not safe or not fixed-point is given back as it is.
std::string DistinctLabelFormat(std::string_view format, const AxisTicks& ticks);

}  // namespace hl
