#include "quality/DailyQc.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "quality/QcFile.h"

namespace hl {
namespace {

constexpr double kLunarMonthDays = 29.530589;
// The scale of the median absolute deviation that makes it the standard deviation of a normal
// distribution: 1 / (sqrt(2) erfc^-1(3/2)).
constexpr double kMadScale = 1.482602218505602;

// The p-quantile with linear interpolation between order statistics; v is sorted.
double Quantile(const std::vector<double>& v, double p) {
  const double h = (static_cast<double>(v.size()) - 1) * p;
  const auto lo = static_cast<size_t>(std::floor(h));
  const size_t hi = std::min(lo + 1, v.size() - 1);
  return v[lo] + (h - static_cast<double>(lo)) * (v[hi] - v[lo]);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return Quantile(v, 0.5);
}

// The typical spread of the values over a window: the median over every sample of the standard
// deviation of the `window` values around it (from `window / 2` before it to `window / 2 - 1`
// after, cut short at the ends). The spike limit is a multiple of it.
double TypicalDeviation(const std::vector<double>& v, int window) {
  const auto n = static_cast<int64_t>(v.size());
  const int64_t k = std::min<int64_t>(window, n);
  if (n < 2 || k < 2) return 0;
  const int64_t half = k / 2;
  std::vector<double> sd(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) {
    const int64_t first = std::max<int64_t>(0, i - half);
    const int64_t last = std::min<int64_t>(n - 1, i + k - half - 1);
    double mean = 0;
    for (int64_t j = first; j <= last; ++j) mean += v[static_cast<size_t>(j)];
    const auto count = static_cast<double>(last - first + 1);
    mean /= count;
    double sum = 0;
    for (int64_t j = first; j <= last; ++j)
      sum += (v[static_cast<size_t>(j)] - mean) * (v[static_cast<size_t>(j)] - mean);
    sd[static_cast<size_t>(i)] = count > 1 ? std::sqrt(sum / (count - 1)) : 0;
  }
  return Median(std::move(sd));
}

// One pass of the local fit over the values at `at` (indices into the day, times rising). Each
// sample is compared with a quadratic fitted to the `window` samples around it, itself left out;
// near the ends of the day the window is the first or the last window + 1 samples. (The very
// last sample is fitted from the window + 1 samples before it: the facility's scripts do so,
// and the daily results must agree with theirs.)
std::vector<size_t> SpikePass(const std::vector<double>& values, const std::vector<size_t>& at,
                              double min_spike, const DailyQcConfig& config) {
  std::vector<size_t> spikes;
  const auto n = static_cast<int64_t>(at.size());
  const int64_t w = config.spike_window;
  if (w < 4 || n < w + 2) return spikes;
  std::vector<int64_t> fit;
  fit.reserve(static_cast<size_t>(w + 1));
  std::vector<double> residuals;
  residuals.reserve(static_cast<size_t>(w + 1));
  const auto pos = [&](int64_t k) { return static_cast<double>(at[static_cast<size_t>(k)]); };
  const auto value = [&](int64_t k) { return values[at[static_cast<size_t>(k)]]; };
  for (int64_t i = 0; i < n; ++i) {
    int64_t j1, j2;
    if (i < w / 2) {
      j1 = 0;
      j2 = w - 1;
    } else if (i >= n - w / 2) {
      j1 = n - w - 1;
      j2 = n - 1;
    } else {
      j1 = i - w / 2;
      j2 = i + w / 2;
    }
    fit.clear();
    if (i == n - 1) {
      for (int64_t k = j1 - 1; k <= n - 2; ++k) fit.push_back(k);
    } else {
      for (int64_t k = j1; k <= j2; ++k)
        if (k != i) fit.push_back(k);
    }
    // Least squares y = a + b x + c x^2, x the position scaled to the window.
    const double mid = (pos(j2) + pos(j1)) / 2;
    const double scale = (pos(j2) - pos(j1)) / 3;
    std::array<double, 5> sx{};
    std::array<double, 3> sy{};
    for (int64_t k : fit) {
      const double x = (pos(k) - mid) / scale;
      const double y = value(k);
      double p = 1;
      for (int e = 0; e < 5; ++e) {
        sx[static_cast<size_t>(e)] += p;
        if (e < 3) sy[static_cast<size_t>(e)] += p * y;
        p *= x;
      }
    }
    // Solve the 3 x 3 normal equations by Cramer's rule.
    const double m[9] = {sx[0], sx[1], sx[2], sx[1], sx[2], sx[3], sx[2], sx[3], sx[4]};
    const auto det3 = [](const double* a) {
      return a[0] * (a[4] * a[8] - a[5] * a[7]) - a[1] * (a[3] * a[8] - a[5] * a[6]) +
             a[2] * (a[3] * a[7] - a[4] * a[6]);
    };
    const double d = det3(m);
    if (!(std::fabs(d) > 0)) continue;
    double coef[3];
    for (int c = 0; c < 3; ++c) {
      double mc[9];
      std::copy(m, m + 9, mc);
      for (int r = 0; r < 3; ++r) mc[r * 3 + c] = sy[static_cast<size_t>(r)];
      coef[c] = det3(mc) / d;
    }
    const auto at_x = [&](double x) { return coef[0] + coef[1] * x + coef[2] * x * x; };
    residuals.clear();
    for (int64_t k : fit) residuals.push_back(at_x((pos(k) - mid) / scale) - value(k));
    const double med = Median(residuals);
    for (double& e : residuals) e = std::fabs(e - med);
    const double mad = kMadScale * Median(residuals);
    const double off = std::fabs(at_x((pos(i) - mid) / scale) - value(i));
    // A level that sits exactly on its fit (a stuck sensor's constant value) differs from it by
    // the rounding of the fit alone, which is no spike.
    const double rounding = 1e-9 * std::max(1.0, std::fabs(value(i)));
    if (off > config.spike_mads * mad && off > min_spike && off > rounding)
      spikes.push_back(at[static_cast<size_t>(i)]);
  }
  return spikes;
}

void AppendNumber(std::string& out, double v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.4f", v);
  out += buffer;
}

}  // namespace

std::vector<size_t> LocalFitSpikes(const std::vector<double>& values, const DailyQcConfig& config) {
  std::vector<double> present;
  for (double v : values)
    if (!std::isnan(v)) present.push_back(v);
  const double min_spike = config.spike_sds * TypicalDeviation(present, config.spike_window);
  std::set<size_t> found;
  for (int pass = 0; pass < config.spike_passes; ++pass) {
    std::vector<size_t> at;
    for (size_t i = 0; i < values.size(); ++i)
      if (!std::isnan(values[i]) && !found.count(i)) at.push_back(i);
    const std::vector<size_t> more = SpikePass(values, at, min_spike, config);
    if (more.empty()) break;
    found.insert(more.begin(), more.end());
  }
  return {found.begin(), found.end()};
}

DailyQcResult CheckDay(double day, const std::vector<double>& values, double interval,
                       const MonthBefore& month_before, const DailyQcConfig& config) {
  DailyQcResult r;
  r.day = day;
  r.expected = interval > 0 ? static_cast<int>(std::lround(86400 / interval)) : 0;
  std::vector<double> present;
  for (double v : values)
    if (!std::isnan(v)) present.push_back(v);
  r.samples = static_cast<int>(present.size());
  if (r.expected > 0)
    r.completeness = static_cast<double>(r.samples) / r.expected < config.completeness_fail ? 4 : 1;
  if (present.empty()) return r;

  std::vector<double> sorted = present;
  std::sort(sorted.begin(), sorted.end());
  r.distinct = static_cast<int>(std::unique(sorted.begin(), sorted.end()) - sorted.begin());
  r.distinctness = static_cast<double>(r.distinct) / r.samples < config.distinct_fail ? 4 : 1;
  sorted = present;
  std::sort(sorted.begin(), sorted.end());
  const double median = Quantile(sorted, 0.5);
  const double reach = config.range_factor * std::fabs(Quantile(sorted, 0.9) - median);
  for (double v : present) r.out_of_range_count += std::fabs(v - median) > reach;
  r.out_of_range = r.out_of_range_count > 0 ? 3 : 1;

  double sum = 0;
  for (double v : present) sum += v;
  r.mean = sum / r.samples;
  if (month_before.days >= config.shift_min_days) {
    // Where the day's mean falls among the month's values: the share of them at or below it.
    int64_t count = 0, at_or_below = 0;
    for (double v : month_before.values) {
      if (std::isnan(v)) continue;
      ++count;
      at_or_below += v <= *r.mean;
    }
    if (count > 0) {
      r.mean_quantile = static_cast<double>(at_or_below) / static_cast<double>(count);
      r.shift = *r.mean_quantile < config.shift_low || *r.mean_quantile > config.shift_high ? 3 : 1;
    }
  }

  if (r.samples >= config.spike_window + 2) {
    r.spike_count = static_cast<int>(LocalFitSpikes(values, config).size());
    r.spike = r.spike_count > 0 ? 3 : 1;
  }
  return r;
}

std::string DailyQcLine(const DailyQcResult& r) {
  std::string line;
  AppendIsoTime(line, r.day);
  line.resize(10);  // the date alone
  for (int v : {r.completeness, r.distinctness, r.out_of_range, r.shift, r.spike, r.samples,
                r.expected, r.distinct, r.out_of_range_count, r.spike_count}) {
    line += ',';
    line += std::to_string(v);
  }
  line += ',';
  if (r.mean) AppendNumber(line, *r.mean);
  line += '\n';
  return line;
}

std::optional<DailyQcResult> ParseDailyQcLine(const std::string& line) {
  int y, m, d;
  DailyQcResult r;
  int fields[10];
  int used = 0;
  if (std::sscanf(line.c_str(), "%4d-%2d-%2d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%n", &y, &m, &d,
                  &fields[0], &fields[1], &fields[2], &fields[3], &fields[4], &fields[5],
                  &fields[6], &fields[7], &fields[8], &fields[9], &used) != 13)
    return std::nullopt;
  char iso[32];
  std::snprintf(iso, sizeof iso, "%04d-%02d-%02dT00:00:00Z", y, m, d);
  const auto day = ParseQcLine(std::string(iso) + ",,1,1,1,1,1,1");
  if (!day) return std::nullopt;
  r.day = day->time;
  r.completeness = fields[0];
  r.distinctness = fields[1];
  r.out_of_range = fields[2];
  r.shift = fields[3];
  r.spike = fields[4];
  r.samples = fields[5];
  r.expected = fields[6];
  r.distinct = fields[7];
  r.out_of_range_count = fields[8];
  r.spike_count = fields[9];
  const std::string mean = line.substr(static_cast<size_t>(used));
  const double v = QcValueOf(mean.substr(0, mean.find_first_of("\r\n")));
  if (!std::isnan(v)) r.mean = v;
  return r;
}

std::string DailyQcFileName(const std::string& channel, double unix_seconds) {
  std::string iso;
  AppendIsoTime(iso, unix_seconds);
  return channel + "_daily_" + iso.substr(0, 4) + ".csv";
}

std::vector<DailyQcResult> CheckDays(const std::vector<double>& times,
                                     const std::vector<double>& values, double interval,
                                     const DailyQcConfig& config) {
  std::map<int64_t, std::vector<double>> days;
  for (size_t i = 0; i < times.size(); ++i)
    days[static_cast<int64_t>(std::floor(times[i] / 86400))].push_back(values[i]);
  std::vector<DailyQcResult> out;
  for (auto it = days.begin(); it != days.end(); ++it) {
    const int64_t day = it->first;
    MonthBefore month;
    for (auto before = days.lower_bound(day - static_cast<int64_t>(std::floor(kLunarMonthDays)));
         before != it; ++before) {
      month.values.insert(month.values.end(), before->second.begin(), before->second.end());
      ++month.days;
    }
    out.push_back(CheckDay(static_cast<double>(day) * 86400, it->second, interval, month, config));
  }
  return out;
}

}  // namespace hl
