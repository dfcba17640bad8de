#include "products/ProductSeries.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace hl {

int64_t FloorTo(int64_t t, int64_t step) {
  const int64_t q = t / step;
  return (t % step != 0 && t < 0) ? (q - 1) * step : q * step;
}

int64_t CeilTo(int64_t t, int64_t step) {
  const int64_t f = FloorTo(t, step);
  return f == t ? t : f + step;
}

int64_t SamplingInterval(const TimedSeries& samples) {
  // Few distinct steps in a logged record: a short list searched from the last one seen.
  std::vector<std::pair<int64_t, size_t>> counts;
  size_t last = 0;
  for (size_t i = 1; i < samples.size(); ++i) {
    const int64_t d = samples[i].time - samples[i - 1].time;
    if (d <= 0) continue;
    if (last < counts.size() && counts[last].first == d) {
      ++counts[last].second;
      continue;
    }
    last = 0;
    while (last < counts.size() && counts[last].first != d) ++last;
    if (last == counts.size()) counts.emplace_back(d, 0);
    ++counts[last].second;
  }
  std::sort(counts.begin(), counts.end());
  int64_t best = 0;
  size_t best_count = 0;
  for (const auto& [step, count] : counts) {
    if (count > best_count) {
      best = step;
      best_count = count;
    }
  }
  return best;
}

}  // namespace hl
