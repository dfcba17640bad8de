// The full configuration read at start-up: 75 channels and five prediction files of a 366-day
// year, after the tables have been touched once.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "BenchRoot.h"
#include "app/Station.h"
#include "base/MemoryLink.h"
#include "base/VirtualScheduler.h"

namespace {

void BM_FullConfigurationRead(benchmark::State& state) {
  const hl::bench::BenchRoot root("hl-bench-station");
  std::string ini = "[File]\n";
  for (int n = 1; n <= 5; ++n)
    ini += "Prediction File Name " + std::to_string(n) + "=" + root.WritePrediction(n) + "\n";
  for (int k = 1; k <= 5; ++k)
    ini += "[Station " + std::to_string(k) + "]\nName=S" + std::to_string(k) + "\n";
  for (int s = 0; s < 75; ++s)
    ini += "[Serial " + std::to_string(s) + "]\nFitted=1\nLabel=L\nUnits=M\n";
  root.WriteIni(ini);

  hl::VirtualScheduler scheduler(hl::EncodeDate(2028, 3, 1));
  hl::NullStatusSink status;
  hl::MemoryLinkProvider ports(scheduler);
  hl::Station station(scheduler, status, ports, root.path());
  station.ReadIniFile();  // touches the tables once
  for (auto _ : state) {
    station.ReadIniFile(hl::Station::kFullRead);
  }
  benchmark::DoNotOptimize(station.predictions().PredictedHeightAt(5, hl::EncodeDate(2028, 6, 1)));
}
BENCHMARK(BM_FullConfigurationRead)->Unit(benchmark::kMillisecond);

}  // namespace
