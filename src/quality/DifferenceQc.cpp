/*
 * Judges the difference of two sensors against its running median. Push keeps the same window
 * twice, in time order and sorted by value, and the two must change together. CheckDifferences
 * runs a stored series through one DifferenceQc, pairing each record with the partner's nearest
 * sample.
 */
#include "quality/DifferenceQc.h"

#include <algorithm>
#include <cmath>

namespace hl {

void DifferenceQc::Reset(const DifferenceTest& test) {
  test_ = test;
  window_.clear();
  sorted_.clear();
  last_.reset();
}

std::optional<double> DifferenceQc::Median() const {
  if (sorted_.empty()) return std::nullopt;
  const size_t n = sorted_.size();
  return n % 2 ? sorted_[n / 2] : (sorted_[n / 2 - 1] + sorted_[n / 2]) / 2;
}

QcFlag DifferenceQc::Push(double time, double own, double partner) {
  if (std::isnan(own) || std::isnan(partner)) return QcFlag::kNotEvaluated;
  const double d = own - partner;
  last_ = d;
  while (!window_.empty() && window_.front().first <= time - test_.window_seconds) {
    // Equal differences are interchangeable, so erasing the first equal one keeps sorted_ in step
    // with window_.
    sorted_.erase(std::lower_bound(sorted_.begin(), sorted_.end(), window_.front().second));
    window_.pop_front();
  }
  window_.emplace_back(time, d);
  sorted_.insert(std::upper_bound(sorted_.begin(), sorted_.end(), d), d);
  if (sorted_.size() < kFewest) return QcFlag::kNotEvaluated;
  const double off = std::fabs(d - *Median());
  if (test_.fail && off > *test_.fail) return QcFlag::kFail;
  return off > test_.suspect ? QcFlag::kSuspect : QcFlag::kGood;
}

double PartnerValueAt(const std::vector<double>& times, const std::vector<double>& values, double t,
                      double max_seconds) {
  const auto at = std::lower_bound(times.begin(), times.end(), t);
  double best = std::nan("");
  double best_off = max_seconds;
  const auto consider = [&](std::vector<double>::const_iterator it) {
    const double off = std::fabs(*it - t);
    // The later sample is considered second, so with <= it wins a tie: for t = 10 and samples at 5
    // and 15, the one at 15 is taken.
    if (off <= best_off) {
      best_off = off;
      best = values[static_cast<size_t>(it - times.begin())];
    }
  };
  if (at != times.begin()) consider(at - 1);
  if (at != times.end()) consider(at);
  return best;
}

void CheckDifferences(std::vector<QcRecord>& records, const std::vector<double>& partner_times,
                      const std::vector<double>& partner_values, const DifferenceTest& test) {
  DifferenceQc qc(test);
  for (QcRecord& r : records) {
    // Missing records keep their flags and add nothing to the window.
    if (r.Missing()) continue;
    r.flags[static_cast<size_t>(QcTest::kDifference)] = qc.Push(
        r.time, r.value, PartnerValueAt(partner_times, partner_values, r.time, kPairSeconds));
    r.aggregate = AggregateFlag(r.flags);
  }
}

}  // namespace hl
