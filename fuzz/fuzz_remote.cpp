// Any remote daily file, however broken, and however it changes between two passes, is filed
// line by line without crashing, hanging or reading out of bounds, and the read position never
// passes the end of what was there to read.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/StatusSink.h"
#include "base/VirtualScheduler.h"
#include "core/AcquisitionCycle.h"
#include "core/DataFiles.h"
#include "core/RemoteImport.h"
#include "prediction/PredictionSeries.h"

namespace {

// Station 1 with predicted tide, surge and tide: tide lines also give the other two.
struct Follower {
  Follower()
      : scheduler(hl::EncodeDate(2026, 3, 1) + hl::EncodeTime(10, 0, 0)),
        predictions(scheduler.clock()),
        files(store, app, instrument, scheduler.clock(), status),
        cycle(scheduler, status, store, predictions, files, app, instrument, link),
        import(scheduler, status, store, predictions, app, cycle) {
    char folder[] = "/tmp/fuzz_remote_XXXXXX";
    if (!::mkdtemp(folder)) std::abort();
    app.RemoteDirectory = std::string(folder) + "/";
    std::array<hl::StationRecord, hl::kStations> stations;
    stations[0].name = "Pier";
    const char* labels[] = {"PREDICTED", "SURGE", "TIDE"};
    for (int i = 0; i < 3; ++i) {
      stations[0].slots[i].fitted = "1";
      stations[0].slots[i].label = labels[i];
    }
    store.BuildStore(5, stations, scheduler.clock().NowLocal());
    name = app.RemoteDirectory + "Pier TIDE.txt";
  }
  ~Follower() {
    std::error_code ec;
    std::filesystem::remove_all(app.RemoteDirectory, ec);
  }
  void Write(const uint8_t* data, size_t size) const {
    std::ofstream(name, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }

  hl::VirtualScheduler scheduler;
  hl::NullStatusSink status;
  hl::Store store;
  hl::Predictions predictions;
  hl::AppSettings app;
  hl::InstrumentSettings instrument;
  hl::LinkState link;
  hl::DataFiles files;
  hl::AcquisitionCycle cycle;
  hl::RemoteImport import;
  std::string name;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Its folder goes with it when the run ends.
  static Follower f;
  // The first byte chooses how much of the rest the first pass sees.
  if (size == 0) return 0;
  const size_t rest = size - 1;
  const size_t first = rest == 0 ? 0 : data[0] * rest / 255;
  f.Write(data + 1, first);
  f.import.OpenRemote();
  if (f.import.ReadPosition(2) > static_cast<int64_t>(first) + 1) std::abort();
  // The second pass sees the whole of it: the file grew, or started over when the first part
  // does not begin it.
  f.Write(data + 1, rest);
  f.import.LoadRemoteData();
  if (f.import.ReadPosition(2) > static_cast<int64_t>(rest) + 1) std::abort();
  return 0;
}
