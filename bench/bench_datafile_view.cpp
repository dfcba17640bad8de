// Opening a data file of about 100 MB in a chart window's file view with "View Points" 60: the
// title and marker lines at the head, then some two and a half million data lines. Only the
// newest 61 lines are read. Without a marker line the whole file is searched for one first, the
// most an opening can cost. The files are written once, in a fresh folder under the system's
// temporary folder, and are likely to stay in the page cache between the runs.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/DateTime.h"
#include "displays/DataFileView.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kFileBytes = 100u << 20;

class Files {
 public:
  Files() {
    std::string templ = (fs::temp_directory_path() / "hl-bench-XXXXXX").string();
    if (!mkdtemp(templ.data())) std::abort();
    folder_ = templ;
    Write(marked_ = folder_ + "/marked.txt", true);
    Write(unmarked_ = folder_ + "/unmarked.txt", false);
  }
  ~Files() {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  const std::string& Marked() const { return marked_; }
  const std::string& Unmarked() const { return unmarked_; }

 private:
  static void Write(const std::string& path, bool marker) {
    std::ofstream out(path, std::ios::binary);
    out << "Site\tQuay\r\ntime\tLevel\tLevel stdev\tTemp\r\n";
    if (marker) out << "\x03\r\n";
    const hl::TDateTime start = hl::EncodeDate(2026, 1, 1);
    std::string chunk;
    size_t written = 0;
    for (int64_t i = 0; written < kFileBytes; ++i) {
      chunk += hl::FormatDateTime(start + hl::FromMilliseconds(i * 1000));
      // One untitled series takes one value.
      chunk += marker ? "\t1.234\t0.010\t12.50\r\n" : "\t1.234\r\n";
      if (chunk.size() > (1u << 20)) {
        out << chunk;
        written += chunk.size();
        chunk.clear();
      }
    }
    out << chunk;
  }

  std::string folder_, marked_, unmarked_;
};

const Files& TheFiles() {
  static const Files files;
  return files;
}

void Open(benchmark::State& state, const std::string& path) {
  for (auto _ : state) {
    hl::DataFileView view;
    view.Open(path, 60, 2026);
    if (view.Failed() || view.Count() == 0 || view.Points(0).size() != 61) {
      state.SkipWithError("file not read");
      break;
    }
    benchmark::DoNotOptimize(view.Points(0).back());
  }
}

void BM_OpenDataFile(benchmark::State& state) {
  Open(state, TheFiles().Marked());
}
BENCHMARK(BM_OpenDataFile)->Unit(benchmark::kMillisecond);

void BM_OpenDataFileWithoutMarker(benchmark::State& state) {
  Open(state, TheFiles().Unmarked());
}
BENCHMARK(BM_OpenDataFileWithoutMarker)->Unit(benchmark::kMillisecond);

}  // namespace
