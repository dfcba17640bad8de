/*
 * Rounds times to multiples of a step and finds a record's usual sampling step by counting the
 * differences between neighbouring samples.
 */
#include "products/ProductSeries.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace hl {

int64_t FloorTo(int64_t t, int64_t step) {
  const int64_t q = t / step;
  // Division truncates toward zero, so negative times off a multiple go one step lower: -1 with
  // step 3600 gives -3600. The step must be positive.
  return (t % step != 0 && t < 0) ? (q - 1) * step : q * step;
}

int64_t CeilTo(int64_t t, int64_t step) {
  const int64_t f = FloorTo(t, step);
  return f == t ? t : f + step;
}

void StepCounts::Add(int64_t d) {
  // Repeated or backward times are not counted.
  if (d <= 0) return;
  if (last_ < counts_.size() && counts_[last_].first == d) {
    ++counts_[last_].second;
    return;
  }
  last_ = 0;
  while (last_ < counts_.size() && counts_[last_].first != d) ++last_;
  if (last_ == counts_.size()) counts_.emplace_back(d, 0);
  ++counts_[last_].second;
}

int64_t StepCounts::Most() const {
  std::vector<std::pair<int64_t, size_t>> sorted = counts_;
  std::sort(sorted.begin(), sorted.end());
  int64_t best = 0;
  size_t best_count = 0;
  for (const auto& [step, count] : sorted) {
    // Steps come in ascending order, so the strict comparison leaves a tie with the shortest.
    if (count > best_count) {
      best = step;
      best_count = count;
    }
  }
  return best;
}

int64_t SamplingInterval(const TimedSeries& samples) {
  StepCounts counts;
  for (size_t i = 1; i < samples.size(); ++i) counts.Add(samples[i].time - samples[i - 1].time);
  return counts.Most();
}

}  // namespace hl
