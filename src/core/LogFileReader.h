#pragma once
// Reads the program's own log files from their start, row by row: a daily file (a "Date", "Time",
// channel, "SD" header, or data lines only once it has started over, the channel then named by
// the file name) and a backup file (a header of the instrument's settings, the column line that
// names every channel and its "stddev", the line holding ETX, then one row per sample). Whatever
// reads these files for another purpose than showing them goes through here, so the layouts are
// recognised in one place.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/DateTime.h"
#include "base/LineReader.h"

namespace hl {

// A daily file's line: date, time, value and spread. False when it has not exactly four fields.
bool SplitDailyLine(std::string_view line, std::string_view fields[4]);
// A backup file's column line: the time stamp's title, then each channel's name and "stddev",
// every field followed by a tab. Fills names and returns true when the line is one.
bool SplitBackupTitles(std::string_view line, std::vector<std::string>& names);
// A logged value text: a number below 9999 is a value; "9999.999" (any number of 9999 or more)
// marks no data. False for text that is not a number.
bool ReadLoggedValue(std::string_view text, double& value, bool& no_data);

class LogFileReader {
 public:
  static constexpr size_t kMaxLine = 64 * 1024;
  enum class Layout { kDaily, kBackup };
  enum class Status {
    kRow,      // Row() holds the next row
    kInvalid,  // a line that is not a row of the file's layout (LineNumber() names it)
    kEnd,
    kError,  // the file could not be read on
  };
  struct Row {
    TDateTime stamp = 0;  // as logged: the instrument's UTC time, whole seconds
    // Per channel, in the order of Channels(); views into the line, valid until the next call.
    std::vector<std::string_view> values;
    std::vector<std::string_view> spreads;
  };

  // Opens a regular file and reads its header. False when it cannot be opened or read or is
  // neither a daily nor a backup file; Error() then says which.
  bool Open(const std::string& path, int current_year);
  const std::string& Error() const { return error_; }

  Layout FileLayout() const { return layout_; }
  // The channels' full names as the file heads them ("Pier Tide;M"); a daily file that started
  // over gives the name of the file without ".txt" ("Pier Tide").
  const std::vector<std::string>& Channels() const { return channels_; }
  // A backup file's settings header, as "name" (before ":") and text (after the tab).
  const std::vector<std::pair<std::string, std::string>>& Header() const { return header_; }
  std::optional<std::string> HeaderValue(std::string_view name) const;

  Status Next();
  const Row& CurrentRow() const { return row_; }
  int64_t LineNumber() const { return line_number_; }

 private:
  bool ReadDailyRow(std::string_view line);
  bool ReadBackupRow(std::string_view line);

  std::optional<LineReader> file_;
  std::string error_;
  Layout layout_ = Layout::kDaily;
  int current_year_ = 0;
  std::vector<std::string> channels_;
  std::vector<std::pair<std::string, std::string>> header_;
  std::string line_;
  std::optional<std::string> pending_;  // a first line that is already a data line
  int64_t line_number_ = 0;
  Row row_;
};

}  // namespace hl
