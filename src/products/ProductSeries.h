#pragma once
// The values the sea-level products read and make: a time in seconds since 1970 UTC and a level,
// NaN where there is none.

#include <cstdint>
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

}  // namespace hl
