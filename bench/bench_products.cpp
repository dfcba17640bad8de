// The sea-level products of a year of one-minute samples of ten channels (525,600 samples a
// channel): hourly values, daily means (both filters) and monthly means of every channel, from
// the samples in memory. Target: at most 1 s for all three of all ten channels.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "products/DailyMeans.h"
#include "products/LowPassFilter.h"
#include "products/TidalExtremes.h"

namespace {

constexpr int kChannels = 10;
constexpr int64_t kMinutes = 365 * 1440;
constexpr int64_t kJan2025 = 1735689600;

const std::vector<hl::TimedSeries>& Year() {
  static const std::vector<hl::TimedSeries> year = [] {
    std::vector<hl::TimedSeries> channels(kChannels);
    for (int c = 0; c < kChannels; ++c) {
      hl::TimedSeries& s = channels[static_cast<size_t>(c)];
      s.reserve(kMinutes);
      for (int64_t m = 0; m < kMinutes; ++m) {
        // A day's gap now and then, so the gap rules are in the measured path.
        if (m % (40 * 1440) < 1440 && c % 2 == 0) continue;
        const double h = static_cast<double>(m) / 60;
        s.push_back({kJan2025 + 60 * m, 2 + c * 0.1 +
                                            1.5 * std::cos(2 * std::numbers::pi * h / 12.42 + c) +
                                            0.05 * std::sin(2 * std::numbers::pi * h / 0.3)});
      }
    }
    return channels;
  }();
  return year;
}

void BM_HourlyDailyMonthlyOfAYearOfTenChannels(benchmark::State& state) {
  const auto& year = Year();
  for (auto _ : state) {
    size_t months = 0;
    for (const hl::TimedSeries& s : year) {
      const hl::TimedSeries hourly = hl::HourlyValues(s);
      const auto daily = hl::DailyMeans(hourly);
      months += hl::MonthlyMeans(daily).size();
    }
    if (months != 12 * kChannels) state.SkipWithError("not twelve months a channel");
    benchmark::DoNotOptimize(months);
  }
  state.counters["samples/s"] = benchmark::Counter(static_cast<double>(kChannels * kMinutes),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_HourlyDailyMonthlyOfAYearOfTenChannels)->Unit(benchmark::kMillisecond);

void BM_HourlyOfAYearOfOneChannel(benchmark::State& state) {
  const hl::TimedSeries& s = Year()[1];
  for (auto _ : state) benchmark::DoNotOptimize(hl::HourlyValues(s).size());
}
BENCHMARK(BM_HourlyOfAYearOfOneChannel)->Unit(benchmark::kMillisecond);

// Observed high and low waters of a year of one channel (the 6-minute low-passed curve).
void BM_HighLowWatersOfAYear(benchmark::State& state) {
  const hl::TimedSeries& s = Year()[1];
  for (auto _ : state) benchmark::DoNotOptimize(hl::ObservedExtremes(s).size());
}
BENCHMARK(BM_HighLowWatersOfAYear)->Unit(benchmark::kMillisecond);

}  // namespace
