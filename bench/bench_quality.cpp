// Quality control: one sample of one channel through every test, as the station checks each
// sample it logs (target: at most 2 us), and the qc tool over a year of one-minute samples with
// every test (target: at most 0.5 s), from a CSV file to an output file. Each both on the level
// alone and with the tests against a prediction file (the residual, level shift, timing and
// attenuation, and the flat line judged against the prediction) and the difference from a
// second sensor over a day's running median.
#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "BenchRoot.h"
#include "ToolCommands.h"
#include "base/Clock.h"
#include "prediction/PredictionSeries.h"
#include "quality/ChannelQc.h"
#include "quality/DifferenceQc.h"
#include "quality/QcFile.h"
#include "quality/TideReference.h"
#include "tides/PredictionFileWriter.h"

namespace {

const char kConfig[] =
    "[QC Pier Tide]\r\n"
    "Gross Range Fail=-1,7\r\n"
    "Gross Range Suspect=0,6\r\n"
    "Spike=0.15,0.4\r\n"
    "Rate Of Change=0.004,0.01\r\n"
    "Flat Line=600,1800,0.0005\r\n"
    "Gap=150\r\n";

const char kResidualKeys[] =
    "Residual Range Fail=-2,2\r\n"
    "Residual Range Suspect=-1,1\r\n"
    "Residual Rate=0.0005,0.002\r\n"
    "Level Shift=on\r\n"
    "Timing=on\r\n"
    "Attenuation=on\r\n"
    "Flat Line Distinct=on\r\n";

hl::ChannelQcConfig EveryTest(bool residual) {
  hl::IniDocument ini;
  ini.Parse(std::string(kConfig) + (residual ? kResidualKeys : ""));
  return hl::ReadChannelQc(ini, "Pier Tide", nullptr);
}

constexpr double kYearStart = 1.7040672e9;  // 2024-01-01T00:00:00Z

double PredictedTide(double unix_seconds) {
  return 3.0 + 2.0 * std::sin(2 * M_PI * (unix_seconds - kYearStart) / 44714.0);
}

// The prediction file of 2024 for the tide below, in whole millimetres.
std::string PredictionFile() {
  std::vector<long> mm;
  for (int h = 0; h < 8784; ++h)
    mm.push_back(std::lround(1000 * PredictedTide(kYearStart + 3600.0 * h)));
  return hl::tides::FormatPredictionFile("Pier predictions, year 2024", mm);
}

double Tide(int64_t i) {
  // A tide with a little noise and a spike now and then, so every branch is taken.
  double v = 3.0 + 2.0 * std::sin(2 * M_PI * 60.0 * static_cast<double>(i) / 44714.0) +
             0.001 * static_cast<double>((i * 7919) % 13);
  if (i % 997 == 0) v += 0.8;
  return v;
}

void BM_QcOneSampleEveryTest(benchmark::State& state) {
  const bool residual = state.range(0) != 0;
  const hl::FixedClock clock(hl::EncodeDate(2024, 7, 1));
  hl::Predictions predictions(clock);
  predictions.SetFileName(1, "pier.kp04");
  predictions.LoadPredictionBytes(1, PredictionFile());
  const hl::PredictionSlotReference reference(predictions, 1);
  hl::ChannelQc qc(EveryTest(residual));
  if (residual) qc.SetPrediction(&reference);
  hl::DifferenceQc difference;
  const auto push = [&](int64_t k) {
    const double t = kYearStart + 60.0 * static_cast<double>(k);
    const double v = Tide(k);
    const hl::QcRecord* done = qc.Push(t, v);
    if (residual)
      benchmark::DoNotOptimize(
          difference.Push(t, v, v - 0.12 + 0.001 * static_cast<double>(k % 5)));
    return done;
  };
  int64_t i = 0;
  // Warm up past the first full windows: the flat line's, the tidal day of the timing test and
  // the day of the difference's median.
  for (; i < 2000; ++i) push(i);
  for (auto _ : state) {
    benchmark::DoNotOptimize(push(i));
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QcOneSampleEveryTest)->ArgName("prediction")->Arg(0)->Arg(1);

void BM_QcToolYearOfMinutes(benchmark::State& state) {
  const hl::bench::BenchRoot root("hl-bench-quality");
  const std::string config = root.path() + "/qc.ini";
  const std::string input = root.path() + "/year.csv";
  const std::string output = root.path() + "/flags.csv";
  const std::string prediction = root.path() + "/pier.kp04";
  const bool residual = state.range(0) != 0;
  std::ofstream(config, std::ios::binary) << kConfig << (residual ? kResidualKeys : "");
  std::ofstream(prediction, std::ios::binary) << PredictionFile();
  {
    std::string text = "time,value\n";
    constexpr int64_t kSamples = 525600;
    for (int64_t i = 0; i < kSamples; ++i) {
      hl::AppendIsoTime(text, kYearStart + 60.0 * static_cast<double>(i));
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
    std::vector<std::string> args = {"qc", "--config", config};
    if (residual) args.insert(args.end(), {"--prediction", prediction});
    args.push_back(input);
    const int status = hl::tool::RunTool(args, in, out, err, clock);
    if (status != 0) state.SkipWithError(err.str().c_str());
  }
  state.SetItemsProcessed(state.iterations() * 525600);
}
BENCHMARK(BM_QcToolYearOfMinutes)
    ->ArgName("prediction")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
