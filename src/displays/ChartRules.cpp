/*
 * Works out positions, texts and ranges for the charts from plain numbers, with no state of its
 * own. Both NearestPoint overloads share one search. TimeAxisLabels takes its positions from
 * TimeLabels and goes over them twice, first to choose one format for the whole axis and then to
 * write the texts. NiceRange is independent of these.
 */
#include "displays/ChartRules.h"

#include <cmath>
#include <cstdio>

namespace hl {
namespace {

template <typename Points>
int Nearest(const Points& points, TDateTime x) {
  int best = -1;
  double best_distance = 0;
  for (size_t i = 0; i < points.size(); ++i) {
    const double d = std::fabs(points[i].x - x);
    // The strict comparison keeps the earlier point on a tie; the scan does not need the points
    // sorted.
    if (best < 0 || d < best_distance) {
      best = static_cast<int>(i);
      best_distance = d;
    }
  }
  return best;
}

}  // namespace

int NearestPoint(const std::deque<ChartPoint>& points, TDateTime x) {
  return Nearest(points, x);
}

int NearestPoint(const std::vector<ChartPoint>& points, TDateTime x) {
  return Nearest(points, x);
}

std::string ReadoutText(const ChartPoint& point) {
  char value[64];
  std::snprintf(value, sizeof value, "%.3f", point.y);
  return FormatDateTime(point.x) + "," + value;
}

int ReadoutLeft(int pointer_x, int chart_width) {
  return pointer_x < chart_width / 2 ? pointer_x + 15 : pointer_x - 140;
}

std::vector<TDateTime> TimeLabels(TDateTime first, TDateTime last, int max_labels) {
  std::vector<TDateTime> labels;
  // Written as a negation so that a NaN bound also gives no labels; first equal to last is
  // allowed.
  if (!(last >= first) || max_labels < 1) return labels;
  // Steps in seconds, each a divisor of a day or a whole number of days.
  static constexpr double kSteps[] = {1,     2,     5,      10,     15,      30,      60,    120,
                                      300,   600,   900,    1800,   3600,    7200,    10800, 21600,
                                      43200, 86400, 172800, 604800, 2592000, 31536000};
  const double span = (last - first) * 86400.0;
  double step = kSteps[std::size(kSteps) - 1];
  for (double s : kSteps) {
    // A span holds at most this many multiples of s, wherever it starts. Six hours with max_labels
    // 7 gives 6 + 1 = 7 for 3600 s, so labels are hourly; with max_labels 6 the step becomes two
    // hours.
    if (std::floor(span / s) + 1 <= max_labels) {
      step = s;
      break;
    }
  }
  // Multiples of the step counted from 30/12/1899, so labels fall on round times of the day.
  const double first_k = std::ceil(first * 86400.0 / step - 1e-6);
  // Multiplying a whole k, instead of adding up steps, keeps rounding errors from building up; the
  // small tolerance keeps a label that falls exactly on last.
  for (double k = first_k; k * step <= last * 86400.0 + 1e-6; k += 1)
    labels.push_back(k * step / 86400.0);
  return labels;
}

std::vector<TimeLabel> TimeAxisLabels(TDateTime first, TDateTime last, int max_labels) {
  const std::vector<TDateTime> at = TimeLabels(first, last, max_labels);
  std::vector<TimeLabel> labels;
  labels.reserve(at.size());
  const bool within_day = last - first <= 1.0 + 1e-9;
  bool whole_days = true;
  bool whole_minutes = true;
  for (TDateTime t : at) {
    const CivilDateTime c = Decode(t);
    whole_days = whole_days && c.hour == 0 && c.minute == 0 && c.second == 0;
    whole_minutes = whole_minutes && c.second == 0;
  }
  // No day from 30/12/1899 on has number -1, so the first label gets its date. Two-hourly labels
  // from 20:00 on 14/03 read "14/03 20:00", "22:00", "15/03 00:00", "02:00".
  int previous_day = -1;
  for (TDateTime t : at) {
    const CivilDateTime c = Decode(t);
    char date[16], time[16];
    std::snprintf(date, sizeof date, "%02d/%02d", c.day % 100, c.month % 100);
    if (whole_minutes)
      std::snprintf(time, sizeof time, "%02d:%02d", c.hour % 100, c.minute % 100);
    else
      std::snprintf(time, sizeof time, "%02d:%02d:%02d", c.hour % 100, c.minute % 100,
                    c.second % 100);
    const int day = static_cast<int>(std::floor(DatePart(t)));
    std::string text;
    if (!within_day && whole_days)
      text = date;
    else if (!within_day || day != previous_day)
      text = std::string(date) + " " + time;
    else
      text = time;
    previous_day = day;
    labels.push_back({t, std::move(text)});
  }
  return labels;
}

AxisSpan NiceRange(double low, double high) {
  // A NaN also lands here and is caught by the next test.
  if (!(low <= high)) std::swap(low, high);
  if (!std::isfinite(low) || !std::isfinite(high)) return {0, 1};
  const double pad = std::max((high - low) * 0.05, 0.01);
  const double from = low - pad;
  const double to = high + pad;
  // The smallest round step that covers the padded span in at most ten steps.
  const double raw = (to - from) / 10;
  // Starts at the power of ten at or below raw, so the multiplier 10 at the latest reaches it. For
  // 0 to 10 the padded span is -0.5 to 10.5 and raw is 1.1, so step goes from 1 to 2 and the range
  // becomes -2 to 12.
  double step = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 2.5, 5.0, 10.0})
    if (m * step >= raw) {
      step *= m;
      break;
    }
  return {std::floor(from / step) * step, std::ceil(to / step) * step};
}

}  // namespace hl
