#pragma once
// The quality flags of a channel's samples from its QC files ("<channel>_<yyyyMMdd>.csv", one a
// UTC day, in the QC folder), read forward in time beside the samples, a day's file at a time.
// The flag names are the columns after "time" and "value" of the channel's newest QC file but
// the lag, the aggregate last ("gross", ..., "difference", "aggregate"); a sample the files do not
// hold, and a test an older file has no column for, has flag 2 (not evaluated).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/LineReader.h"

namespace hl {

class QcFlagCursor {
 public:
  // directory ends with "/".
  QcFlagCursor(std::string directory, std::string channel);
  ~QcFlagCursor();

  // Empty when the channel has no QC file.
  const std::vector<std::string>& Names() const { return names_; }
  // The flags of the sample at t, one per name; t must not go back between calls.
  void At(int64_t t, std::vector<uint8_t>& flags);

 private:
  bool OpenDay(int64_t day);
  bool ReadRecord();

  std::string directory_, channel_;
  std::vector<std::string> names_;
  int64_t day_ = INT64_MIN;
  std::optional<LineReader> file_;
  std::vector<int> column_;  // column of the open file to name, -1: not one of the names
  bool has_record_ = false;
  int64_t record_time_ = 0;
  std::vector<uint8_t> record_;
  std::string line_;
};

}  // namespace hl
