/*
 * Judges a stream of samples one by one, holding only the state the next judgement needs: the
 * newest record, the value before it, a ring of recent intervals and the flat-line candidates.
 * Push runs the tests that look backwards, then decides the spike flag of the previous sample, and
 * only then makes the new sample the newest one. Each record's aggregate is computed from its
 * flags, and again when the spike flag is set. The last sample of a series is not handed back by
 * Push and has to be read through Newest.
 */
#include "quality/ChannelQc.h"

#include <algorithm>
#include <cmath>

namespace hl {
ChannelQc::ChannelQc(const ChannelQcConfig& config) {
  Reset(config);
}

void ChannelQc::Reset(const ChannelQcConfig& config) {
  // The fixed interval is not touched here, so it survives a reset. Old values in the ring do no
  // harm, because interval_count_ says how many are valid.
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
}

std::optional<double> ChannelQc::MedianInterval() const {
  if (fixed_interval_) return fixed_interval_;
  if (interval_count_ == 0) return std::nullopt;
  // nth_element reorders its input, so it works on a copy; the ring must keep its order for the
  // next overwrite.
  std::array<double, kRecentIntervals> copy = intervals_;
  const auto begin = copy.begin(), end = copy.begin() + interval_count_;
  const auto mid = begin + interval_count_ / 2;
  std::nth_element(begin, mid, end);
  if (interval_count_ % 2 == 1) return *mid;
  // An even count: the mean of the two middle values.
  const double upper = *mid;
  // After nth_element, everything before mid is no larger than *mid, so the largest there is the
  // lower middle value. Intervals 1, 60, 1, 2 give upper 2 and lower 1, so 1.5.
  const double lower = *std::max_element(begin, mid);
  return (lower + upper) / 2;
}

QcFlag ChannelQc::Gross(double v) const {
  if (!config_.gross) return QcFlag::kNotEvaluated;
  const GrossRangeTest& g = *config_.gross;
  // Fail is tested first so that it wins where both spans are exceeded. The limits themselves are
  // still inside the span.
  if (g.fail && (v < g.fail->first || v > g.fail->second)) return QcFlag::kFail;
  if (g.suspect && (v < g.suspect->first || v > g.suspect->second)) return QcFlag::kSuspect;
  return QcFlag::kGood;
}

QcFlag ChannelQc::Rate(double t, double v) const {
  if (!config_.rate) return QcFlag::kNotEvaluated;
  if (count_ == 0) return QcFlag::kGood;
  // The previous sample is missing, so there is no value to measure a change from.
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
  // A missing sample also counts as an arrival here, because newest_ holds its time too.
  return t - newest_.time > config_.gap->seconds ? QcFlag::kSuspect : QcFlag::kGood;
}

int64_t ChannelQc::WindowOf(double seconds, double interval) const {
  if (!(interval > 0)) return kMaxFlatWindow;
  // 300 seconds at an interval of 60 give 5; 30 seconds give 0, raised to 1. The cap at 1e15 comes
  // before the cast, as converting a double too large for int64_t is undefined.
  const double k = std::floor(seconds / interval);
  // A threshold shorter than one interval still compares two samples.
  return std::clamp<int64_t>(static_cast<int64_t>(std::min(k, 1e15)), 1, kMaxFlatWindow);
}

QcFlag ChannelQc::Flat(double v) {
  // The value joins the window (kept even with the test off, so it can be switched on).
  const int64_t index = run_++;
  while (!maxima_.empty() && maxima_.back().value <= v) maxima_.pop_back();
  // Earlier values no larger than v can never again be a maximum, since v outlasts them. After 3,
  // 1, 2 the maxima are 3 and 2, the minima 1 and 2.
  maxima_.push_back({index, v});
  while (!minima_.empty() && minima_.back().value >= v) minima_.pop_back();
  minima_.push_back({index, v});
  if (!config_.flat) return QcFlag::kNotEvaluated;

  const std::optional<double> interval = MedianInterval();
  if (!interval) return QcFlag::kGood;
  const FlatLineTest& f = *config_.flat;
  const int64_t k_fail = WindowOf(f.fail_seconds, *interval);
  const int64_t k_suspect = WindowOf(f.suspect_seconds, *interval);
  keep_ = std::max({keep_, k_fail, k_suspect});
  // Candidates older than any window asked for so far are of no more use.
  const int64_t oldest = index - keep_;
  while (maxima_.front().index < oldest) maxima_.pop_front();
  while (minima_.front().index < oldest) minima_.pop_front();

  // The extreme of the values from index - k on is the first candidate at or after it.
  const auto spread = [&](int64_t k) {
    // The window covers k + 1 values. After 3, 1, 2 with k = 1, from is 1, so the maximum is 2,
    // the minimum 1 and the spread 1. The value just pushed is always a candidate, so both
    // searches find one.
    const int64_t from = index - k;
    const auto by_index = [](const Extreme& e, int64_t i) { return e.index < i; };
    const auto hi = std::lower_bound(maxima_.begin(), maxima_.end(), from, by_index);
    const auto lo = std::lower_bound(minima_.begin(), minima_.end(), from, by_index);
    return hi->value - lo->value;
  };
  // A window counts only once the run has filled it: with k = 5 the sixth present value is the
  // first that can be flagged.
  if (index >= k_fail && spread(k_fail) < f.tolerance) return QcFlag::kFail;
  if (index >= k_suspect && spread(k_suspect) < f.tolerance) return QcFlag::kSuspect;
  return QcFlag::kGood;
}

void ChannelQc::DecideSpike(QcRecord& middle, double next_value) const {
  if (middle.Missing() || !config_.spike) return;
  QcFlag flag = QcFlag::kNotEvaluated;
  if (have_before_newest_ && !std::isnan(before_newest_value_) && !std::isnan(next_value)) {
    // With neighbours 1.0 and 1.2 the reference is 1.1, so a middle value of 1.9 is 0.8 away:
    // suspect for limits 0.5 and 1.0.
    const double ref = (before_newest_value_ + next_value) / 2;
    const double d = std::fabs(middle.value - ref);
    flag = d > config_.spike->fail      ? QcFlag::kFail
           : d > config_.spike->suspect ? QcFlag::kSuspect
                                        : QcFlag::kGood;
  }
  middle.flags[static_cast<size_t>(QcTest::kSpike)] = flag;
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
  } else {
    r.flags[static_cast<size_t>(QcTest::kGross)] = Gross(value);
    r.flags[static_cast<size_t>(QcTest::kRate)] = Rate(time, value);
    r.flags[static_cast<size_t>(QcTest::kGap)] = Gap(time);
    // Spike: undecided until the next sample.
  }
  // The interval is recorded before Flat runs, so the second sample already has a median to use.
  // Samples that do not advance in time add none.
  if (count_ > 0) {
    const double dt = time - newest_.time;
    if (dt > 0 && !fixed_interval_) {
      intervals_[static_cast<size_t>(interval_next_)] = dt;
      interval_next_ = (interval_next_ + 1) % kRecentIntervals;
      interval_count_ = std::min(interval_count_ + 1, kRecentIntervals);
    }
  }
  if (!std::isnan(value)) {
    r.flags[static_cast<size_t>(QcTest::kFlat)] = Flat(value);
    r.aggregate = AggregateFlag(r.flags);
  }

  const QcRecord* done = nullptr;
  if (count_ > 0) {
    // DecideSpike needs before_newest_value_ to be the value before the one judged, so it is moved
    // on only afterwards. The returned pointer leads to completed_, which the next Push
    // overwrites.
    completed_ = newest_;
    DecideSpike(completed_, value);
    done = &completed_;
    before_newest_value_ = newest_.value;
    have_before_newest_ = true;
  }
  newest_ = r;
  ++count_;
  return done;
}

}  // namespace hl
