/*
 * Judges a channel's samples one by one as they arrive and gives each a flag per test and an
 * aggregate. Push runs the gross, rate, gap and flat-line tests at once, but a spike needs the
 * following sample, so it returns the previous record, completed, and holds the new one back. The
 * tests share newest_, the last sample pushed, and the recent intervals, whose median turns
 * flat-line times into sample counts. A missing value ends the flat-line run but still becomes
 * newest_.
 */
#include "quality/ChannelQc.h"

#include <algorithm>
#include <cmath>

namespace hl {
ChannelQc::ChannelQc(const ChannelQcConfig& config) {
  Reset(config);
}

// Starts over as if no sample had come. The reference and a fixed interval are kept; old entries
// in intervals_ need no clearing because interval_count_ hides them.
void ChannelQc::Reset(const ChannelQcConfig& config) {
  config_ = config;
  count_ = 0;
  newest_ = QcRecord{};
  completed_ = QcRecord{};
  have_before_newest_ = false;
  interval_count_ = 0;
  interval_next_ = 0;
  run_ = 0;
  keep_ = 0;
  maxima_.clear();
  minima_.clear();
  predicted_maxima_.clear();
  predicted_minima_.clear();
  predicted_from_ = 0;
  history_.clear();
  residual_.Reset(config_, reference_);
}

void ChannelQc::SetPrediction(const TideReference* reference) {
  // The reference must be set before the reset, which hands it to residual_. All sample state is
  // lost, so a flat-line window never mixes values from before and after the switch.
  reference_ = reference;
  Reset(config_);
}

std::optional<double> ChannelQc::MedianInterval() const {
  if (fixed_interval_) return fixed_interval_;
  if (interval_count_ == 0) return std::nullopt;
  // nth_element reorders its input, while intervals_ is a ring that must keep its order of
  // arrival; hence the copy. The ring fills from slot 0, so the first interval_count_ entries are
  // the valid ones.
  std::array<double, kRecentIntervals> copy = intervals_;
  const auto begin = copy.begin(), end = copy.begin() + interval_count_;
  const auto mid = begin + interval_count_ / 2;
  std::nth_element(begin, mid, end);
  if (interval_count_ % 2 == 1) return *mid;
  // An even count: the mean of the two middle values.
  const double upper = *mid;
  // All entries before mid are no larger than *mid, so their maximum is the lower middle value.
  // For 60, 60, 120, 300 this gives 60 and 120, and the median is 90.
  const double lower = *std::max_element(begin, mid);
  return (lower + upper) / 2;
}

QcFlag ChannelQc::Gross(double v) const {
  if (!config_.gross) return QcFlag::kNotEvaluated;
  const GrossRangeTest& g = *config_.gross;
  // Fail is tested before suspect, so the worse flag wins. A value exactly on a limit is within
  // it.
  if (g.fail && (v < g.fail->first || v > g.fail->second)) return QcFlag::kFail;
  if (g.suspect && (v < g.suspect->first || v > g.suspect->second)) return QcFlag::kSuspect;
  return QcFlag::kGood;
}

QcFlag ChannelQc::Rate(double t, double v) const {
  if (!config_.rate) return QcFlag::kNotEvaluated;
  if (count_ == 0) return QcFlag::kGood;
  // newest_ is still the preceding sample here, as Push replaces it last. If that one was missing
  // there is no change to measure.
  if (std::isnan(newest_.value)) return QcFlag::kNotEvaluated;
  const double dt = t - newest_.time;
  // Two samples at one instant (or out of order) have no rate.
  if (!(dt > 0)) return QcFlag::kNotEvaluated;
  const double rate = std::fabs(v - newest_.value) / dt;
  if (config_.rate->fail && rate > *config_.rate->fail) return QcFlag::kFail;
  return rate > config_.rate->suspect ? QcFlag::kSuspect : QcFlag::kGood;
}

QcFlag ChannelQc::Gap(double t) const {
  if (!config_.gap) return QcFlag::kNotEvaluated;
  if (count_ == 0) return QcFlag::kGood;
  // Samples with a missing value count as arrivals, so the time is taken from the last sample of
  // either sort.
  return t - newest_.time > config_.gap->seconds ? QcFlag::kSuspect : QcFlag::kGood;
}

// Turns a duration into a number of intervals k; the window then holds k + 1 values. 3600 s at 360
// s gives 10 intervals, 11 values.
int64_t ChannelQc::WindowOf(double seconds, double interval) const {
  if (!(interval > 0)) return kMaxFlatWindow;
  // The cap of 1e15 comes before the cast, because converting a double beyond the int64_t range is
  // undefined.
  const double k = std::floor(seconds / interval);
  // A threshold shorter than one interval still compares two samples.
  return std::clamp<int64_t>(static_cast<int64_t>(std::min(k, 1e15)), 1, kMaxFlatWindow);
}

// Walks back from the newest value. With most at 2, the values 1.0, 1.1, 1.0 pass and a further
// 1.2 fails. most must not exceed 101, the size of seen.
bool ChannelQc::FewValues(int64_t k, int most) const {
  // The last k + 1 values; the count stops as soon as it passes `most`.
  std::array<double, 101> seen{};
  int distinct = 0;
  const auto size = static_cast<int64_t>(history_.size());
  for (int64_t i = size - 1; i >= std::max<int64_t>(0, size - 1 - k); --i) {
    const double v = history_[static_cast<size_t>(i)];
    if (std::find(seen.begin(), seen.begin() + distinct, v) != seen.begin() + distinct) continue;
    if (distinct == most) return false;
    seen[static_cast<size_t>(distinct++)] = v;
  }
  return true;
}

QcFlag ChannelQc::Flat(double v, double predicted) {
  // The value joins the window (kept even with the test off, so it can be switched on).
  const int64_t index = run_++;
  // Each deque holds only values that can still be an extreme of some window ending now: maxima
  // fall and minima rise from front to back. After 3, 1, 2 the maxima are 3, 2 and the minima 1,
  // 2.
  const auto join = [index](std::deque<Extreme>& maxima, std::deque<Extreme>& minima, double x) {
    while (!maxima.empty() && maxima.back().value <= x) maxima.pop_back();
    maxima.push_back({index, x});
    while (!minima.empty() && minima.back().value >= x) minima.pop_back();
    minima.push_back({index, x});
  };
  join(maxima_, minima_, v);
  if (reference_) {
    if (std::isnan(predicted)) {
      predicted_maxima_.clear();
      predicted_minima_.clear();
      // A window that reaches back to or before this sample has no full prediction; flat() refuses
      // it by this index.
      predicted_from_ = index + 1;
    } else {
      join(predicted_maxima_, predicted_minima_, predicted);
    }
    if (config_.flat_distinct) history_.push_back(v);
  }
  if (!config_.flat) return QcFlag::kNotEvaluated;

  const std::optional<double> interval = MedianInterval();
  // The first sample has no interval to size the window with, so nothing can be called flat yet.
  if (!interval) return QcFlag::kGood;
  const FlatLineTest& f = *config_.flat;
  const int64_t k_fail = WindowOf(f.fail_seconds, *interval);
  const int64_t k_suspect = WindowOf(f.suspect_seconds, *interval);
  // keep_ does not shrink during a run: the median may shorten the window and lengthen it again,
  // and the candidates must still be there.
  keep_ = std::max({keep_, k_fail, k_suspect});
  // Candidates older than any window asked for so far are of no more use.
  const int64_t oldest = index - keep_;
  while (maxima_.front().index < oldest) maxima_.pop_front();
  while (minima_.front().index < oldest) minima_.pop_front();
  while (!predicted_maxima_.empty() && predicted_maxima_.front().index < oldest)
    predicted_maxima_.pop_front();
  while (!predicted_minima_.empty() && predicted_minima_.front().index < oldest)
    predicted_minima_.pop_front();
  while (static_cast<int64_t>(history_.size()) > keep_ + 1) history_.pop_front();

  // The extreme of the values from index - k on is the first candidate at or after it.
  const auto spread_of = [index](const std::deque<Extreme>& maxima,
                                 const std::deque<Extreme>& minima, int64_t k) {
    const int64_t from = index - k;
    const auto by_index = [](const Extreme& e, int64_t i) { return e.index < i; };
    const auto hi = std::lower_bound(maxima.begin(), maxima.end(), from, by_index);
    const auto lo = std::lower_bound(minima.begin(), minima.end(), from, by_index);
    return hi->value - lo->value;
  };
  const auto flat = [&](int64_t k) {
    // A window of k intervals needs k + 1 values in the run; for k = 10 the eleventh, index 10, is
    // the first judged.
    if (index < k) return false;
    const double spread = spread_of(maxima_, minima_, k);
    if (!reference_) return spread < f.tolerance;
    // Judged against the prediction, where it covers the whole window.
    if (index - k < predicted_from_ || predicted_maxima_.empty()) return false;
    const double predicted_spread = spread_of(predicted_maxima_, predicted_minima_, k);
    // Where the prediction itself hardly moves, as at slack water, a steady reading proves
    // nothing.
    if (!(predicted_spread > f.tolerance)) return false;
    // Two values a resolution step apart, as they read from their text, may differ by a hair
    // less than that step: a tolerance of one step is not undercut by them.
    if (spread < f.tolerance - 1e-9 * std::max(1.0, std::fabs(v))) return true;
    // Catches a sensor flickering between a few values: the spread must be under a quarter of the
    // predicted one. With 0.02 against 0.10, 0.08 is below 0.10 and the values are then counted.
    return config_.flat_distinct && 4 * spread < predicted_spread &&
           FewValues(k, *config_.flat_distinct);
  };
  if (flat(k_fail)) return QcFlag::kFail;
  if (flat(k_suspect)) return QcFlag::kSuspect;
  return QcFlag::kGood;
}

void ChannelQc::DecideSpike(QcRecord& middle, double next_time, double next_value) const {
  if (middle.Missing() || !config_.spike) return;
  QcFlag flag = QcFlag::kNotEvaluated;
  const bool across_gap = config_.gap && have_before_newest_ &&
                          (middle.time - before_newest_time_ > config_.gap->seconds ||
                           next_time - middle.time > config_.gap->seconds);
  if (have_before_newest_ && !across_gap && !std::isnan(before_newest_value_) &&
      !std::isnan(next_value)) {
    // Neighbours 1.0 and 1.2 give a reference of 1.1, so a middle value of 1.6 is off by 0.5.
    const double ref = (before_newest_value_ + next_value) / 2;
    const double d = std::fabs(middle.value - ref);
    flag = d > config_.spike->fail      ? QcFlag::kFail
           : d > config_.spike->suspect ? QcFlag::kSuspect
                                        : QcFlag::kGood;
  }
  middle.flags[static_cast<size_t>(QcTest::kSpike)] = flag;
  // Push formed the aggregate before the spike flag was known, so it is formed again.
  middle.aggregate = AggregateFlag(middle.flags);
}

const QcRecord* ChannelQc::Push(double time, double value) {
  QcRecord r;
  r.time = time;
  r.value = value;
  if (std::isnan(value)) {
    r.flags.fill(QcFlag::kMissing);
    r.aggregate = QcFlag::kMissing;
    // A missing value breaks the run the flat-line window counts.
    run_ = 0;
    keep_ = 0;
    maxima_.clear();
    minima_.clear();
    predicted_maxima_.clear();
    predicted_minima_.clear();
    predicted_from_ = 0;
    history_.clear();
  } else {
    r.flags[static_cast<size_t>(QcTest::kGross)] = Gross(value);
    r.flags[static_cast<size_t>(QcTest::kRate)] = Rate(time, value);
    r.flags[static_cast<size_t>(QcTest::kGap)] = Gap(time);
    // Spike: undecided until the next sample.
  }
  if (count_ > 0) {
    const double dt = time - newest_.time;
    // Repeated or backward times are left out, so they cannot distort the median. This runs before
    // Flat, which therefore counts the newest interval.
    if (dt > 0 && !fixed_interval_) {
      intervals_[static_cast<size_t>(interval_next_)] = dt;
      interval_next_ = (interval_next_ + 1) % kRecentIntervals;
      interval_count_ = std::min(interval_count_ + 1, kRecentIntervals);
    }
  }
  if (!std::isnan(value)) {
    // Must come before Flat, which takes r.predicted.
    residual_.Push(r);
    r.flags[static_cast<size_t>(QcTest::kFlat)] = Flat(value, r.predicted);
    r.aggregate = AggregateFlag(r.flags);
  }

  const QcRecord* done = nullptr;
  if (count_ > 0) {
    completed_ = newest_;
    // Uses the before_newest_ values, so they are moved on only afterwards. The returned pointer
    // is to completed_, which the next Push overwrites; the first sample returns null.
    DecideSpike(completed_, time, value);
    done = &completed_;
    before_newest_value_ = newest_.value;
    before_newest_time_ = newest_.time;
    have_before_newest_ = true;
  }
  newest_ = r;
  ++count_;
  return done;
}

}  // namespace hl
