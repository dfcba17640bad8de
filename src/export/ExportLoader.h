#pragma once
// Gathers an export's samples from the program's daily and backup files. A sample found in
// several files (a channel's daily file and the backup file, or two copies of a file) is kept
// once: the first read that holds a value, else the first read.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "export/ExportSet.h"

namespace hl {

// Digits after the decimal point of a logged number ("2.500": 3).
int DecimalsOf(std::string_view text);

struct ExportRequest {
  std::vector<std::string> inputs;
  std::optional<int64_t> from;  // seconds since 1970 UTC; samples at from and later
  std::optional<int64_t> to;    // samples before to
  // Channel names as logged, with or without the units after ";"; empty: every channel read.
  std::vector<std::string> channels;
  // The QC folder ("<root>/Data/QC/"): each channel's flags come from its QC files there. Empty:
  // no flags.
  std::string qc_directory;
  // When set and no channels are named: only the channels whose names begin with this station's
  // name and a blank ("Pier" takes "Pier Tide", not "Breakwater Tide").
  std::string station;
  // A channel asked for that no input holds is an error; without it the channel is exported
  // without samples (the program's own channels, which may not have logged anything yet).
  bool require_channels = true;
  // When set, only these channels are taken from backup files. A backup row is a sample of
  // station 1: the other stations' columns repeat whatever those stations last had.
  std::optional<std::vector<std::string>> backup_channels;
};

class ExportLoader {
 public:
  // Reads every input. False when one cannot be read or is not a log file, when a channel
  // asked for is in none of them, or when progress asked to stop; Error() says which.
  bool Load(const ExportRequest& request, int current_year, const ExportProgress& progress);
  const std::string& Error() const { return error_; }
  bool Cancelled() const { return cancelled_; }
  // Lines that were no rows of their file, per file ("FILE: 3 unreadable lines skipped").
  const std::vector<std::string>& Warnings() const { return warnings_; }
  // The samples read, the station as the backup files describe it.
  ExportSet TakeSet() { return std::move(set_); }

 private:
  int ChannelIndex(const std::string& logged_name);

  std::string error_;
  bool cancelled_ = false;
  std::vector<std::string> warnings_;
  ExportSet set_;
};

// The index in channels of the logged channel, added when it is not there yet; its units are
// taken from the name where the channel has none.
int ExportChannelIndex(std::vector<ExportChannel>& channels, const std::string& logged_name);
// Whether the request takes the logged channel of a file (a backup file when backup).
bool ExportWants(const ExportRequest& request, const std::string& logged_name, bool backup);
class LogFileReader;
// The station's serial number, firmware, identifier and site from a backup file's header, where
// the station does not have them yet.
void ReadBackupStation(const LogFileReader& reader, StationInfo& station);

// The part of a logged channel name before its units: "Pier Tide;M" gives "Pier Tide".
std::string ChannelBaseName(const std::string& logged_name);

}  // namespace hl
