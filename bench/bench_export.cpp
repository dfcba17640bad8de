// Exporting a year of one-minute samples of ten channels (525,600 rows of a backup file): to
// NetCDF (read, write compressed, read back and compare), and to CSV, the rows per second of the
// CSV writer alone. The backup file is made once in a fresh folder under the system's temporary
// folder.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/DateTime.h"
#include "export/CsvWriter.h"
#include "export/ExportLoader.h"
#include "export/Exporter.h"
#include "export/NetcdfWriter.h"
#include "export/ProductFiles.h"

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

// Peak memory of the NetCDF and CSV exports and of a product as the record grows: one and ten years
// of one-minute samples of ten channels in monthly backup files. The export streams a slice of
// chunks at a time, so the peak should not grow with the years. peak_MiB is the process's
// high-water mark during the export (reset before it through /proc/self/clear_refs), growth_MiB its
// rise over the resident size before the export.
class MonthlyFiles {
 public:
  explicit MonthlyFiles(int years) {
    std::string templ = (fs::temp_directory_path() / "hl-bench-export-years-XXXXXX").string();
    if (!mkdtemp(templ.data())) std::abort();
    folder_ = templ;
    for (int y = 0; y < years; ++y) {
      for (int month = 1; month <= 12; ++month) {
        char name[64];
        std::snprintf(name, sizeof name, "/%02d%02d01_000000_1.txt", (2010 + y) % 100, month);
        const std::string path = folder_ + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) std::abort();
        std::fputs("Brinestaff S/N:\t4711\r\nStation ID:\t1\r\nTimestamp\t", f);
        for (int c = 0; c < kChannels; ++c) std::fprintf(f, "Pier Channel %d;M\tstddev\t", c);
        std::fputs("\r\n\x03\r\n", f);
        const hl::TDateTime start = hl::EncodeDate(2010 + y, month, 1);
        const hl::TDateTime end =
            month == 12 ? hl::EncodeDate(2011 + y, 1, 1) : hl::EncodeDate(2010 + y, month + 1, 1);
        const int minutes = static_cast<int>(std::lround((end - start) * 1440));
        char row[512];
        for (int m = 0; m < minutes; ++m) {
          const hl::TDateTime t = start + m / 1440.0;
          int n = std::snprintf(row, sizeof row, "%s\t", hl::FormatDateTime(t).c_str());
          for (int c = 0; c < kChannels; ++c)
            n +=
                std::snprintf(row + n, sizeof row - static_cast<size_t>(n), "%.3f\t%.3f\t",
                              2.0 + c + std::sin(m * 2 * M_PI / 745.0 + c), 0.01 + (m % 7) * 0.001);
          std::fputs(row, f);
          std::fputs("\r\n", f);
          ++rows_;
        }
        std::fclose(f);
        inputs_.push_back(path);
      }
    }
  }
  ~MonthlyFiles() { fs::remove_all(folder_); }
  const std::vector<std::string>& inputs() const { return inputs_; }
  const std::string& folder() const { return folder_; }
  int64_t rows() const { return rows_; }

 private:
  std::string folder_;
  std::vector<std::string> inputs_;
  int64_t rows_ = 0;
};

double StatusMiB(const char* field) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  double kib = -1;
  const size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, field, n) == 0) kib = std::atof(line + n + 1);
  std::fclose(f);
  return kib / 1024;
}

void ResetPeak() {
  FILE* f = std::fopen("/proc/self/clear_refs", "w");
  if (!f) return;
  std::fputs("5", f);
  std::fclose(f);
}

void PeakMemoryOfExport(benchmark::State& state, hl::ExportFormat format, const char* output,
                        hl::ExportProfile profile = hl::ExportProfile::kPlain) {
  const MonthlyFiles files(static_cast<int>(state.range(0)));
  hl::ExportJob job;
  job.request.inputs = files.inputs();
  job.format = format;
  job.profile = profile;
  if (profile != hl::ExportProfile::kPlain) job.profile_channel = "Pier Channel 0";
  job.output = files.folder() + "/" + output;
  double peak = 0, growth = 0;
  for (auto _ : state) {
    const double before = StatusMiB("VmRSS:");
    ResetPeak();
    const hl::ExportResult r = hl::RunExport(job, 2026, {});
    if (!r.Written() || r.rows != files.rows()) state.SkipWithError(r.error.c_str());
    peak = std::max(peak, StatusMiB("VmHWM:"));
    growth = std::max(growth, StatusMiB("VmHWM:") - before);
  }
  state.counters["rows"] = static_cast<double>(files.rows());
  state.counters["peak_MiB"] = peak;
  state.counters["growth_MiB"] = growth;
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(files.rows()),
                                                benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ExportYearsToNetcdfPeakMemory(benchmark::State& state) {
  PeakMemoryOfExport(state, hl::ExportFormat::kNetcdf, "years.nc");
}
BENCHMARK(BM_ExportYearsToNetcdfPeakMemory)
    ->Arg(1)
    ->Arg(10)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The CSV export streams too (two passes over the files: the decimals, then the rows).
void BM_ExportYearsToCsvPeakMemory(benchmark::State& state) {
  PeakMemoryOfExport(state, hl::ExportFormat::kCsv, "years.csv");
}
BENCHMARK(BM_ExportYearsToCsvPeakMemory)
    ->Arg(1)
    ->Arg(10)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The two data centres' profiles write one channel of the same files, read a chunk at a time in
// each pass (uhslc: the survey and the hourly values; copernicus: the survey, the writing and the
// reading back).
void BM_ExportYearsToUhslcPeakMemory(benchmark::State& state) {
  PeakMemoryOfExport(state, hl::ExportFormat::kNetcdf, "years-uhslc.nc", hl::ExportProfile::kUhslc);
}
BENCHMARK(BM_ExportYearsToUhslcPeakMemory)
    ->Arg(1)
    ->Arg(10)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_ExportYearsToCopernicusPeakMemory(benchmark::State& state) {
  PeakMemoryOfExport(state, hl::ExportFormat::kNetcdf, "years-copernicus.nc",
                     hl::ExportProfile::kCopernicus);
}
BENCHMARK(BM_ExportYearsToCopernicusPeakMemory)
    ->Arg(1)
    ->Arg(10)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The daily means of one channel of the same files, made from the files a chunk at a time.
void BM_DailyMeansOfYearsPeakMemory(benchmark::State& state) {
  const MonthlyFiles files(static_cast<int>(state.range(0)));
  hl::ProductJob job;
  job.kind = hl::ProductKind::kDaily;
  job.request.inputs = files.inputs();
  job.request.channels = {"Pier Channel 0"};
  job.station.name = "Pier";
  job.output = files.folder() + "/daily.csv";
  double peak = 0, growth = 0;
  int64_t rows = 0;
  for (auto _ : state) {
    const double before = StatusMiB("VmRSS:");
    ResetPeak();
    const hl::ProductResult r = hl::RunProduct(job, 2026);
    if (!r.written) state.SkipWithError(r.error.c_str());
    rows = r.rows;
    peak = std::max(peak, StatusMiB("VmHWM:"));
    growth = std::max(growth, StatusMiB("VmHWM:") - before);
  }
  state.counters["days"] = static_cast<double>(rows);
  state.counters["peak_MiB"] = peak;
  state.counters["growth_MiB"] = growth;
}
BENCHMARK(BM_DailyMeansOfYearsPeakMemory)
    ->Arg(1)
    ->Arg(10)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
