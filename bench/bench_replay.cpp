// The replay tool over a capture of one-minute samples of two stations (tide with daily files,
// backup files started daily, QC files), as a rebuild runs it: every file made durable once at
// the end. The same replay with the syncs made no-ops runs beside it, so the cost of durability
// is its ratio to that run (target for a year: at most 60 s, memory flat: the peak resident set
// after the year no higher than after a month).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "BenchRoot.h"
#include "Replay.h"

namespace {

const char kIni[] =
    "[File]\nDaily Save Flag=1\nDaily File Directory=%1Data/\nData Save Flag=1\n"
    "Backup File Directory=%1Data/\nPeriod=1\n"
    "[Station 1]\nName=Pier\n[Serial 2]\nFitted=1\nLabel=Tide\nUnits=M\nLocal Update=1\n"
    "[Station 2]\nName=Quay\n[Serial 17]\nFitted=1\nLabel=Tide\nUnits=M\nLocal Update=1\n"
    "[QC Pier Tide]\nGross Range Fail=-1,7\nSpike=0.15,0.4\n"
    "[QC Quay Tide]\nGross Range Fail=-1,7\nSpike=0.15,0.4\n";

// A capture of `days` days from 1 January 2025: station 1 on the instrument port and station 2
// on the radio port, one sentence a minute each.
std::string WriteCapture(const std::string& path, int days) {
  std::ofstream out(path, std::ios::binary);
  char line[160];
  for (int d = 0; d < days; ++d) {
    int day = 1 + d, month = 1;
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    while (day > kDays[month - 1]) day -= kDays[month++ - 1];
    for (int m = 0; m < 1440; ++m) {
      const int h = m / 60, mm = m % 60;
      const double level = 2.0 + ((d * 1440 + m) % 745) / 1000.0;
      for (int s = 1; s <= 2; ++s) {
        std::snprintf(line, sizeof line,
                      "%02d/%02d/2025 %02d:%02d:0%d.000\t%d\t$PKRN,%d,%02d%02d25,%02d%02d00,%.3f,"
                      "0.010,x,,,,x,,,0*00\n",
                      day, month, h, mm, s, s, s, day, month, h, mm, level + s);
        out << line;
      }
    }
  }
  return path;
}

long PeakRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void BM_Replay(benchmark::State& state) {
  const int days = static_cast<int>(state.range(0));
  const bool sync = state.range(1) != 0;
  static std::map<int, std::unique_ptr<hl::bench::BenchRoot>> captures;
  auto& capture_root = captures[days];
  if (!capture_root) {
    capture_root =
        std::make_unique<hl::bench::BenchRoot>("hl-bench-replay-capture-" + std::to_string(days));
    WriteCapture(capture_root->path() + "/capture.txt", days);
  }
  for (auto _ : state) {
    state.PauseTiming();
    hl::bench::BenchRoot root("hl-bench-replay");
    std::string ini = kIni;
    for (size_t at; (at = ini.find("%1")) != std::string::npos;)
      ini.replace(at, 2, root.path() + "/");
    root.WriteIni(ini);
    hl::tool::ReplayOptions options;
    options.root = root.path();
    options.capture = capture_root->path() + "/capture.txt";
    if (!sync) options.sync = [](int, bool) { return 0; };
    std::ostringstream out, err;
    state.ResumeTiming();
    const int status = hl::tool::Replay(options, out, err);
    state.PauseTiming();
    const std::string expected = "accepted=" + std::to_string(2 * 1440 * days) + " ";
    if (status != 0 || out.str().find(expected) == std::string::npos)
      state.SkipWithError(("replay failed: " + out.str() + err.str()).c_str());
    state.ResumeTiming();
  }
  state.counters["samples"] = 2.0 * 1440.0 * days;
  state.counters["peak_rss_MiB"] = static_cast<double>(PeakRssKiB()) / 1024.0;
}
// A month first, so the year's peak resident set shows whether memory grows with the length.
BENCHMARK(BM_Replay)
    ->ArgNames({"days", "sync"})
    ->Args({30, 1})
    ->Args({365, 0})
    ->Args({365, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
