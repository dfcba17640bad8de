#include "displays/DataFileView.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>

#include "base/DataFileText.h"
#include "core/LogFileReader.h"
#include "displays/DisplayRules.h"

namespace hl {
namespace {

constexpr size_t kScanBlock = 256 * 1024;  // forward search for the marker
constexpr size_t kTailBlock = 64 * 1024;   // backward reading of the newest lines
constexpr char kMarker = '\x03';

// A regular file read by position, through one buffer of bounded size.
class FileReader {
 public:
  // Only a regular file has an end to read back from.
  explicit FileReader(const std::string& path) { fd_ = OpenRegularFile(path, &size_); }
  ~FileReader() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  // The size when opened: lines appended while the file is shown are left for the next opening.
  int64_t Size() const { return size_; }
  bool Failed() const { return failed_; }

  // Bytes [at, at + n) into the buffer, or nullptr when they cannot all be read.
  const char* Read(int64_t at, size_t n) {
    buffer_.resize(n);
    size_t done = 0;
    while (done < n) {
      const ssize_t got = ::pread(fd_, buffer_.data() + done, n - done,
                                  static_cast<off_t>(at + static_cast<int64_t>(done)));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {  // an error, or the file was cut short meanwhile
        failed_ = true;
        return nullptr;
      }
      done += static_cast<size_t>(got);
    }
    return buffer_.data();
  }

  // Offset of the first byte c at or after from, or nullopt (Failed() tells a read error).
  std::optional<int64_t> FindForward(int64_t from, char c) {
    for (int64_t at = from; at < size_;) {
      const size_t n = static_cast<size_t>(std::min<int64_t>(kScanBlock, size_ - at));
      const char* block = Read(at, n);
      if (!block) return std::nullopt;
      if (const void* hit = std::memchr(block, c, n))
        return at + (static_cast<const char*>(hit) - block);
      at += static_cast<int64_t>(n);
    }
    return std::nullopt;
  }

  // Start of the line holding the byte before end: the offset after the last line feed before
  // end, or 0. Looks back at most limit bytes; nullopt beyond that or on a read error.
  std::optional<int64_t> LineStart(int64_t end, int64_t limit) {
    for (int64_t at = end; at > 0;) {
      if (end - at > limit) return std::nullopt;
      const size_t n = static_cast<size_t>(std::min<int64_t>(kTailBlock, at));
      const char* block = Read(at - static_cast<int64_t>(n), n);
      if (!block) return std::nullopt;
      if (const void* hit = ::memrchr(block, '\n', n))
        return at - static_cast<int64_t>(n) + (static_cast<const char*>(hit) - block) + 1;
      at -= static_cast<int64_t>(n);
    }
    return end > limit ? std::nullopt : std::optional<int64_t>(0);
  }

