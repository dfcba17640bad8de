// Following another installation's daily files: 75 channels (five stations of fifteen slots), one
// remote file each, station 1's tide among them (so its lines also give the predicted tide and
// surge). The first pass reads 75 files of 1,440 lines each (a header and 1,439 data lines) from
// their start; a steady pass reads the one line added to each file since the last pass.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "BenchRoot.h"
#include "base/StatusSink.h"
#include "base/VirtualScheduler.h"
#include "core/AcquisitionCycle.h"
#include "core/DataFiles.h"
#include "core/RemoteImport.h"
#include "prediction/PredictionSeries.h"

namespace {

class RemoteBench {
 public:
  RemoteBench()
      : root_("hl-bench-remote"),
        scheduler_(hl::EncodeDate(2026, 6, 1) + hl::EncodeTime(8, 0, 0)),
        predictions_(scheduler_.clock()),
        files_(store_, app_, instrument_, scheduler_.clock(), status_),
        cycle_(scheduler_, status_, store_, predictions_, files_, app_, instrument_, link_),
        import_(scheduler_, status_, store_, predictions_, app_, cycle_) {
    std::array<hl::StationRecord, hl::kStations> stations;
    for (int s = 0; s < hl::kStations; ++s) {
      stations[s].name = "Station" + std::to_string(s + 1);
      for (int i = 0; i < hl::kSlotsPerStation; ++i) {
        hl::SensorSlot& slot = stations[s].slots[i];
        slot.fitted = "1";
        slot.label = s == 0 && i == hl::kSlotTide ? "TIDE" : "Sensor" + std::to_string(i);
        slot.units = "M";
      }
    }
    store_.BuildStore(60, stations, scheduler_.clock().NowLocal());
    predictions_.SetFileName(1, root_.WritePrediction(1));
    predictions_.LoadPredictionFile(1);
    app_.RemoteDirectory = root_.path() + "/";
    for (int k = 0; k < store_.ChannelCount(); ++k) {
      const std::string& full = store_.Channel(k).full_name;
      names_.push_back(app_.RemoteDirectory + full.substr(0, full.find(';')) + ".txt");
      std::ofstream out(names_.back(), std::ios::binary);
      out << "Date\tTime\t" << full << "\tSD\r\n";
      for (int line = 1; line < 1440; ++line) out << Line(line);
    }
  }

  // The data line of minute m of 1 June 2026.
  static std::string Line(int m) {
    char text[64];
    std::snprintf(text, sizeof text, "%02d/06/2026\t%02d:%02d:00\t%d.%03d\t0.012\r\n",
                  1 + m / 1440 % 28, m / 60 % 24, m % 60, 1 + m % 7, m % 1000);
    return text;
  }

  void AppendOneLineEach() {
    ++minute_;
    const std::string line = Line(minute_);
    for (const std::string& name : names_) {
      std::FILE* f = std::fopen(name.c_str(), "ab");
      std::fwrite(line.data(), 1, line.size(), f);
      std::fclose(f);
    }
  }

  hl::RemoteImport& import() { return import_; }
  int64_t Filed() const { return import_.counts().filed; }

 private:
  hl::bench::BenchRoot root_;
  hl::VirtualScheduler scheduler_;
  hl::NullStatusSink status_;
  hl::Store store_;
  hl::Predictions predictions_;
  hl::AppSettings app_;
  hl::InstrumentSettings instrument_;
  hl::LinkState link_;
  hl::DataFiles files_;
  hl::AcquisitionCycle cycle_;
  hl::RemoteImport import_;
  std::vector<std::string> names_;
  int minute_ = 1439;
};

// OpenRemote: every file read again from its start.
void BM_FirstPass(benchmark::State& state) {
  RemoteBench bench;
  for (auto _ : state) bench.import().OpenRemote();
  state.counters["lines"] = benchmark::Counter(static_cast<double>(bench.Filed()) /
                                               static_cast<double>(state.iterations()));
}
BENCHMARK(BM_FirstPass)->Unit(benchmark::kMillisecond);

// The pass of Timer3 after one line was added to each file.
void BM_SteadyPass(benchmark::State& state) {
  RemoteBench bench;
  bench.import().OpenRemote();
  const int64_t before = bench.Filed();
  for (auto _ : state) {
    state.PauseTiming();
    bench.AppendOneLineEach();
    state.ResumeTiming();
    bench.import().LoadRemoteData();
  }
  state.counters["lines"] = benchmark::Counter(static_cast<double>(bench.Filed() - before) /
                                               static_cast<double>(state.iterations()));
}
BENCHMARK(BM_SteadyPass)->Unit(benchmark::kMicrosecond);

}  // namespace
