// Tide prediction and analysis: a year of hourly heights from 37 constituents (f and u worked out
// from the astronomy every hour), the tidal datums of a 19-year epoch, and the least-squares
// analysis of a year of one-minute values with the full constituent set.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>

#include "tides/HarmonicAnalysis.h"
#include "tides/TcdFile.h"
#include "tides/TideDatums.h"
#include "tides/TidePredictor.h"

namespace {

using namespace hl::tides;

// The table is loaded on the first call and shared afterwards. Both benchmarks build their
// predictor before their loop, so the load is never timed. There is no benchmark state here to
// report an error through, so a failed load ends the program.
const ConstituentTable& Table() {
  static const ConstituentTable table = [] {
    ConstituentTable t;
    if (auto error = TcdFile(DefaultTcdPath()).LoadTable(t)) std::abort();
    return t;
  }();
  return table;
}

// The 37 constituents national services commonly publish.
HarmonicConstants ThirtySeven() {
  static const char* kNames[] = {
      "M2",  "S2",  "N2",   "K1", "M4",   "O1", "M6", "MK3",  "S4", "MN4", "NU2", "S6",  "MU2",
      "2N2", "OO1", "LAM2", "S1", "M1",   "J1", "MM", "SSA",  "SA", "MSF", "MF",  "RHO", "Q1",
      "T2",  "R2",  "2Q1",  "P1", "2SM2", "M3", "L2", "2MK3", "K2", "M8",  "MS4"};
  std::string text = "Z0,3\n";
  double amplitude = 1.2;
  for (const char* name : kNames) {
    text += std::string(name) + "," + std::to_string(amplitude) + ",123\n";
    // Amplitudes shrink from 1.2 for M2 to 1.02 for S2 and about 0.003 for the last name, so none
    // is written as zero in the six decimals of to_string.
    amplitude *= 0.85;
  }
  HarmonicConstants c;
  // The count also catches a name that was dropped without an error; the Z0 line is not among the
  // 37.
  if (ParseConstantsCsv(text, Table(), c) || c.constituents.size() != 37) std::abort();
  return c;
}

void BM_HourlyYear37Constituents(benchmark::State& state) {
  const HarmonicConstants c = ThirtySeven();
  const TidePredictor predictor(Table(), c);
  for (auto _ : state) {
    // The vector is made anew in each iteration, so its allocation is part of the time.
    std::vector<double> year = predictor.HourlyYear(2027);
    benchmark::DoNotOptimize(year.data());
  }
}
BENCHMARK(BM_HourlyYear37Constituents)->Unit(benchmark::kMillisecond);

// The datums of the 19-year epoch 1983-2001: 1.67 million predicted heights at six-minute steps
// and their high and low waters.
void BM_Datums19YearEpoch(benchmark::State& state) {
  const HarmonicConstants c = ThirtySeven();
  TideDatums datums;
  for (auto _ : state) {
    if (ComputeDatums(Table(), c, 1983, 2001, datums)) std::abort();
    benchmark::DoNotOptimize(datums.mhhw);
  }
  state.counters["high_waters"] = static_cast<double>(datums.high_waters);
}
BENCHMARK(BM_Datums19YearEpoch)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_AnalyseMinuteYear(benchmark::State& state) {
  const HarmonicConstants c = ThirtySeven();
  const TidePredictor predictor(Table(), c);
  const double start = 1798761600.0;  // 2027-01-01T00:00Z
  // 365 days of 1440 minutes, as 2027 is not a leap year.
  std::vector<double> h(525600);
  predictor.Heights(start, 60, h.size(), h.data());
  // The fixed seed gives the same noise in every run, so the analysis always gets the same
  // samples.
  std::mt19937 rng(7);
  std::normal_distribution<double> noise(0.0, 0.05);
  std::vector<Sample> samples(h.size());
  for (std::size_t k = 0; k < h.size(); ++k) samples[k] = {start + 60.0 * k, h[k] + noise(rng)};
  std::size_t constituents = 0;
  for (auto _ : state) {
    AnalysisResult result;
    if (Analyse(Table(), samples, result)) std::abort();
    // Constituents solved for and those left out together give the number tried.
    constituents = result.constants.constituents.size() + result.left_out.size();
    benchmark::DoNotOptimize(result.residual_rms);
  }
  state.counters["samples"] = static_cast<double>(samples.size());
  state.counters["constituents_tried"] = static_cast<double>(constituents);
}
BENCHMARK(BM_AnalyseMinuteYear)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
