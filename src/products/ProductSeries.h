#pragma once
// The values the sea-level products read and make: a time in seconds since 1970 UTC and a level,
// NaN where there is none.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace hl {

struct TimedValue {
  int64_t time = 0;  // seconds since 1970-01-01 00:00:00 UTC
  double value = 0;  // NaN: no value
};

using TimedSeries = std::vector<TimedValue>;  // sorted by time, each time once

inline constexpr int64_t kSecondsPerHour = 3600;
inline constexpr int64_t kSecondsPerDay = 86400;

// The first multiple of step at or after t (floor division for times before 1970).
int64_t CeilTo(int64_t t, int64_t step);
int64_t FloorTo(int64_t t, int64_t step);

// The sampling interval of a record: the most common step between consecutive samples (the
// shortest of equally common ones); 0 for fewer than two samples.
int64_t SamplingInterval(const TimedSeries& samples);

// The same counted a step at a time, for a record read in parts.
class StepCounts {
 public:
  void Add(int64_t step);
  int64_t Most() const;  // 0 before a positive step

 private:
  // Few distinct steps in a logged record: a short list searched from the last one seen.
  std::vector<std::pair<int64_t, std::size_t>> counts_;
  std::size_t last_ = 0;
};

}  // namespace hl