 private:
  int fd_ = -1;
  int64_t size_ = 0;
  bool failed_ = false;
  std::vector<char> buffer_;
};

// Drops the field after a value when another follows it: the last field is always a value.
void DropField(std::string_view& rest) {
  std::string_view dropped;
  NextField(rest, dropped);
}

// Standard layout: series 2 and 8 have no standard deviation column after them.
bool DropsSpread(int k) {
  return k <= 7 && k != 2;
}

bool IsSpreadTitle(std::string_view title) {
  return title.find("stdev") != std::string_view::npos;
}

// The titles after the time stamp's, walked as a data line of the standard or water-temperature
// layout is: every field read as a value must be a value's title and every field dropped the
// title of a standard deviation. The last field is always a series of its own.
bool TitlesFitLayout(std::string_view rest, DataFileView::Layout layout) {
  std::string_view field;
  for (int k = 0; NextField(rest, field); ++k) {
    if (IsSpreadTitle(field)) return false;
    const bool drops = layout == DataFileView::Layout::kStandard ? DropsSpread(k) : k == 0;
    std::string_view spread;
    if (drops && rest.find('\t') != std::string_view::npos) {
      NextField(rest, spread);
      if (!IsSpreadTitle(spread)) return false;
    }
  }
  return true;
}

}  // namespace

DataFileView::Outcome DataFileView::Open(const std::string& path, int view_points,
                                         int current_year) {
  outcome_ = Outcome::kRead;
  layout_ = Layout::kStandard;
  view_points_ = view_points;
  current_year_ = current_year;
  titles_.clear();
  points_.clear();

  FileReader file(path);
  if (!file.IsOpen()) return outcome_ = Outcome::kNotOpened;
  const int64_t size = file.Size();

  // The marker line and the title line before it; the data lines start after the marker line.
  std::string title_line;
  int64_t data_start = size;
  const std::optional<int64_t> marker = file.FindForward(0, kMarker);
  if (file.Failed()) return outcome_ = Outcome::kNotOpened;
  if (marker) {
    const std::optional<int64_t> marker_start = file.LineStart(*marker, *marker);
    const std::optional<int64_t> marker_end = file.FindForward(*marker, '\n');
    if (file.Failed() || !marker_start) return outcome_ = Outcome::kNotOpened;
    data_start = marker_end ? *marker_end + 1 : size;
    if (*marker_start > 0) {
      const int64_t title_end = *marker_start - 1;  // its line feed
      const std::optional<int64_t> title_start =
          file.LineStart(title_end, static_cast<int64_t>(kMaxLine) + 1);
      if (file.Failed()) return outcome_ = Outcome::kNotOpened;
      if (!title_start || title_end - *title_start > static_cast<int64_t>(kMaxLine))
        return outcome_ = Outcome::kInvalidData;
      const size_t n = static_cast<size_t>(title_end - *title_start);
      const char* text = file.Read(*title_start, n);
      if (!text) return outcome_ = Outcome::kNotOpened;
      title_line.assign(text, n);
    }
  } else {
    const std::optional<int64_t> first_end = file.FindForward(0, '\n');
    if (file.Failed()) return outcome_ = Outcome::kNotOpened;
    data_start = first_end ? *first_end + 1 : size;
    const int64_t first_length = first_end ? *first_end : size;
    if (first_length <= static_cast<int64_t>(kMaxLine)) {
      const char* text = first_length > 0 ? file.Read(0, static_cast<size_t>(first_length)) : "";
      if (!text) return outcome_ = Outcome::kNotOpened;
      bool skip_first = true;
      if (SetDailyTitle(DropCarriageReturn({text, static_cast<size_t>(first_length)}), path,
                        skip_first) &&
          !skip_first)
        data_start = 0;
    }
  }
  if (layout_ != Layout::kDaily &&
      (!SetTitles(DropCarriageReturn(title_line)) || Count() > kMaxSeries)) {
    titles_.clear();
    points_.clear();
    return outcome_ = Outcome::kInvalidData;
  }

  // The newest lines, collected from the end backwards. The line feed ending the last line ends
  // it; it does not begin an empty line after it.
  const size_t keep = static_cast<size_t>(std::max(view_points, 0)) + 1;
  std::deque<Line> lines;
  if (data_start < size) {
    int64_t at = size;
    const char* last = file.Read(size - 1, 1);
    if (!last) return outcome_ = Outcome::kNotOpened;
    if (*last == '\n') --at;
    Line partial;  // the end of the line whose start has not been reached yet
    while (at > data_start && lines.size() < keep) {
      const size_t n = static_cast<size_t>(std::min<int64_t>(kTailBlock, at - data_start));
      const char* block = file.Read(at - static_cast<int64_t>(n), n);
      if (!block) return outcome_ = Outcome::kNotOpened;
      size_t end = n;
      while (lines.size() < keep) {
        const void* hit = ::memrchr(block, '\n', end);
        if (!hit) break;
        const size_t feed = static_cast<size_t>(static_cast<const char*>(hit) - block);
        const size_t length = end - feed - 1;
        if (partial.too_long || partial.text.size() + length > kMaxLine) {
          partial = {{}, true};
        } else {
          partial.text.insert(0, block + feed + 1, length);
        }
        lines.push_front(std::move(partial));
        partial = {};
        end = feed;
      }
      if (lines.size() >= keep) break;
      if (partial.too_long || partial.text.size() + end > kMaxLine)
        partial = {{}, true};
      else
        partial.text.insert(0, block, end);
      at -= static_cast<int64_t>(n);
    }
    if (lines.size() < keep) lines.push_front(std::move(partial));  // the first data line
  }

  for (const Line& line : lines) {
    if (!ReadLine(line)) {
      outcome_ = Outcome::kInvalidData;
      break;
    }
  }
  return outcome_;
}

bool DataFileView::SetTitles(std::string_view title_line) {
  if (SplitBackupTitles(title_line, titles_)) {
    layout_ = Layout::kBackup;
    points_.assign(titles_.size(), {});
    return true;
  }
  titles_.clear();
  if (title_line.find("WaterTemp") != std::string_view::npos) layout_ = Layout::kWaterTemperature;
  // The first field names the time stamps; a standard deviation column gets no series, but the
  // last field always gets one (an empty title line thus gives one untitled series).
  std::string_view rest = title_line;
  std::string_view field;
  for (bool first = true; NextField(rest, field); first = false) {
    if (!first && !IsSpreadTitle(field)) titles_.emplace_back(field);
    if (titles_.size() > static_cast<size_t>(kMaxSeries)) return true;
  }
  titles_.emplace_back(rest);
  points_.assign(titles_.size(), {});
  rest = title_line;
  return !NextField(rest, field) || TitlesFitLayout(rest, layout_);
}

bool DataFileView::SetDailyTitle(std::string_view first_line, const std::string& path,
                                 bool& skip_first) {
  std::string_view fields[4];
  if (!SplitDailyLine(first_line, fields)) return false;
  if (fields[0] == "Date" && fields[1] == "Time" && fields[3] == "SD") {
    titles_.emplace_back(fields[2]);
    skip_first = true;
  } else {
    // A daily file that started over has no header: its data lines name no channel, the file
    // name does (the channel's name up to its units).
    const std::string stamp = std::string(fields[0]) + " " + std::string(fields[1]);
    if (!ParseDateTime(stamp, current_year_)) return false;
    std::string title = path.substr(path.find_last_of('/') + 1);
    if (title.size() > 4 && title.compare(title.size() - 4, 4, ".txt") == 0)
      title.resize(title.size() - 4);
    titles_.push_back(std::move(title));
    skip_first = false;
  }
  layout_ = Layout::kDaily;
  points_.assign(1, {});
  return true;
}

bool DataFileView::ReadLine(const Line& line) {
  if (line.too_long) return false;
  if (layout_ == Layout::kDaily) return ReadDailyLine(DropCarriageReturn(line.text));
  std::string_view rest = DropCarriageReturn(line.text);
  std::string_view stamp_text = rest;
  if (!NextField(rest, stamp_text)) rest = {};
  const std::optional<TDateTime> stamp = ParseDateTime(stamp_text, current_year_);
  if (!stamp) return false;
  stamp_ = *stamp;

  if (layout_ == Layout::kBackup) return ReadBackupLine(rest);
  std::string_view field;
  int k = 0;
  if (layout_ == Layout::kStandard) {
    for (; NextField(rest, field); ++k) {
      if (!AddValue(k, field, false)) return false;
      if (DropsSpread(k)) DropField(rest);
    }
    return AddValue(k, rest, true);
  }
  // Water temperature: the first value has a standard deviation after it; the last field is
  // not plotted.
  for (; NextField(rest, field); ++k) {
    if (!AddValue(k, field, false)) return false;
    if (k == 0) DropField(rest);
  }
  return true;
}

bool DataFileView::ReadBackupLine(std::string_view rest) {
  // Each channel's value and its spread, every field followed by a tab.
  std::string_view value, spread;
  for (int k = 0;; ++k) {
    if (!NextField(rest, value)) return rest.empty() || AddValue(k, rest, true);
    if (!AddValue(k, value, false)) return false;
    if (!NextField(rest, spread)) return true;  // the line ends on a spread
  }
}

bool DataFileView::ReadDailyLine(std::string_view line) {
  std::string_view fields[4];
  if (!SplitDailyLine(line, fields)) return false;
  const std::optional<TDateTime> stamp =
      ParseDateTime(std::string(fields[0]) + " " + std::string(fields[1]), current_year_);
  if (!stamp) return false;
  stamp_ = *stamp;
  return AddValue(0, fields[2], false);
}

bool DataFileView::AddValue(int s, std::string_view field, bool last) {
  if (s >= Count()) return false;  // more fields than the titles have series
  std::deque<ChartPoint>& points = points_[static_cast<size_t>(s)];
  if (static_cast<int>(points.size()) > view_points_) points.pop_front();
  double value = 0;
  switch (ReadValueText(field, value)) {
    case ValueReading::kNotNumber:
      return last;
    case ValueReading::kNoData:
      return true;
    case ValueReading::kValue:
      break;
  }
  points.push_back({stamp_, value});
  return true;
}

}  // namespace hl
