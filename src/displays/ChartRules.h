#pragma once
// What the chart windows share beyond their series: the value read-out and the labels of the
// time axis.

#include <deque>
#include <string>
#include <vector>

#include "base/DateTime.h"
#include "displays/GraphSeries.h"

namespace hl {

// Index of the point whose x lies nearest to x (the earlier one on a tie), -1 when there is none.
int NearestPoint(const std::deque<ChartPoint>& points, TDateTime x);
int NearestPoint(const std::vector<ChartPoint>& points, TDateTime x);

// "dd/mm/yyyy hh:nn:ss,0.000", for example 14/03/2024 10:15:00,1.234.
std::string ReadoutText(const ChartPoint& point);
// Left edge of the read-out box: right of the pointer in the left half of the chart, left of it
// otherwise.
int ReadoutLeft(int pointer_x, int chart_width);

// Positions of the time-axis labels between first and last: whole multiples of a step chosen so
// that at most max_labels fit, the step being at least a second.
std::vector<TDateTime> TimeLabels(TDateTime first, TDateTime last, int max_labels);

// A time-axis label: its position and its text.
struct TimeLabel {
  TDateTime at = 0;
  std::string text;
  bool operator==(const TimeLabel&) const = default;
};
// The labels of TimeLabels with their texts, read straight from the date-time values (no time
// zone is applied). Within a span of at most a day: "HH:mm" ("HH:mm:ss" for steps under a
// minute), with "dd/MM HH:mm" on the first label and wherever the date changes. Over a longer
// span every label is "dd/MM HH:mm", or "dd/MM" when the labels fall on whole days. Texts are
// distinct, as the category axis needs.
std::vector<TimeLabel> TimeAxisLabels(TDateTime first, TDateTime last, int max_labels);

// The range of an automatic value axis: the points' lowest and highest value widened to whole
// multiples of a round step (1, 2, 2.5 or 5 times a power of ten; about ten steps at most), with
// at least a twentieth of the spread (and never less than 0.01) to spare on either side.
struct AxisSpan {
  double min = 0;
  double max = 0;
  bool operator==(const AxisSpan&) const = default;
};
AxisSpan NiceRange(double low, double high);

}  // namespace hl
