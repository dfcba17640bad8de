#pragma once
// The QC files: one per channel and UTC day, "<data folder>/QC/<channel name>_<yyyyMMdd>.csv",
// beside the daily and backup files, which keep their own format. Each holds a header line and
// then one line per sample, oldest first, ended by LF:
//
//   time,value,gross,spike,rate,flat,gap,residual_range,residual_rate,shift,timing,attenuation,
//     aggregate,lag
//   2026-12-15T14:02:00Z,0.523,1,1,1,1,1,1,1,1,1,1,1,-12.4
//
// (one line each). time is ISO 8601 UTC (".fff" only when the sample has milliseconds), value
// the text as the program stored it (empty when missing), the flags 1 good, 2 not evaluated,
// 3 suspect, 4 fail, 9 missing, and lag the estimated lag of the observed tide behind the
// predicted one in seconds (empty when unknown). The qc tool prints the same lines. Files of the
// earlier form, "time,value,gross,spike,rate,flat,gap,aggregate", still read: the residual tests
// read 2.
//
// Lines are appended with open, write and close, so each has reached the operating system when
// the call returns; SyncWritten, called once a second, hands the files written to the station's
// syncer (shared with the data files), which makes each durable with fdatasync (and the folder
// of a new file with fsync), in the background in the program.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/MessageLog.h"
#include "core/FileSyncer.h"
#include "quality/QcConfig.h"
#include "quality/QcFlags.h"
#include "quality/TideReference.h"

namespace hl {

inline constexpr std::string_view kQcFileHeader =
    "time,value,gross,spike,rate,flat,gap,residual_range,residual_rate,shift,timing,attenuation,"
    "aggregate,lag,difference";

// "2026-12-15T14:02:00Z" for seconds since 1970 (milliseconds shown when there are any).
void AppendIsoTime(std::string& out, double unix_seconds);
// One line of a QC file, with its LF.
void AppendQcLine(std::string& out, const QcRecord& record, std::string_view value_text);
// Reads one line of a QC file back; nullopt for the header or a line that does not read.
std::optional<QcRecord> ParseQcLine(std::string_view line);

// "Pier Tide_20261215.csv" for a sample at that UTC time.
std::string QcFileName(std::string_view channel_name, double unix_seconds);

// The value text as a number: NaN when it does not read, or holds the store's no-data text.
double QcValueOf(std::string_view text);

class QcFileWriter {
 public:
  // directory ends with "/"; it is created when missing. log may be null.
  QcFileWriter(std::string directory, MessageLog* log);
  ~QcFileWriter();
  QcFileWriter(const QcFileWriter&) = delete;
  QcFileWriter& operator=(const QcFileWriter&) = delete;

  const std::string& Directory() const { return directory_; }
  // Appends the sample to its channel's file of that day, starting the file with the header.
  // False when it could not be written (reported once in the message log until a write works).
  bool Append(std::string_view channel_name, const QcRecord& record, std::string_view value_text);
  // Hands what was written since the last call to the syncer (see SyncService::SyncWritten).
  void SyncWritten() { sync_->SyncWritten(); }
  // Shares the station's syncer; before the first write.
  void UseSyncService(std::shared_ptr<SyncService> sync);
  // The records of the channel's files of the day of `unix_seconds` and the day before, oldest
  // first, at most `limit` of the newest.
  std::vector<QcRecord> ReadRecent(std::string_view channel_name, double unix_seconds,
                                   size_t limit) const;
  // The records of the channel's file of the UTC day of `unix_seconds`, oldest first.
  std::vector<QcRecord> ReadDay(std::string_view channel_name, double unix_seconds) const;
  // Appends a line to the file `name` in the folder, starting it with `header` when it is new.
  bool AppendLine(const std::string& name, std::string_view header, std::string_view line);

 private:
  std::string directory_;
  MessageLog* log_;
  bool failed_ = false;
  bool sync_failed_ = false;
  std::shared_ptr<SyncService> sync_;
  int sync_writer_ = 0;
  std::string line_;
};

// A series read for the qc tool: the samples of one channel from the program's daily or backup
// files or a CSV of "time,value" (ISO 8601 UTC).
struct SeriesSample {
  double time = 0;  // seconds since 1970 UTC
  double value = 0;
  std::string_view text;  // the value as written, pointing into the series' contents
};

struct Series {
  std::string channel;  // the channel's name as in its daily file's name; may be empty
  std::vector<SeriesSample> samples;
  std::deque<std::string> contents;  // the files' bytes, which the samples point into
};

// Reads one input file and appends its samples to `series`. A backup file needs the channel
// (its column is found by name); a daily file names its channel in its header or file name.
// Returns the reason when the file cannot be read or used.
std::optional<std::string> ReadSeriesFile(const std::string& path, const std::string& channel,
                                          Series& series);
// The median of the positive intervals between samples; nullopt with fewer than two samples.
std::optional<double> MedianInterval(const std::vector<SeriesSample>& samples);

}  // namespace hl

namespace hl {

// Checks a whole series at once, the flat-line window counted in the median interval of the
// whole series; the last sample's spike flag stays 2. One record per sample, in order. reference
// is the predicted tide, or null.
std::vector<QcRecord> CheckSeries(const std::vector<SeriesSample>& samples,
                                  const ChannelQcConfig& config,
                                  const TideReference* reference = nullptr);

}  // namespace hl
