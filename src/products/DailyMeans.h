#pragma once
// Daily and monthly mean sea level from hourly values.
//
// Each day's mean is centred on its noon (UTC) and made twice:
// - by Doodson's X0 filter: 39 hourly values from 19 h before noon to 19 h after, with the
//   weights (0 at noon, then out from it) 0 2 1 1 2 0 1 1 0 2 0 1 1 0 1 0 0 1 0 1, all over 30.
//   It is computed only when every hour of non-zero weight has a value;
// - by a 119-hour filter: hourly values from 59 h before noon to 59 h after, weighted by a
//   Hamming-windowed sinc, weight(m) = sinc(m / 60) * (0.54 + 0.46 cos(pi m / 60)), normalised.
//   Its half amplitude lies at 60 h; diurnal and semidiurnal tides pass at less than 0.1 %. It
//   is computed when at least 90 % of its hours have values, their weights scaled to sum 1.
//
// A month's mean is the average of its days' 119-hour means, given only when 7 days or fewer of
// the month have none; the number of days used goes with it.

#include <array>
#include <cstdint>
#include <vector>

#include "products/ProductSeries.h"

namespace hl {

inline constexpr std::array<int, 20> kDoodsonX0Weights{0, 2, 1, 1, 2, 0, 1, 1, 0, 2,
                                                       0, 1, 1, 0, 1, 0, 0, 1, 0, 1};
inline constexpr int kDoodsonX0Divisor = 30;
inline constexpr int kFilter119HalfWidth = 59;
inline constexpr int kMonthlyMissingDaysAllowed = 7;

// The 119 weights of the 119-hour filter, from -59 h to +59 h, summing to 1.
std::array<double, 2 * kFilter119HalfWidth + 1> Filter119Weights();

struct DailyMean {
  int64_t day = 0;  // 00:00 UTC of the day
  double x0 = 0;    // NaN when not computed
  double f119 = 0;  // NaN when not computed
  int hours = 0;    // hourly values within the day itself
};

struct MonthlyMean {
  int year = 0, month = 0;     // month 1 to 12
  int64_t start = 0, end = 0;  // 00:00 UTC of its first day and of the next month's
  double value = 0;            // NaN when more than 7 days are missing
  int days = 0;                // days with a daily mean
  int days_in_month = 0;
};

// Every day from the first hourly value's day to the last's. Hourly values need not be
// contiguous: hours missing from the series count as gaps.
std::vector<DailyMean> DailyMeans(const TimedSeries& hourly);

// Every calendar month the days touch, in order.
std::vector<MonthlyMean> MonthlyMeans(const std::vector<DailyMean>& daily);

}  // namespace hl
