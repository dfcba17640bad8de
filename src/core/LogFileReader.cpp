/*
 * Recognises which of two tab-separated log layouts a file has, then hands out its lines one by
 * one as a time stamp with value and spread texts per channel. Open() settles the layout and the
 * channel names from the leading lines, and Next() parses by that layout, so Open() must have
 * succeeded first. Both work through the single buffer line_, which the row's texts point into, so
 * a further Next() invalidates the row before it.
 */
#include "core/LogFileReader.h"

#include "base/DataFileText.h"
#include "base/NumberFormat.h"

namespace hl {
namespace {

constexpr char kEtxLine[] = "\x03";
// A backup file's settings header has about twenty lines; a file whose column line does not come
// within this many is not one.
constexpr int kMaxHeaderLines = 64;

}  // namespace

bool SplitDailyLine(std::string_view line, std::string_view fields[4]) {
  for (int i = 0; i < 3; ++i)
    if (!NextField(line, fields[i])) return false;
  fields[3] = line;
  return fields[3].find('\t') == std::string_view::npos;
}

bool SplitBackupTitles(std::string_view rest, std::vector<std::string>& names) {
  std::string_view name, spread;
  names.clear();
  if (!NextField(rest, name)) return false;  // the time stamp's title
  while (NextField(rest, name)) {
    // Titles must come in pairs: with the fields Time, A, stddev, B the last has no partner and
    // the line is refused, though names already holds A.
    if (name.empty() || name == "stddev" || !NextField(rest, spread) || spread != "stddev")
      return false;
    names.emplace_back(name);
  }
  return rest.empty() && !names.empty();
}

bool ReadLoggedValue(std::string_view text, double& value, bool& no_data) {
  if (!ParseReal(text, value)) return false;
  no_data = value >= 9999;  // kNoDataValue and anything above
  return true;
}

bool LogFileReader::Open(const std::string& path, int current_year) {
  current_year_ = current_year;
  channels_.clear();
  header_.clear();
  pending_.reset();
  line_number_ = 0;
  error_.clear();
  file_.emplace(path, kMaxLine);
  if (!file_->IsOpen()) {
    error_ = "cannot be opened (missing, unreadable or not a regular file)";
    return false;
  }
  bool too_long = false;
  auto next_line = [&]() -> LineReader::Status {
    const LineReader::Status status = file_->Next(line_, too_long);
    if (status == LineReader::Status::kLine) ++line_number_;
    return status;
  };

  LineReader::Status status = next_line();
  if (status == LineReader::Status::kError) {
    error_ = "cannot be read";
    return false;
  }
  if (status == LineReader::Status::kEnd || too_long) {
    error_ = "is neither a daily nor a backup file";
    return false;
  }
  std::string_view first = DropCarriageReturn(line_);
  std::string_view fields[4];
  if (SplitDailyLine(first, fields)) {
    layout_ = Layout::kDaily;
    if (fields[0] == "Date" && fields[1] == "Time" && fields[3] == "SD") {
      channels_.emplace_back(fields[2]);
      return true;
    }
    if (ParseDate(fields[0], current_year) && ParseTime(fields[1])) {
      // Started over: the lines name no channel, the file name does.
      std::string title = path.substr(path.find_last_of('/') + 1);
      // "Pier Tide.txt" loses the last 4 of its 13 characters; a file named just ".txt" keeps its
      // name, so stripping never leaves an empty title.
      if (title.size() > 4 && title.compare(title.size() - 4, 4, ".txt") == 0)
        title.resize(title.size() - 4);
      channels_.push_back(std::move(title));
      // The reader has already passed this line, so without the copy the file's first sample would
      // be lost.
      pending_ = std::string(first);
      --line_number_;  // Next() counts it again
      return true;
    }
  }
  layout_ = Layout::kBackup;
  for (int n = 0; n < kMaxHeaderLines; ++n) {
    // Line one is already in line_ from the daily test, so the first pass examines it and reading
    // starts with the second.
    if (n > 0) {
      status = next_line();
      if (status != LineReader::Status::kLine || too_long) break;
    }
    const std::string_view line = DropCarriageReturn(line_);
    if (SplitBackupTitles(line, channels_)) {
      // The column line counts only with the ETX line directly after it; Open() stops there,
      // leaving the first sample for Next().
      status = next_line();
      if (status == LineReader::Status::kLine && DropCarriageReturn(line_) == kEtxLine) return true;
      break;
    }
    // Cut at the first colon only: "Start:", a tab and "12:30" give the name "Start" and the text
    // "12:30".
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      std::string_view value = line.substr(colon + 1);
      if (!value.empty() && value.front() == '\t') value.remove_prefix(1);
      header_.emplace_back(line.substr(0, colon), value);
    }
  }
  // A failed SplitBackupTitles() may have left names behind; emptying them also makes Next()
  // answer kError after a failed Open().
  channels_.clear();
  if (status == LineReader::Status::kError) {
    error_ = "cannot be read";
  } else {
    error_ = "is neither a daily nor a backup file";
  }
  return false;
}

std::optional<std::string> LogFileReader::HeaderValue(std::string_view name) const {
  for (const auto& [key, value] : header_)
    if (key == name) return value;
  return std::nullopt;
}

LogFileReader::Status LogFileReader::Next() {
  if (!file_ || channels_.empty()) return Status::kError;
  bool too_long = false;
  if (pending_) {
    line_ = std::move(*pending_);
    pending_.reset();
    ++line_number_;
  } else {
    for (;;) {
      const LineReader::Status status = file_->Next(line_, too_long);
      if (status == LineReader::Status::kEnd) return Status::kEnd;
      if (status == LineReader::Status::kError) return Status::kError;
      // Counted before the blank test, so LineNumber() still matches the file after skipped lines.
      ++line_number_;
      // A blank line (a file ended with an extra line end) is no row and no fault.
      if (!too_long && DropCarriageReturn(line_).empty()) continue;
      break;
    }
  }
  if (too_long) return Status::kInvalid;
  const std::string_view line = DropCarriageReturn(line_);
  const bool read = layout_ == Layout::kDaily ? ReadDailyRow(line) : ReadBackupRow(line);
  return read ? Status::kRow : Status::kInvalid;
}

bool LogFileReader::ReadDailyRow(std::string_view line) {
  std::string_view fields[4];
  if (!SplitDailyLine(line, fields)) return false;
  const auto date = ParseDate(fields[0], current_year_);
  const auto time = ParseTime(fields[1]);
  if (!date || !time) return false;
  row_.stamp = JoinDateTime(*date, *time);
  row_.values.assign(1, fields[2]);
  row_.spreads.assign(1, fields[3]);
  return true;
}

// row_ is filled while parsing, so after false it may mix a new stamp with incomplete fields; only
// kRow vouches for it.
bool LogFileReader::ReadBackupRow(std::string_view rest) {
  std::string_view stamp;
  if (!NextField(rest, stamp)) return false;
  const auto parsed = ParseDateTime(stamp, current_year_);
  if (!parsed) return false;
  row_.stamp = *parsed;
  row_.values.resize(channels_.size());
  row_.spreads.resize(channels_.size());
  // Each channel's value and spread, every field followed by a tab; a row cut short (the program
  // stopped mid-write) leaves the rest as no field at all.
  for (size_t k = 0; k < channels_.size(); ++k) {
    if (!NextField(rest, row_.values[k]) || !NextField(rest, row_.spreads[k])) return false;
  }
  // With two channels a row is 5 tab-ended fields, the stamp and two pairs; anything after them
  // makes it invalid.
  return rest.empty();
}

}  // namespace hl
