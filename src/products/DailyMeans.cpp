/*
 * Turns hourly levels into one mean a day, then into one a month. DailyMeans lays the levels on a
 * dense grid of hours, NaN where there is none, and runs two filters over it, both centred on the
 * day's noon. MonthlyMeans takes that list in day order and averages the f119 results; x0 plays no
 * part there. Gaps travel as NaN, so a refused day or month keeps its entry.
 */
#include "products/DailyMeans.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <numbers>

namespace hl {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct CivilMonth {
  int year, month;
};

CivilMonth MonthOf(int64_t t) {
  using namespace std::chrono;
  // Floored before dividing, so that times before 1970 fall on their own day: -1 s gives 31
  // December 1969, where plain division would give 1 January 1970.
  const year_month_day ymd{sys_days{days{FloorTo(t, kSecondsPerDay) / kSecondsPerDay}}};
  return {int(ymd.year()), static_cast<int>(unsigned(ymd.month()))};
}

int64_t MonthStart(int year, int month) {
  using namespace std::chrono;
  const sys_days d{std::chrono::year{year} / std::chrono::month{static_cast<unsigned>(month)} / 1};
  return int64_t{d.time_since_epoch().count()} * kSecondsPerDay;
}

}  // namespace

std::array<double, 2 * kFilter119HalfWidth + 1> Filter119Weights() {
  std::array<double, 2 * kFilter119HalfWidth + 1> w{};
  double sum = 0;
  for (int m = -kFilter119HalfWidth; m <= kFilter119HalfWidth; ++m) {
    const double x = m / 60.0;
    const double sinc = m == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
    // m / 60 stays within +-1 and the Hamming factor does not drop below 0.08, so the weights are
    // all positive and the present ones cannot sum to zero.
    const double v = sinc * (0.54 + 0.46 * std::cos(std::numbers::pi * m / 60.0));
    w[static_cast<size_t>(m + kFilter119HalfWidth)] = v;
    sum += v;
  }
  for (double& v : w) v /= sum;
  return w;
}

std::vector<DailyMean> DailyMeans(const TimedSeries& hourly) {
  std::vector<DailyMean> out;
  size_t first_valid = 0;
  while (first_valid < hourly.size() && std::isnan(hourly[first_valid].value)) ++first_valid;
  if (first_valid == hourly.size()) return out;
  size_t last_valid = hourly.size() - 1;
  while (std::isnan(hourly[last_valid].value)) --last_valid;

  // The hourly values on a dense grid of hours, with room for both filters' reach.
  const int64_t first_day = FloorTo(hourly[first_valid].time, kSecondsPerDay);
  const int64_t last_day = FloorTo(hourly[last_valid].time, kSecondsPerDay);
  const int64_t origin = first_day - 3 * kSecondsPerDay;
  // Room for the 119-hour filter at both ends: the first noon is index 84, so its window starts at
  // 25, and the last window ends at hour 71 of the 144 counted from the last day's start. The
  // filter loops rely on this and check no bounds.
  const size_t length = static_cast<size_t>((last_day - origin) / kSecondsPerHour + 24 * 6);
  std::vector<double> grid(length, kNaN);
  for (const TimedValue& h : hourly) {
    // Values off the whole hour are dropped, not rounded. Leading NaN entries can lie before the
    // grid's origin.
    if (h.time % kSecondsPerHour != 0 || h.time < origin) continue;
    const size_t i = static_cast<size_t>((h.time - origin) / kSecondsPerHour);
    if (i < length) grid[i] = h.value;
  }

  const auto w119 = Filter119Weights();
  constexpr int kNeeded119 = 108;  // 90 % of 119, rounded up
  for (int64_t day = first_day; day <= last_day; day += kSecondsPerDay) {
    DailyMean d;
    d.day = day;
    const int64_t noon = static_cast<int64_t>((day - origin) / kSecondsPerHour) + 12;
    for (int h = -12; h < 12; ++h)
      if (!std::isnan(grid[static_cast<size_t>(noon + h)])) ++d.hours;

    int x0_sum = 0;
    double x0 = 0;
    bool x0_complete = true;
    for (int m = -19; m <= 19; ++m) {
      const int weight = kDoodsonX0Weights[static_cast<size_t>(std::abs(m))];
      // Hours of zero weight, noon among them, may be missing without costing the day its X0 mean.
      if (weight == 0) continue;
      const double v = grid[static_cast<size_t>(noon + m)];
      if (std::isnan(v)) {
        x0_complete = false;
        break;
      }
      x0 += weight * v;
      x0_sum += weight;
    }
    d.x0 = x0_complete ? x0 / x0_sum : kNaN;

    double sum = 0, weight = 0;
    int present = 0;
    for (int m = -kFilter119HalfWidth; m <= kFilter119HalfWidth; ++m) {
      const double v = grid[static_cast<size_t>(noon + m)];
      if (std::isnan(v)) continue;
      const double wm = w119[static_cast<size_t>(m + kFilter119HalfWidth)];
      sum += wm * v;
      weight += wm;
      ++present;
    }
    // Dividing by the weights present keeps a constant level unchanged whichever hours are
    // missing; up to 11 may be.
    d.f119 = present >= kNeeded119 ? sum / weight : kNaN;
    out.push_back(d);
  }
  return out;
}

std::vector<MonthlyMean> MonthlyMeans(const std::vector<DailyMean>& daily) {
  std::vector<MonthlyMean> out;
  double sum = 0;
  for (const DailyMean& d : daily) {
    const CivilMonth m = MonthOf(d.day);
    // A month opens when the day's month differs from the last one's, so days out of order would
    // split a month into several entries. Until the final pass, value holds the sum, not the mean.
    if (out.empty() || out.back().year != m.year || out.back().month != m.month) {
      if (!out.empty()) out.back().value = sum;
      MonthlyMean next;
      next.year = m.year;
      next.month = m.month;
      next.start = MonthStart(m.year, m.month);
      next.end = m.month == 12 ? MonthStart(m.year + 1, 1) : MonthStart(m.year, m.month + 1);
      next.days_in_month = static_cast<int>((next.end - next.start) / kSecondsPerDay);
      out.push_back(next);
      sum = 0;
    }
    if (!std::isnan(d.f119)) {
      sum += d.f119;
      ++out.back().days;
    }
  }
  if (!out.empty()) out.back().value = sum;
  for (MonthlyMean& m : out) {
    // Days outside the record count as missing too: a 31-day month needs 24 daily means, even when
    // the record begins halfway through it.
    const bool enough = m.days > 0 && m.days_in_month - m.days <= kMonthlyMissingDaysAllowed;
    m.value = enough ? m.value / m.days : kNaN;
  }
  return out;
}

}  // namespace hl
