#pragma once
// What an export writes: the samples of one station's channels over a period, read from the
// program's own log files, each sample time once.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace hl {

// Quality flags as the QARTOD tests give them.
inline constexpr uint8_t kFlagPass = 1;
inline constexpr uint8_t kFlagNotEvaluated = 2;
inline constexpr uint8_t kFlagSuspect = 3;
inline constexpr uint8_t kFlagFail = 4;
inline constexpr uint8_t kFlagMissing = 9;

struct ExportSample {
  int64_t time = 0;  // seconds since 1970-01-01 00:00:00 UTC
  double value = 0;  // NaN: no data
  double spread = 0;
};

struct ExportChannel {
  std::string name;                   // up to the ";" of the logged name: "Pier Tide"
  std::string units;                  // after it, as logged ("M"); empty when the files do not say
  std::vector<ExportSample> samples;  // sorted by time, one per time
  // The most decimals any value (spread) was logged with; -1 when none was read.
  int decimals = -1;
  int spread_decimals = -1;
  // Quality flags, one list per test (the aggregate last), each with a flag per sample; empty
  // when no quality-control results were read.
  std::vector<std::string> flag_names;
  std::vector<std::vector<uint8_t>> flags;
};

struct StationInfo {
  std::string name;
  std::string serial_number;  // empty when not known
  std::string firmware;       // the instrument's firmware version; empty when not known
  std::string station_id;
  std::string site;
  std::optional<double> latitude, longitude;
};

struct ExportSet {
  StationInfo station;
  std::vector<ExportChannel> channels;
  std::vector<int64_t> times;  // every time any channel has a sample at, sorted, once

  // Samples of all channels together (those without data included).
  int64_t SampleCount() const;
  // Fills times from the channels' samples.
  void CollectTimes();
};

// Called with the part done (0 to 1) now and then; false asks the work to stop.
using ExportProgress = std::function<bool(double)>;

}  // namespace hl
