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
//
// With a predicted tide (SetPrediction) the tests against it run too (ResidualQc), and the
// flat-line test judges the level against the prediction: at slack water the tide itself barely
// moves, so a window is flat only where the prediction moves by more than the tolerance over it,
// and then also when the level takes at most "Flat Line Distinct" values over it while moving
// less than a quarter as much as the prediction (a stuck sensor dithering by a step or two).
// The tolerance should be at least the sensor's resolution.
//
// With the gap test on, a sample whose neighbour is more than the gap limit away has no spike
// flag (2): the neighbour across a gap says nothing of it.

#include <array>
#include <cstdint>
#include <deque>
#include <optional>

#include "quality/QcConfig.h"
#include "quality/QcFlags.h"
#include "quality/ResidualQc.h"
#include "quality/TideReference.h"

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
  // The tide the residual tests and the flat-line test judge against; null for none (the
  // residual tests give 2). Outlives this. What was seen is forgotten.
  void SetPrediction(const TideReference* reference);
  const TideReference* Prediction() const { return reference_; }

  // The level shift found and not yet accepted (0 when none); AcceptLevel takes the current
  // level as right and returns the step, nullopt when none was pending.
  double PendingShift() const { return residual_.PendingShift(); }
  std::optional<double> AcceptLevel() { return residual_.AcceptLevel(); }
  // The lag and gain of the observed tide against the predicted one over the last tidal day.
  std::optional<double> Lag() const { return residual_.Lag(); }
  std::optional<double> Gain() const { return residual_.Gain(); }
  std::optional<double> LagError() const { return residual_.LagError(); }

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
  QcFlag Flat(double v, double predicted);
  bool FewValues(int64_t k, int most) const;
  QcFlag Gap(double t) const;
  void DecideSpike(QcRecord& middle, double next_time, double next_value) const;
  int64_t WindowOf(double seconds, double interval) const;

  ChannelQcConfig config_;
  const TideReference* reference_ = nullptr;
  ResidualQc residual_;
  int64_t count_ = 0;
  QcRecord newest_;
  QcRecord completed_;
  double before_newest_value_ = 0;  // x(n-2) once the next sample arrives; NaN when missing
  bool have_before_newest_ = false;
  double before_newest_time_ = 0;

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
  // The same for the predicted tide at the samples of the run (empty without a prediction), and
  // the run's newest values for counting how many it takes.
  std::deque<Extreme> predicted_maxima_;
  std::deque<Extreme> predicted_minima_;
  int64_t predicted_from_ = 0;  // the first index of the run with a prediction throughout
  std::deque<double> history_;
};

}  // namespace hl
