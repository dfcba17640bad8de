// Logging one new sample of a full station: five stations of fifteen fitted slots (75 channels),
// every channel with a daily file. A new sample of station 1 appends its 14 daily lines and one
// backup row of all 75 channels, each file opened, appended and closed. The files live in a fresh
// folder under the system's temporary folder.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/Clock.h"
#include "base/StatusSink.h"
#include "core/DataFiles.h"
#include "core/Store.h"

namespace {

namespace fs = std::filesystem;

class LogBench {
 public:
  LogBench() : clock_(hl::EncodeDate(2026, 6, 1) + hl::EncodeTime(8, 0, 0)) {
    std::string templ = (fs::temp_directory_path() / "hl-bench-XXXXXX").string();
    if (!mkdtemp(templ.data())) std::abort();
    folder_ = templ;
    std::array<hl::StationRecord, hl::kStations> stations;
    for (int s = 0; s < hl::kStations; ++s) {
      stations[s].name = "Station" + std::to_string(s + 1);
      for (int i = 0; i < hl::kSlotsPerStation; ++i) {
        hl::SensorSlot& slot = stations[s].slots[i];
        slot.fitted = "1";
        slot.label = "Sensor" + std::to_string(i);
        slot.units = "M";
        slot.local_update = 1;
      }
    }
    store_.BuildStore(60, stations, clock_.NowLocal());
    app_.DailySave = 1;
    app_.DailyDirectory = folder_ + "/";
    app_.BackupSave = 1;
    app_.BackupDirectory = folder_ + "/";
    files_.CreateDailyFile();
    files_.CreateBackupFile();
    for (int k = 0; k < store_.ChannelCount(); ++k) {
      const hl::SensorChannel& ch = store_.Channel(k);
      store_.SetCell(0, ch.value_column, "1234.567", hl::EncodeDate(2026, 6, 1),
                     hl::EncodeTime(8, 0, 0));
      store_.SetCell(0, ch.spread_column, "0.012", 0, 0);
    }
  }
  ~LogBench() {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }

  // What the store asks for when a new sample of station 1 begins.
  void LogSample() {
    for (int slot = 0; slot <= 13; ++slot) files_.SaveDailyData(store_.SampleAt(slot));
    files_.SaveBackupData(0);
  }
  // The once-a-second hand-over to the syncer; inline here, so the sync itself is timed.
  void Sync() { files_.SyncWritten(); }

 private:
  hl::FixedClock clock_;
  std::string folder_;
  hl::Store store_;
  hl::AppSettings app_;
  hl::InstrumentSettings instrument_;
  hl::NullStatusSink status_;
  hl::DataFiles files_{store_, app_, instrument_, clock_, status_};
};

void BM_LogNewSample(benchmark::State& state) {
  LogBench bench;
  for (auto _ : state) bench.LogSample();
}
BENCHMARK(BM_LogNewSample)->Unit(benchmark::kMicrosecond);

// The once-a-second sync after one sample's lines, the writes themselves not timed.
void BM_SyncWritten(benchmark::State& state) {
  LogBench bench;
  for (auto _ : state) {
    state.PauseTiming();
    bench.LogSample();
    state.ResumeTiming();
    bench.Sync();
  }
}
BENCHMARK(BM_SyncWritten)->Unit(benchmark::kMicrosecond);

}  // namespace
