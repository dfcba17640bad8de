// Quality control: one sample of one channel through every test, as the station checks each
// sample it logs (target: at most 2 us), and the qc tool over a year of one-minute samples with
// every test (target: at most 0.5 s), from a CSV file to an output file.
#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "BenchRoot.h"
#include "ToolCommands.h"
#include "base/Clock.h"
#include "quality/ChannelQc.h"
#include "quality/QcFile.h"

namespace {

const char kConfig[] =
    "[QC Pier Tide]\r\n"
    "Gross Range Fail=-1,7\r\n"
    "Gross Range Suspect=0,6\r\n"
    "Spike=0.15,0.4\r\n"
    "Rate Of Change=0.004,0.01\r\n"
    "Flat Line=600,1800,0.0005\r\n"
    "Gap=150\r\n";

hl::ChannelQcConfig EveryTest() {
  hl::IniDocument ini;
  ini.Parse(kConfig);
  return hl::ReadChannelQc(ini, "Pier Tide", nullptr);
}

double Tide(int64_t i) {
  // A tide with a little noise and a spike now and then, so every branch is taken.
  double v = 3.0 + 2.0 * std::sin(2 * M_PI * 60.0 * static_cast<double>(i) / 44714.0) +
             0.001 * static_cast<double>((i * 7919) % 13);
  if (i % 997 == 0) v += 0.8;
  return v;
}

void BM_QcOneSampleEveryTest(benchmark::State& state) {
  hl::ChannelQc qc(EveryTest());
  int64_t i = 0;
  // Warm up past the first full flat-line window.
  for (; i < 100; ++i) qc.Push(1.7e9 + 60.0 * static_cast<double>(i), Tide(i));
  for (auto _ : state) {
    benchmark::DoNotOptimize(qc.Push(1.7e9 + 60.0 * static_cast<double>(i), Tide(i)));
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QcOneSampleEveryTest);

void BM_QcToolYearOfMinutes(benchmark::State& state) {
  const hl::bench::BenchRoot root("hl-bench-quality");
  const std::string config = root.path() + "/qc.ini";
  const std::string input = root.path() + "/year.csv";
  const std::string output = root.path() + "/flags.csv";
  std::ofstream(config, std::ios::binary) << kConfig;
  {
    std::string text = "time,value\n";
    constexpr int64_t kSamples = 525600;
    for (int64_t i = 0; i < kSamples; ++i) {
      hl::AppendIsoTime(text, 1.7040672e9 + 60.0 * static_cast<double>(i));  // from 2024-01-01
      text += ',';
      char value[32];
      std::snprintf(value, sizeof value, "%.3f", Tide(i));
      text += value;
      text += '\n';
    }
    std::ofstream(input, std::ios::binary) << text;
  }
  const hl::FixedClock clock(hl::EncodeDate(2026, 12, 15));
  for (auto _ : state) {
    std::ofstream out(output, std::ios::binary);
    std::istringstream in;
    std::ostringstream err;
    const int status = hl::tool::RunTool({"qc", "--config", config, input}, in, out, err, clock);
    if (status != 0) state.SkipWithError(err.str().c_str());
  }
  state.SetItemsProcessed(state.iterations() * 525600);
}
BENCHMARK(BM_QcToolYearOfMinutes)->Unit(benchmark::kMillisecond);

}  // namespace
