/*
 * Times reading a year of hourly tide heights and using the result. One synthetic text of 8784
 * values serves two benchmarks: the first loads it repeatedly from a temporary file, the other
 * loads it once from memory and then asks for heights minute by minute. The remaining benchmark
 * runs the spline by itself on similar data, without any parsing.
 */
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "base/DateTime.h"
#include "prediction/NaturalCubicSpline.h"
#include "prediction/PredictionSeries.h"

namespace {

// A 366-day prediction file with carriage return and line feed line ends, as the station's
// files come.
std::string LeapYearFileText() {
  std::string s = "Bench station 2024 hourly heights (mm)\r\n";
  char field[16];
  for (int k = 0; k < 8784; ++k) {
    const double h = 2500 + 1200 * std::sin(k * 0.5059) + 350 * std::sin(k * 0.5236 + 1.0) +
                     90 * std::sin(k * 0.2625);
    // The waves add up to at most 1640, so heights stay within 860 to 4140 and each five-character
    // field begins with a blank.
    std::snprintf(field, sizeof field, "%5ld", std::lround(h));
    s += field;
    if (k % 12 == 11) s += "\r\n";
  }
  return s;
}

void BM_LoadPredictionFile(benchmark::State& state) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("hl-bench-" + std::to_string(::getpid()) + ".kp04");
  // The temporary stream is closed when this statement ends, so the text is written out before the
  // load below.
  std::ofstream(path, std::ios::binary) << LeapYearFileText();

  hl::FixedClock clock(hl::EncodeDate(2024, 3, 1));
  hl::Predictions predictions(clock);
  predictions.SetFileName(1, path.string());
  // A true result means failure; the loop then runs no iterations and the file is still removed.
  if (predictions.LoadPredictionFile(1)) state.SkipWithError("cannot read the bench file");
  for (auto _ : state) {
    benchmark::DoNotOptimize(predictions.LoadPredictionFile(1));
    benchmark::ClobberMemory();
  }
  std::filesystem::remove(path);
}
BENCHMARK(BM_LoadPredictionFile)->Unit(benchmark::kMillisecond);

// The spline part alone: fit 8784 hourly points and fill 527041 minutes.
void BM_SplineFitAndFill(benchmark::State& state) {
  std::vector<double> x(8784), y(8784), out(527041);
  for (int k = 0; k < 8784; ++k) {
    x[k] = 60.0 * k;
    y[k] = std::lround(2500 + 1200 * std::sin(k * 0.5059));
  }
  hl::NaturalCubicSpline spline(x.size());
  for (auto _ : state) {
    spline.Fit(x.data(), y.data(), x.size());
    spline.FillUniform(0.0, 1.0, 8783 * 60 + 1, 1000.0, out.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SplineFitAndFill)->Unit(benchmark::kMillisecond);

void BM_PredictedHeightAt(benchmark::State& state) {
  hl::FixedClock clock(hl::EncodeDate(2024, 3, 1));
  hl::Predictions predictions(clock);
  predictions.LoadPredictionBytes(1, LeapYearFileText());
  double t = hl::EncodeDate(2024, 1, 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(predictions.PredictedHeightAt(1, t));
    // Times count in days, so this step is one minute.
    t += 1.0 / 1440.0;
  }
}
BENCHMARK(BM_PredictedHeightAt);

}  // namespace
