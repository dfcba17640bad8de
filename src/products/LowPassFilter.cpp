/*
 * Smooths a sampled level with a windowed sinc and reads the result at evenly spaced times.
 * HourlyValues only chooses the whole hours and hands them to LowPassed, which finds the sampling
 * interval, takes the weights from HourlyWeights and applies them around each time. FilterResponse
 * stands apart and evaluates a given set of weights. The samples must be in time order, as the
 * window only moves forward.
 */
#include "products/LowPassFilter.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace hl {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

double HourlyKernel(double offset_seconds) {
  const double half = static_cast<double>(kHourlyHalfWindow);
  if (std::fabs(offset_seconds) > half) return 0;
  const double hours = offset_seconds / kSecondsPerHour;
  const double x = 2 * kHourlyCutoffCph * hours;
  const double sinc = x == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
  const double r = offset_seconds / half;
  const double window =
      0.42 + 0.5 * std::cos(std::numbers::pi * r) + 0.08 * std::cos(2 * std::numbers::pi * r);
  return sinc * window;
}

std::vector<double> HourlyWeights(int64_t interval) {
  if (interval <= 0) return {};
  // At 60 s this gives n = 300 and 601 weights. An interval longer than the half window gives n =
  // 0, a single weight of 1.
  const int64_t n = kHourlyHalfWindow / interval;
  std::vector<double> w;
  w.reserve(static_cast<size_t>(2 * n + 1));
  double sum = 0;
  for (int64_t k = -n; k <= n; ++k) {
    w.push_back(HourlyKernel(static_cast<double>(k * interval)));
    sum += w.back();
  }
  for (double& x : w) x /= sum;
  return w;
}

// Expects an odd number of weights, symmetric about the middle one; the sine terms then cancel and
// the cosine sum is the whole response.
double FilterResponse(const std::vector<double>& weights, double interval_hours,
                      double period_hours) {
  const int64_t n = static_cast<int64_t>(weights.size() / 2);
  double h = 0;
  for (int64_t k = -n; k <= n; ++k) {
    h += weights[static_cast<size_t>(k + n)] *
         std::cos(2 * std::numbers::pi * static_cast<double>(k) * interval_hours / period_hours);
  }
  return h;
}

TimedSeries LowPassed(const TimedSeries& samples, int64_t first, int64_t last, int64_t step,
                      int64_t interval) {
  TimedSeries out;
  if (step <= 0 || last < first) return out;
  if (interval <= 0) interval = SamplingInterval(samples);
  if (interval <= 0) {
    // Without a sampling interval the completeness rule cannot be applied, so each requested time
    // is returned as NaN.
    for (int64_t t = first; t <= last; t += step) out.push_back({t, kNaN});
    return out;
  }
  const std::vector<double> w = HourlyWeights(interval);
  const int64_t n = static_cast<int64_t>(w.size() / 2);
  // Rounded up: of 601 weights, 540.9 becomes 541 samples.
  const size_t needed = static_cast<size_t>(std::ceil(kHourlyCompleteness * double(w.size())));
  const int64_t reach = n * interval + interval / 2;
  out.reserve(static_cast<size_t>((last - first) / step + 1));
  size_t lo = 0;
  for (int64_t t = first; t <= last; t += step) {
    while (lo < samples.size() && samples[lo].time < t - reach) ++lo;
    double sum = 0, weight = 0;
    size_t present = 0;
    int64_t previous_k = std::numeric_limits<int64_t>::min();
    for (size_t i = lo; i < samples.size() && samples[i].time <= t + reach; ++i) {
      const double v = samples[i].value;
      if (std::isnan(v)) continue;
      // The sample's place in the window: the nearest multiple of the interval.
      const int64_t d = samples[i].time - t;
      // Division truncates toward zero, so half an interval is added away from zero first. At 60
      // s, offsets of 29 and -29 give place 0, and 30 gives place 1.
      const int64_t k = (d >= 0 ? d + interval / 2 : d - interval / 2) / interval;
      // The reach can admit a sample that rounds to n + 1, which has no weight. Of samples
      // rounding to the same place the first with a value counts, so dense stretches cannot hide a
      // gap.
      if (k < -n || k > n || k == previous_k) continue;
      previous_k = k;
      const double wk = w[static_cast<size_t>(k + n)];
      sum += wk * v;
      weight += wk;
      ++present;
    }
    // The sinc has negative lobes, so the weight sum is checked as well as the count.
    out.push_back({t, present >= needed && weight > 0 ? sum / weight : kNaN});
  }
  return out;
}

TimedSeries HourlyValues(const TimedSeries& samples, const HourlyOptions& options) {
  if (samples.empty() && !(options.from && options.to)) return {};
  const int64_t from = options.from.value_or(samples.front().time);
  // The end is exclusive; one second more keeps a last sample on the hour. With that sample at
  // 7200, to is 7201 and the last hour computed is 7200.
  const int64_t to = options.to.value_or(samples.back().time + 1);
  const int64_t first = CeilTo(from, kSecondsPerHour);
  const int64_t last = CeilTo(to, kSecondsPerHour) - kSecondsPerHour;
  return LowPassed(samples, first, last, kSecondsPerHour, options.interval);
}

}  // namespace hl
