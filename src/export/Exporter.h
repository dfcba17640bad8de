#pragma once
// One export from start to end: the samples gathered from the log files, written in the chosen
// format, then read back and compared, so that what is reported is what the file holds.

#include <cstdint>
#include <string>
#include <vector>

#include "export/ExportLoader.h"
#include "export/ExportSet.h"
#include "export/NetcdfWriter.h"
#include "export/ProfileFiles.h"

namespace hl {

enum class ExportFormat { kNetcdf, kCsv };

struct ExportJob {
  ExportRequest request;
  ExportFormat format = ExportFormat::kNetcdf;
  std::string output;
  // What the caller knows of the station; fields left empty are taken from the backup files'
  // headers, and the name, failing that, from what the names of all the channels the files hold
  // begin with (never from the channels asked for alone).
  StationInfo station;
  NetcdfOptions netcdf;
  // A data centre's profile instead of the plain file (NetCDF only): one file of the tide
  // channel, the one named here or else the first water level.
  ExportProfile profile = ExportProfile::kPlain;
  // The backup files' header describes station 1's instrument: another station's job takes
  // nothing from it.
  bool station_from_backup_header = true;
  std::string profile_channel;
};

struct ExportResult {
  enum class Outcome {
    kWritten,
    kBadInput,    // an input could not be read, or a channel asked for is in none
    kNotWritten,  // the output could not be written or did not read back the same
    kCancelled,
  };
  Outcome outcome = Outcome::kNotWritten;
  std::string error;
  std::vector<std::string> warnings;
  int64_t samples = 0;  // per channel and time, those without data included
  int channels = 0;
  int64_t rows = 0;  // sample times

  bool Written() const { return outcome == Outcome::kWritten; }
  // "12,345 samples of 4 channels written"
  std::string Summary() const;
};

// current_year places two-digit years of the files; progress goes from 0 to 1 over the whole job.
ExportResult RunExport(const ExportJob& job, int current_year, const ExportProgress& progress);

// The station's name from the names of the channels its files hold: the whole words they all
// begin with, short of every name ("Pier Tide" and "Pier Air Pressure" give "Pier"); empty when
// they share none, and for a single name, which does not say where its station's name ends.
std::string CommonStationName(const std::vector<std::string>& names);

// 12345 as "12,345".
std::string GroupedNumber(int64_t n);

}  // namespace hl
