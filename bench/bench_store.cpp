// Filing a new sample into a full store: five stations of fifteen fitted slots (75 channels),
// 60 view points, logging on but with the file writers left out.
#include <benchmark/benchmark.h>

#include "base/Clock.h"
#include "core/Store.h"
#include "prediction/PredictionSeries.h"

namespace {

// Stands in for the file writers: each callback only adds to a sum, so the timing covers the
// store's own filing and the calls out of it, with no disk work.
class CountingListener final : public hl::StoreListener {
 public:
  void SampleLogged(hl::LoggedSample& sample) override { sum += sample.channel; }
  void SaveBackupData(int channel) override { sum += channel; }
  void Update_Data() override { ++sum; }
  long sum = 0;
};

void BM_StoreSampleNewSample(benchmark::State& state) {
  std::array<hl::StationRecord, hl::kStations> stations;
  for (auto& s : stations) {
    s.name = "Station";
    for (auto& slot : s.slots) {
      slot.fitted = "1";
      slot.label = "Sensor";
    }
  }
  hl::Store store;
  const hl::TDateTime day = hl::EncodeDate(2026, 6, 1);
  store.BuildStore(60, stations, day);
  hl::FixedClock clock(day);
  hl::Predictions predictions(clock);
  store.SetPredictions(&predictions);
  CountingListener listener;
  store.SetListener(&listener);
  hl::LatestValues latest;
  // Pair 2, for example, starts as 2.469 and 0.0246, so the pairs differ from one another.
  for (size_t k = 0; k < latest.pairs.size(); ++k) latest.pairs[k] = {1.2345 * k, 0.0123 * k};
  hl::ParsedSample sample;
  sample.station = 1;
  sample.date = day;
  int second = 0;
  for (auto _ : state) {
    // The counter steps before use, so the first sample is at 00:00:01; at 86400 the remainder is
    // 0 and the time returns to midnight of the same date.
    sample.time = hl::FromMilliseconds(1000LL * (++second % 86400));
    sample.instant = sample.date + sample.time;
    latest.pairs[0].value += 0.001;
    store.StoreSample(sample, latest);
  }
  // Reading the sum after the loop keeps the listener's additions from being optimised away.
  benchmark::DoNotOptimize(listener.sum);
}
BENCHMARK(BM_StoreSampleNewSample);

}  // namespace
