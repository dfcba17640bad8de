// Exporting a year of one-minute samples of ten channels (525,600 rows of a backup file): to
// NetCDF (read, write compressed, read back and compare), and to CSV, the rows per second of the
// CSV writer alone. The backup file is made once in a fresh folder under the system's temporary
// folder.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/DateTime.h"
#include "export/CsvWriter.h"
#include "export/ExportLoader.h"
#include "export/Exporter.h"
#include "export/NetcdfWriter.h"

namespace {

namespace fs = std::filesystem;

// Measures how fast a year of samples becomes NetCDF and CSV, both as the whole job from backup
// file to output and for each writer alone. The benchmarks share one backup file, which Year()
// writes on first use, and the two writer benchmarks also share the parsed set that YearSet()
// loads from it. Both are built before a timing loop starts, so making the input is not timed. The
// outputs go into the same temporary folder, which is removed when the program exits.
constexpr int kChannels = 10;
constexpr int kMinutes = 365 * 1440;

class YearOfSamples {
 public:
  YearOfSamples() {
    std::string templ = (fs::temp_directory_path() / "hl-bench-export-XXXXXX").string();
    if (!mkdtemp(templ.data())) std::abort();
    folder_ = templ;
    backup_ = folder_ + "/250101_000000_1.txt";
    FILE* f = std::fopen(backup_.c_str(), "wb");
    if (!f) std::abort();
    std::fputs("Brinestaff S/N:\t4711\r\nStation ID:\t1\r\nTimestamp\t", f);
    const char* labels[kChannels] = {"Tide;M",          "Predicted;M", "Surge;M",
                                     "Wind Speed;m/s",  "Gust;m/s",    "Wind Direction;Deg",
                                     "Air Pressure;mb", "Air Temp;C",  "Water Temp;C",
                                     "Battery;V"};
    // Each label titles two columns, value and spread, so a row has a timestamp and twenty fields.
    // The row loop below must write the same pairs in the same order, each with its trailing tab.
    for (const char* label : labels) std::fprintf(f, "Pier %s\tstddev\t", label);
    std::fputs("\r\n\x03\r\n", f);
    const hl::TDateTime start = hl::EncodeDate(2025, 1, 1);
    for (int m = 0; m < kMinutes; ++m) {
      // A day is 1.0, so row 90 is start + 0.0625, which is 01:30. Working from m each time keeps
      // rounding errors from adding up over the year.
      const hl::TDateTime t = start + m / 1440.0;
      std::fprintf(f, "%s\t", hl::FormatDateTime(t).c_str());
      for (int c = 0; c < kChannels; ++c) {
        // A sine with a cycle of 745 rows, shifted by c radians so that the channels differ;
        // channel 0 swings between 1 and 3, channel 9 between 10 and 12.
        const double v = 2.0 + c + std::sin(m * 2 * M_PI / 745.0 + c);
        std::fprintf(f, "%.3f\t%.3f\t", v, 0.01 + (m % 7) * 0.001);
      }
      std::fputs("\r\n", f);
    }
    std::fclose(f);
  }
  ~YearOfSamples() { fs::remove_all(folder_); }
  const std::string& folder() const { return folder_; }
  const std::string& backup() const { return backup_; }

 private:
  std::string folder_;
  std::string backup_;
};

const YearOfSamples& Year() {
  static const YearOfSamples year;
  return year;
}

const hl::ExportSet& YearSet() {
  // Loading calls Year() first, so the backup file exists before it is parsed. A failed load
  // aborts, as there would be nothing to measure.
  static const hl::ExportSet set = [] {
    hl::ExportLoader loader;
    hl::ExportRequest request;
    request.inputs = {Year().backup()};
    if (!loader.Load(request, 2025, {})) std::abort();
    return loader.TakeSet();
  }();
  return set;
}

void RunWholeExport(benchmark::State& state, hl::ExportFormat format, const char* name) {
  hl::ExportJob job;
  job.request.inputs = {Year().backup()};
  job.format = format;
  job.output = Year().folder() + "/" + name;
  for (auto _ : state) {
    const hl::ExportResult r = hl::RunExport(job, 2025, {});
    // A short export counts as a failure too: the row count must be exactly the 525,600 written to
    // the backup file.
    if (!r.Written() || r.rows != kMinutes) state.SkipWithError(r.error.c_str());
  }
  // The counter takes the rows of one iteration; the library multiplies by the iterations and
  // divides by the time.
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(kMinutes),
                                                benchmark::Counter::kIsIterationInvariantRate);
  // Each iteration writes to the same path, so this is the size of one output, in millions of
  // bytes.
  state.counters["MB"] = static_cast<double>(fs::file_size(job.output)) / 1e6;
}

// The whole job as the tool and the menu run it: read, write, read back and compare.
void BM_ExportYearToNetcdf(benchmark::State& state) {
  RunWholeExport(state, hl::ExportFormat::kNetcdf, "year.nc");
}
BENCHMARK(BM_ExportYearToNetcdf)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ExportYearToCsv(benchmark::State& state) {
  RunWholeExport(state, hl::ExportFormat::kCsv, "year.csv");
}
BENCHMARK(BM_ExportYearToCsv)->Unit(benchmark::kMillisecond)->Iterations(3);

// The writers alone, from the samples in memory.
void BM_WriteNetcdf(benchmark::State& state) {
  const hl::ExportSet& set = YearSet();
  const std::string out = Year().folder() + "/w.nc";
  std::string error;
  for (auto _ : state)
    if (!hl::WriteNetcdf(set, out, {}, {}, error)) state.SkipWithError(error.c_str());
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(set.times.size()),
                                                benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_WriteNetcdf)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WriteCsv(benchmark::State& state) {
  const hl::ExportSet& set = YearSet();
  const std::string out = Year().folder() + "/w.csv";
  std::string error;
  for (auto _ : state)
    if (!hl::WriteCsv(set, out, {}, error)) state.SkipWithError(error.c_str());
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(set.times.size()),
                                                benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_WriteCsv)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
