// The early-warning hot paths: the anomaly detector at one sample per second on five channels
// (with the detector's own file written per sample), for long windows of 20 minutes, an hour and
// two hours (the fits are running sums, so the cost must not grow with the window); and the
// latency of an alert from the sample that crosses to the CAP message at a real local mosquitto
// (skipped without one).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

#include "BenchRoot.h"
#include "base/VirtualScheduler.h"
#include "network/MqttClient.h"
#include "network/Network.h"
#include "quality/Alarms.h"
#include "support/Broker.h"
#include "warning/AlertDispatcher.h"
#include "warning/ChannelDetector.h"
#include "warning/WarningLog.h"

extern char** environ;

namespace {

using SteadyClock = std::chrono::steady_clock;

// A sea at one second: a tide, a seiche and red noise.
std::vector<double> Sea(size_t n, unsigned draw) {
  std::mt19937 rng(draw);
  std::normal_distribution<double> noise(0, 0.002);
  std::vector<double> v(n);
  double red = 0;
  for (size_t i = 0; i < n; ++i) {
    red = 0.99 * red + noise(rng);
    const double t = static_cast<double>(i);
    v[i] = 2.5 + 1.2 * std::cos(t * 2 * M_PI / 44712) + 0.03 * std::sin(t * 2 * M_PI / 1200) + red;
  }
  return v;
}

// Five channels at 1 Hz for an hour per iteration: the time it takes over the hour it covers is
// the share of one core.
void BM_DetectorFiveChannelsOneHertz(benchmark::State& state) {
  const int long_window = static_cast<int>(state.range(0));
  hl::bench::BenchRoot root("hl-bench-warning");
  hl::warn::WarningLog log(root.path() + "/Data/Warning/", nullptr);
  constexpr int kChannels = 5;
  constexpr size_t kSeconds = 3600;
  std::vector<std::vector<double>> sea;
  std::vector<hl::warn::ChannelDetector> detectors;
  for (int c = 0; c < kChannels; ++c) {
    sea.push_back(Sea(kSeconds * 4, static_cast<unsigned>(c + 1)));
    hl::warn::ChannelWarningConfig config;
    config.interval_s = 1;
    config.long_window = long_window;
    config.short_window = 90;
    detectors.emplace_back(config);
  }
  const hl::TDateTime t0 = hl::EncodeDate(2026, 3, 1);
  size_t second = 0;
  for (auto _ : state) {
    for (size_t s = 0; s < kSeconds; ++s, ++second) {
      const hl::TDateTime utc = t0 + static_cast<double>(second) / 86400.0;
      for (int c = 0; c < kChannels; ++c) {
        const auto point = detectors[static_cast<size_t>(c)].Push(
            utc, sea[static_cast<size_t>(c)][second % sea[0].size()]);
        if (point) log.Append("Channel " + std::to_string(c), *point);
      }
    }
    log.Sync();
  }
  // Time taken over time covered, in millionths of a core (1 % is 10000): iterations x 3600 s of
  // samples in the time measured.
  state.counters["core_ppm"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kSeconds / 1e6,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["samples_per_s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kSeconds * kChannels, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DetectorFiveChannelsOneHertz)
    ->Arg(1200)
    ->Arg(3600)
    ->Arg(7200)
    ->Unit(benchmark::kMillisecond);

// The detector alone, per sample, without the file.
void BM_DetectorPush(benchmark::State& state) {
  hl::warn::AnomalyParams p = hl::warn::DefaultAnomalyParams(1);
  p.long_window = static_cast<int>(state.range(0));
  hl::warn::AnomalyDetector d(p);
  const std::vector<double> sea = Sea(1 << 16, 7);
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(d.Push(sea[i++ & 0xffff]));
}
BENCHMARK(BM_DetectorPush)->Arg(200)->Arg(3600)->Arg(7200);

template <typename Pred>
bool Pump(hl::VirtualScheduler& vs, Pred pred) {
  const auto end = SteadyClock::now() + std::chrono::seconds(10);
  while (!pred()) {
    if (SteadyClock::now() > end) return false;
    vs.ProcessEvents();
    std::this_thread::yield();
  }
  return true;
}

// From the sample that crosses (pushed to the detector, which raises the alarm) to the CAP
// message arriving at a subscriber of the broker: the station's path through the spool, the
// client's thread and the broker, measured per alert.
void BM_AlertToBroker(benchmark::State& state) {
  if (hl::test::Broker::Program().empty()) {
    state.SkipWithError("mosquitto is not installed");
    return;
  }
  hl::bench::BenchRoot root("hl-bench-alert");
  hl::test::Broker broker;
  if (!broker.Start()) {
    state.SkipWithError("the broker did not start");
    return;
  }
  hl::VirtualScheduler vs(hl::EncodeDate(2026, 3, 1));
  hl::MessageLog log(vs.clock());
  hl::net::Network network(vs, log, root.path());
  hl::net::NetworkSettings settings;
  settings.enabled = true;
  settings.host = "127.0.0.1";
  settings.port = broker.Port();
  settings.prefix = "hl";
  settings.site = "north";
  settings.drain_rate = 0;
  network.Configure(settings);
  hl::AlarmBoard board(&log, "");
  hl::warn::AlertDispatcher dispatcher(vs, log, root.path() + "/Data/Alerts");
  hl::warn::AlertSettings alert_settings;
  alert_settings.hold_off_s = 0;
  dispatcher.Configure(alert_settings);
  dispatcher.SetNetwork(&network);
  dispatcher.station_of = [](const hl::Alarm&) { return std::string("Pier"); };
  dispatcher.Observe(board);

  hl::net::MqttClient subscriber(vs);
  size_t received = 0;
  bool subscribed = false;
  subscriber.on_connected = [&] { subscribed = subscriber.Subscribe("hl/north/Pier/$alert", 1); };
  subscriber.on_message = [&](const std::string&, const std::string&, bool retained) {
    if (!retained) ++received;
  };
  hl::net::BrokerOptions o;
  o.host = "127.0.0.1";
  o.port = broker.Port();
  o.client_id = "bench-subscriber";
  subscriber.Connect(o);
  if (!Pump(vs, [&] { return network.Connected() && subscribed; })) {
    state.SkipWithError("no connection to the broker");
    return;
  }
  if (!broker.WaitForSubscription("hl/north/Pier/$alert", std::chrono::seconds(5))) {
    state.SkipWithError("the broker did not take the subscription");
    return;
  }

  hl::warn::ChannelWarningConfig config;
  config.interval_s = 60;
  config.long_window = 20;
  config.short_window = 5;
  config.ratio = 0;
  config.add = 0;
  config.threshold = 0.05;
  std::vector<double> latencies;
  hl::TDateTime utc = hl::EncodeDate(2026, 3, 1);
  for (auto _ : state) {
    // The quiet sea before, not timed; then the crossing sample.
    hl::warn::ChannelDetector detector(config);
    for (int i = 0; i < 30; ++i) detector.Push(utc += 1 / 1440.0, 1.5);
    const size_t before = received;
    const auto t0 = SteadyClock::now();
    detector.Push(utc += 1 / 1440.0, 1.9);
    if (detector.began)
      board.Raise("anomaly:Pier Tide", hl::AlarmKind::kAnomaly, "Pier Tide",
                  "Pier Tide sea-level anomaly", utc);
    if (!Pump(vs, [&] { return received > before; })) {
      state.SkipWithError("the alert did not arrive");
      return;
    }
    const double seconds = std::chrono::duration<double>(SteadyClock::now() - t0).count();
    state.SetIterationTime(seconds);
    latencies.push_back(seconds);
    // Cleared for the next round; its Cancel arrives before the next alert.
    board.Clear("anomaly:Pier Tide", "", utc);
    board.Acknowledge("anomaly:Pier Tide");
    Pump(vs, [&] { return received >= before + 3; });
  }
  std::sort(latencies.begin(), latencies.end());
  state.counters["p50_ms"] = 1000 * latencies[latencies.size() / 2];
  state.counters["p99_ms"] = 1000 * latencies[latencies.size() * 99 / 100];
  state.counters["max_ms"] = 1000 * latencies.back();
  network.Stop();
  subscriber.Disconnect();
}
BENCHMARK(BM_AlertToBroker)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
