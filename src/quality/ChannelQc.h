#pragma once
// The real-time quality tests of one channel: each sample is checked as it arrives, on the
// values as stored and the channel's own sample times.
//
// The spike test needs the sample after the one it judges, so a sample's flags are final only
// when its successor has arrived: Push returns the flags of the newest sample (its spike flag 2
// for now) and hands back the previous sample with its spike flag decided.
//
// The flat-line test counts its window in samples: k = whole part of (threshold seconds / median
// interval). The median is taken over the recent intervals, or is fixed for a whole series
// (SetFixedInterval) when a file is checked afterwards.

#include <array>
#include <cstdint>
#include <deque>
#include <optional>

#include "quality/QcConfig.h"
#include "quality/QcFlags.h"

namespace hl {

class ChannelQc {
 public:
  // Intervals the real-time median is taken over.
  static constexpr int kRecentIntervals = 31;
  // The largest flat-line window, in samples: a window is never longer than this.
  static constexpr int64_t kMaxFlatWindow = 1000000;

  explicit ChannelQc(const ChannelQcConfig& config = {});

  const ChannelQcConfig& Config() const { return config_; }
  // Starts again with another configuration; what was seen is forgotten.
  void Reset(const ChannelQcConfig& config);
  void Reset() { Reset(config_); }

  // Checks one sample. time in seconds since 1970 UTC; value NaN when missing or unreadable.
  // Returns the previous sample with its flags now final, or null for the first sample.
  const QcRecord* Push(double time, double value);
  // The newest sample, its spike flag still 2; null before the first.
  const QcRecord* Newest() const { return count_ > 0 ? &newest_ : nullptr; }
  int64_t Count() const { return count_; }

  // Fixes the interval the flat-line window is counted in (the median of a whole series);
  // nullopt goes back to the median of the recent samples.
  void SetFixedInterval(std::optional<double> seconds) { fixed_interval_ = seconds; }
  // The interval in use now, nullopt before a second sample.
  std::optional<double> MedianInterval() const;

 private:
  struct Extreme {
    int64_t index;
    double value;
  };
  QcFlag Gross(double v) const;
  QcFlag Rate(double t, double v) const;
  QcFlag Flat(double v);
  QcFlag Gap(double t) const;
  void DecideSpike(QcRecord& middle, double next_value) const;
  int64_t WindowOf(double seconds, double interval) const;

  ChannelQcConfig config_;
  int64_t count_ = 0;
  QcRecord newest_;
  QcRecord completed_;
  double before_newest_value_ = 0;  // x(n-2) once the next sample arrives; NaN when missing
  bool have_before_newest_ = false;

  // The recent intervals, a ring.
  std::array<double, kRecentIntervals> intervals_{};
  int interval_count_ = 0;
  int interval_next_ = 0;
  std::optional<double> fixed_interval_;

  // The flat-line window: the run of present values, and the candidates for the maximum and
  // minimum of every suffix of it (decreasing and increasing values with increasing indices).
  int64_t run_ = 0;
  int64_t keep_ = 0;  // longest window asked for so far
  std::deque<Extreme> maxima_;
  std::deque<Extreme> minima_;
};

}  // namespace hl
