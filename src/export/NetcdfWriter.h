#pragma once
// Writes an export set as a NetCDF-4 file under the Climate and Forecast conventions (CF-1.8),
// as one time series of one station: a time coordinate, a variable per channel with its spread
// and quality flags as ancillary variables, the station's name and position. Every variable is
// compressed and chunked along time.
//
// The file is written beside its final name and renamed to it only when complete, so a failed or
// cancelled export never leaves a half file under that name.

#include <cstdint>
#include <string>
#include <vector>

#include "export/ArchiveMetadata.h"
#include "export/ExportSet.h"

namespace hl {

struct NetcdfOptions {
  std::string title;         // empty: one made from the station's name
  std::string institution;   // left out when empty
  std::string source;        // empty: the station's instrument
  std::string history;       // one line: when and how the file was made
  std::string date_created;  // ISO 8601 UTC; left out when empty
  ArchiveMetadata archive;   // codes, datum, creator and licence from the settings
  int deflate_level = 4;
  size_t chunk = 16384;  // time steps per chunk
};

// False when the file cannot be written (error says why) or progress asked to stop.
bool WriteNetcdf(const ExportSet& set, const std::string& path, const NetcdfOptions& options,
                 const ExportProgress& progress, std::string& error);

// What a streamed file was written with: its rows and samples, and a digest of every
// variable's values to compare the file with when it is read back.
struct NetcdfWritten {
  int64_t rows = 0;
  int64_t samples = 0;  // per channel and time, those without data included
  std::vector<uint64_t> digests;
};

class SampleSource;
// The same from a source read a slice of chunks at a time; memory does not grow with the
// number of rows.
bool WriteNetcdf(SampleSource& source, const StationInfo& station, const std::string& path,
                 const NetcdfOptions& options, const ExportProgress& progress, std::string& error,
                 NetcdfWritten* written);
// Reads the streamed file back a slice at a time and compares every variable with the digest
// of what was written.
bool VerifyNetcdf(const std::vector<ExportChannel>& channels, const std::string& path,
                  const NetcdfWritten& written, std::string& error);

// Reads the file back and compares every time, value, spread and flag with the set. False, with
// the first difference in error, when they differ or the file cannot be read.
bool VerifyNetcdf(const ExportSet& set, const std::string& path, std::string& error);

// The variable names the file gives the set's channels, in channel order.
std::vector<std::string> NetcdfVariableNames(const ExportSet& set);
std::vector<std::string> NetcdfVariableNames(const std::vector<ExportChannel>& channels);

}  // namespace hl
