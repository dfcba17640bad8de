#pragma once
// Hourly values from a record sampled every minute or faster.
//
// The filter is a windowed sinc: weight(t) = sinc(2 fc t) * blackman(t / L) for offsets t from
// the hour within +-L, with fc = 0.55 cycles per hour and L = 5 hours, the Blackman window being
// 0.42 + 0.5 cos(pi r) + 0.08 cos(2 pi r). At one-minute samples that is 601 weights, normalised
// to sum 1. Its amplitude response (HourlyFilterResponse) is 1 within 0.02 % for periods of 4 h
// and longer (the semidiurnal tides and their first overtides pass untouched), 0.99 at 3 h, 0.70
// at 2 h, 0.10 at 1.5 h, and below 0.0002 for 1.2 h and shorter: seiches and waves are removed
// before the record is decimated to the hour.
//
// Gaps: an hour is computed when at least 90 % of the samples its window expects at the
// record's sampling interval are present; the weights of the present samples are then scaled to
// sum 1. Otherwise the hour has no value.

#include <cstdint>
#include <optional>
#include <vector>

#include "products/ProductSeries.h"

namespace hl {

inline constexpr double kHourlyCutoffCph = 0.55;
inline constexpr int64_t kHourlyHalfWindow = 5 * kSecondsPerHour;
inline constexpr double kHourlyCompleteness = 0.9;

// The filter's weight at an offset from the hour, not normalised; 0 outside the window.
double HourlyKernel(double offset_seconds);

// The normalised weights for samples every interval seconds, from offset -n * interval to
// +n * interval, n = floor(L / interval).
std::vector<double> HourlyWeights(int64_t interval);

// The amplitude response of those weights at a period in hours.
double FilterResponse(const std::vector<double>& weights, double interval_hours,
                      double period_hours);

struct HourlyOptions {
  std::optional<int64_t> from, to;  // hours from the first whole hour at or after from, before to
  int64_t interval = 0;             // 0: the record's own (SamplingInterval)
};

// The value at every whole hour of the record (or of from..to), NaN where the gap rule refuses.
// Samples without a value are gaps.
TimedSeries HourlyValues(const TimedSeries& samples, const HourlyOptions& options = {});

// The filtered level at the times first, first + step, ... up to last (included), with the same
// window and gap rule as the hourly values: the smooth curve the observed high and low waters are
// read from.
TimedSeries LowPassed(const TimedSeries& samples, int64_t first, int64_t last, int64_t step,
                      int64_t interval = 0);

}  // namespace hl
