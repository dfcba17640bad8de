#pragma once
// Writes an export set as CSV: a block of "# key: value" lines saying the station, its codes,
// position and datum, the channels' units and the program, one header row, then one row per
// sample time in time order. The first column is the time in ISO 8601 UTC; each channel has a
// value and a spread column, and a column per quality flag when it has flags. A channel without
// a sample at a row's time, or without data in it, leaves its fields empty. Numbers are written
// with the decimals the channel was logged with ("2.500"), in the shortest form that reads back
// as the same double where that is not known. Fields holding a comma, a quote or a line end are
// quoted.
//
// As with NetCDF, the file is written beside its final name and renamed when complete.

#include <cstdint>
#include <string>
#include <vector>

#include "export/ArchiveMetadata.h"
#include "export/ExportSet.h"

namespace hl {

struct CsvOptions {
  ArchiveMetadata archive;  // codes and datum from the settings
  std::string program = "Harbourline";
};

// The "# key: value" lines before the header row, each ending in a line feed.
std::string CsvHeaderBlock(const ExportSet& set, const CsvOptions& options);
std::string CsvHeaderBlock(const StationInfo& station, const std::vector<ExportChannel>& channels,
                           const CsvOptions& options);

// The header row's fields.
std::vector<std::string> CsvHeader(const ExportSet& set);
std::vector<std::string> CsvHeader(const std::vector<ExportChannel>& channels);

bool WriteCsv(const ExportSet& set, const std::string& path, const ExportProgress& progress,
              std::string& error, const CsvOptions& options = {});

// Reads the file back and compares the header and every field with the set.
bool VerifyCsv(const ExportSet& set, const std::string& path, std::string& error,
               const CsvOptions& options = {});

// What a streamed CSV file holds: its rows, its samples (per channel and time, those without
// data included), its size and a digest of its bytes.
struct CsvWritten {
  int64_t rows = 0;
  int64_t samples = 0;
  uint64_t bytes = 0;
  uint64_t digest = 0;
};
class SampleSource;
// The same from a source read a chunk at a time; memory does not grow with the number of rows.
// channels: the source's channels with the decimals of the whole selection (the loader's rule).
bool WriteCsv(SampleSource& source, const std::vector<ExportChannel>& channels,
              const StationInfo& station, const std::string& path, const ExportProgress& progress,
              std::string& error, const CsvOptions& options, CsvWritten* written);
// Reads the streamed file back a block at a time and compares its size and digest with what
// was written.
bool VerifyCsv(const std::string& path, const CsvWritten& written, std::string& error);

}  // namespace hl
