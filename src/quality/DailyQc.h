#pragma once
// The daily checks of a tide channel, one UTC day at a time, as sea-level data centres run them
// over a whole day:
//
// - completeness: the share of the expected samples present; fail below 30 %.
// - distinctness: the share of distinct values among them; fail below 10 % (a stuck sensor).
// - out of range: samples farther from the day's median than 3 times |p90 - median|; suspect
//   when there are any.
// - shift: the share of the values of the previous lunar month at or below the day's mean
//   outside 10 % to 90 % (at least 15 of its days with samples needed); suspect.
// - spike: each sample against a quadratic fitted to the 60 samples around it (itself left
//   out); one farther from its fit than 6 scaled median absolute deviations of the fit's
//   residuals, and than 3 times the day's typical standard deviation over 60 samples, is a
//   spike. The search runs twice, the second time without the spikes the first one found.
//   Suspect when there are any.
//
// The methods, the windows and the defaults are those of the sea level monitoring facility's
// scripts, and a test checks that the results agree with theirs on generated days.
//
// Each check gives 1, 2 (not enough to judge), 3 or 4. The checks only count: they never change
// or drop a value.

#include <optional>
#include <string>
#include <vector>

namespace hl {

struct DailyQcConfig {
  double completeness_fail = 0.30;
  double distinct_fail = 0.10;
  double range_factor = 3;
  double shift_low = 0.10;
  double shift_high = 0.90;
  int spike_window = 60;
  double spike_mads = 6;
  double spike_sds = 3;
  int spike_passes = 2;
  int shift_min_days = 15;  // days of the month before that must have samples
  bool operator==(const DailyQcConfig&) const = default;
};

struct DailyQcResult {
  double day = 0;  // seconds since 1970 UTC of the day's 00:00
  int completeness = 2, distinctness = 2, out_of_range = 2, shift = 2, spike = 2;
  int samples = 0;   // present values
  int expected = 0;  // a day's worth at the sampling interval
  int distinct = 0;
  int out_of_range_count = 0;
  int spike_count = 0;
  std::optional<double> mean;
  std::optional<double> mean_quantile;  // share of the month before at or below the mean
};

// The values of the lunar month before a day, and on how many days they were taken.
struct MonthBefore {
  std::vector<double> values;
  int days = 0;
};

// Checks one day. values: the day's samples, NaN for missing; interval: the sampling interval in
// seconds; month: the values of the lunar month before it.
DailyQcResult CheckDay(double day, const std::vector<double>& values, double interval,
                       const MonthBefore& month, const DailyQcConfig& config = {});

// The indices of the spikes the local fit finds in values (NaN skipped).
std::vector<size_t> LocalFitSpikes(const std::vector<double>& values, const DailyQcConfig& config);

// The daily summary file "<channel>_daily_<yyyy>.csv": its header and one line per day.
inline constexpr char kDailyQcHeader[] =
    "date,completeness,distinctness,out_of_range,shift,spike,samples,expected,distinct,"
    "out_of_range_count,spike_count,mean";
std::string DailyQcLine(const DailyQcResult& r);
// A line read back; nullopt for the header.
std::optional<DailyQcResult> ParseDailyQcLine(const std::string& line);
std::string DailyQcFileName(const std::string& channel, double unix_seconds);

// Checks every whole or partial UTC day of a series (times rising), each against the days before
// it in the series.
std::vector<DailyQcResult> CheckDays(const std::vector<double>& times,
                                     const std::vector<double>& values, double interval,
                                     const DailyQcConfig& config = {});

}  // namespace hl
