/*
 * Counts a set's samples and builds its sorted row times without repeats, merging in one channel
 * at a time; each channel's samples must already be in time order.
 */
#include "export/ExportSet.h"

#include <algorithm>

namespace hl {

int64_t ExportSet::SampleCount() const {
  int64_t n = 0;
  for (const ExportChannel& c : channels) n += static_cast<int64_t>(c.samples.size());
  return n;
}

void ExportSet::CollectTimes() {
  times.clear();
  for (const ExportChannel& c : channels) {
    const size_t middle = times.size();
    for (const ExportSample& s : c.samples) times.push_back(s.time);
    // Both halves are sorted here: 1, 3 merged with 1, 2 gives 1, 1, 2, 3, and unique drops the
    // second 1.
    std::inplace_merge(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(middle),
                       times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
  }
}

}  // namespace hl
