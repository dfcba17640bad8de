// The full configuration read at start-up: 75 channels and five prediction files of a 366-day
// year, after the tables have been touched once.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/Station.h"
#include "base/MemoryLink.h"
#include "base/VirtualScheduler.h"

namespace {

void BM_FullConfigurationRead(benchmark::State& state) {
  const std::filesystem::path root = std::filesystem::temp_directory_path() / "hl-bench-station";
  std::filesystem::create_directories(root / "Setup");
  std::string ini = "[File]\n";
  for (int n = 1; n <= 5; ++n) {
    const std::string file = (root / ("p" + std::to_string(n) + ".kp04")).string();
    std::ofstream out(file, std::ios::binary);
    out << "header\r\n";
    char field[8];
    for (int line = 0; line < 732; ++line) {
      for (int f = 0; f < 12; ++f) {
        std::snprintf(field, sizeof field, "%5d", 2000 + (line * 12 + f) % 1500);
        out << field;
      }
      out << "\r\n";
    }
    ini += "Prediction File Name " + std::to_string(n) + "=" + file + "\n";
  }
  for (int k = 1; k <= 5; ++k)
    ini += "[Station " + std::to_string(k) + "]\nName=S" + std::to_string(k) + "\n";
  for (int s = 0; s < 75; ++s)
    ini += "[Serial " + std::to_string(s) + "]\nFitted=1\nLabel=L\nUnits=M\n";
  std::ofstream((root / "Setup" / "HARBOURLINE.INI").string(), std::ios::binary) << ini;

  hl::VirtualScheduler scheduler(hl::EncodeDate(2028, 3, 1));
  hl::NullStatusSink status;
  hl::MemoryLinkProvider ports(scheduler);
  hl::Station station(scheduler, status, ports, root.string());
  station.ReadIniFile();  // touches the tables once
  for (auto _ : state) {
    station.read_pass = hl::Station::kFullRead;
    station.ReadIniFile();
  }
  benchmark::DoNotOptimize(station.predictions->PredictedHeightAt(5, hl::EncodeDate(2028, 6, 1)));
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_FullConfigurationRead)->Unit(benchmark::kMillisecond);

}  // namespace
