#include "prediction/PredictionSeries.h"

#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "base/RegularFile.h"

namespace hl {
namespace {

constexpr int kFieldsPerLine = 12;
constexpr int kFieldWidth = 5;
constexpr size_t kHeaderKept = 200;
// A file that does not cover a whole 365-day year is reported: a leap year's two extra lines
// missing is the format's own case (a file of the year before), not a damaged file.
constexpr int kFewestValueLines = 730;

class MemorySource {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  // The next byte, or -1 at the end.
  int Get() { return pos_ < bytes_.size() ? static_cast<unsigned char>(bytes_[pos_++]) : -1; }

 private:
  std::string_view bytes_;
  std::size_t pos_ = 0;
};

// Reads a file in blocks as the parser asks for bytes, so a large file is read no further than
// the value lines reach.
class FileSource {
 public:
  explicit FileSource(std::FILE* file) : file_(file) {}
  int Get() {
    if (pos_ == len_) {
      if (failed_ || std::feof(file_)) return -1;
      len_ = std::fread(buffer_, 1, sizeof buffer_, file_);
      pos_ = 0;
      if (len_ == 0) {
        if (std::ferror(file_)) {
          failed_ = true;
          error_ = errno;
        }
        return -1;
      }
    }
    return static_cast<unsigned char>(buffer_[pos_++]);
  }
  bool failed() const { return failed_; }
  int error() const { return error_; }

 private:
  std::FILE* file_;
  char buffer_[1 << 16];
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  bool failed_ = false;
  int error_ = 0;
};

// Reads the header line, then the value lines: each twelve fields of five bytes, of which only
// the digits count, read as one decimal number (no digit: 0). Values after the end of the input
// stay 0; a line cut short by the end keeps the fields it had. A line of any other shape stops
// the reading and is named in `bad`. Returns the number of value lines read whole; header
// receives the start of the header line.

// Where a value line does not have the shape of twelve fields of five characters: reading it
// as the format reads would move every later value, so the file is not taken.
struct BadLine {
  int number = 0;  // the line's number in the file, from 1; 0 when every line read had the shape
  std::string why;
};

bool FieldCharacter(int c) {
  return (c >= '0' && c <= '9') || c == ' ' || c == '-' || c == '+' || c == '.';
}

template <class Source>
int ReadValues(Source& source, int lines, double* values, std::string& header, BadLine& bad) {
  std::fill(values, values + lines * kFieldsPerLine, 0.0);
  header.clear();
  int c = 0;
  for (;;) {
    c = source.Get();
    if (c < 0) return 0;
    if (c == '\n') break;
    if (header.size() < kHeaderKept) header += static_cast<char>(c);
  }

  constexpr int kWidth = kFieldsPerLine * kFieldWidth;
  char text[kWidth];
  int k = 0;
  for (int line = 0; line < lines; ++line) {
    int width = 0;
    bool beyond = false;  // something other than blanks after the twelfth field
    bool ended = false;   // the file ended on this line
    for (;;) {
      c = source.Get();
      if (c < 0) {
        ended = true;
        break;
      }
      if (c == '\n') break;
      if (width < kWidth)
        text[width++] = static_cast<char>(c);
      else if (c != ' ' && c != '\r')
        beyond = true;
    }
    if (!ended && width > 0 && width < kWidth && text[width - 1] == '\r') --width;
    if (ended && width == 0) return line;
    const int number = line + 2;
    if (!ended) {
      if (width < kWidth) {
        bad = {number, std::to_string(width) + " characters where twelve fields of five are"};
        return line;
      }
      if (beyond) {
        bad = {number, "more than twelve fields of five characters"};
        return line;
      }
      for (int i = 0; i < kWidth; ++i) {
        if (!FieldCharacter(static_cast<unsigned char>(text[i]))) {
          bad = {number, "a character that is not a digit, blank, sign or point in column " +
                             std::to_string(i + 1)};
          return line;
        }
      }
    }
    // In each field only the digits count; a file that ends inside a line gives what it holds.
    for (int field = 0; field < kFieldsPerLine; ++field) {
      int value = 0;
      for (int i = field * kFieldWidth; i < (field + 1) * kFieldWidth && i < width; ++i)
        if (text[i] >= '0' && text[i] <= '9') value = value * 10 + (text[i] - '0');
      values[k++] = value;
      if ((field + 1) * kFieldWidth > width) break;
    }
    if (ended) return line;
  }
  return lines;
}

std::string BadLineMessage(const std::string& path, const BadLine& bad) {
  return "The prediction file \"" + path + "\" is not loaded: line " + std::to_string(bad.number) +
         " holds " + bad.why + ", and reading past it would shift every later hour";
}

std::string FileMessage(const char* what, const std::string& path, int error) {
  return std::string(what) + " \"" + path + "\". " + std::strerror(error);
}

// Two value lines a day: 730 for a 365-day year, 732 for a 366-day year.
int ValueLines(int last_hour) {
  return last_hour < 8761 ? 730 : 732;
}

}  // namespace

Predictions::Predictions(const Clock& clock)
    : clock_(clock), values_(kHourlyPoints, 0.0), spline_(kHourlyPoints) {
  for (PredictionSeries& s : series_) {
    s.hourly_x.resize(kHourlyPoints);
    for (int k = 0; k < kHourlyPoints; ++k) s.hourly_x[k] = 60.0 * k;
    s.hourly_y.assign(kHourlyPoints, 0.0);
    s.minute_table.assign(kMinuteEntries, 0.0);
  }
}

PredictionSeries& Predictions::Slot(int n) {
  assert(n >= 1 && n <= kSlots);
  return series_[n - 1];
}

const PredictionSeries& Predictions::Slot(int n) const {
  assert(n >= 1 && n <= kSlots);
  return series_[n - 1];
}

void Predictions::ZeroTable(int n) {
  PredictionSeries& s = Slot(n);
  std::fill(s.minute_table.begin(), s.minute_table.end(), 0.0);
}

void Predictions::SetNextFile(int n, std::string path, int year) {
  assert(n >= 1 && n <= kSlots);
  next_[n - 1] = NextFile{std::move(path), year};
}

void Predictions::ClearNextFile(int n) {
  assert(n >= 1 && n <= kSlots);
  next_[n - 1].reset();
}

const std::optional<Predictions::NextFile>& Predictions::Next(int n) const {
  assert(n >= 1 && n <= kSlots);
  return next_[n - 1];
}

std::vector<int> Predictions::TakeNextFiles(int year) {
  std::vector<int> taken;
  for (int n = 1; n <= kSlots; ++n) {
    std::optional<NextFile>& next = next_[n - 1];
    if (!next || next->year != year) continue;
    SetFileName(n, next->path);
    next.reset();
    taken.push_back(n);
  }
  return taken;
}

std::string Predictions::SlotSummary(int n) const {
  const std::string& path = FileName(n);
  std::string text = "no prediction file";
  if (!path.empty()) {
    text = std::filesystem::path(path).filename().string();
    const PredictionLoad& load = LastLoad(n);
    if (const auto station = PredictionHeaderStation(load.header)) text += ", station " + *station;
    text += load.header_year ? ", " + std::to_string(*load.header_year) : ", year not named";
  }
  if (const auto& next = Next(n))
    text += "; from 1 January " + std::to_string(next->year) + ": " +
            std::filesystem::path(next->path).filename().string();
  return text;
}

std::optional<std::string> Predictions::LoadLiveFile(int n) {
  const std::string& path = FileName(n);
  std::string error;
  if (const auto header = ReadPredictionHeader(path, &error)) {
    const int year = Decode(clock_.NowLocal()).year;
    if (const auto named = PredictionHeaderYear(*header); named && *named != year)
      return "The prediction file \"" + path + "\" is for " + std::to_string(*named) +
             " (its header says so), but prediction slot " + std::to_string(n) + " serves " +
             std::to_string(year) + ": it is not loaded";
  }
  // A file that cannot be read is reported by the load itself, in its words.
  return LoadPredictionFile(n);
}

void Predictions::ZeroTables() {
  for (PredictionSeries& s : series_) std::fill(s.minute_table.begin(), s.minute_table.end(), 0.0);
}

void Predictions::SetFileName(int n, std::string path) {
  Slot(n).file_name = std::move(path);
}

const std::string& Predictions::FileName(int n) const {
  return Slot(n).file_name;
}

const double* Predictions::MinuteTable(int n) const {
  return Slot(n).minute_table.data();
}

const PredictionSeries& Predictions::Series(int n) const {
  return Slot(n);
}

int Predictions::LastHourOfYear() const {
  // The year of the local date: the tables are reloaded when the local year changes, and a load
  // at local New Year must take the new year's length even while UTC is still in the old year.
  const int year = Decode(clock_.NowLocal()).year;
  const std::optional<TDateTime> last_day = TryEncodeDate(year, 12, 31);
  if (!last_day) return IsLeapYear(year) ? 8783 : 8759;  // a clock outside the years 1 to 9999
  return HourOfYear(*last_day + EncodeTime(23, 59, 59, 999));
}

std::optional<std::string> Predictions::LoadPredictionFile(int n) {
  const std::string& path = Slot(n).file_name;
  // Never a pipe or a device: either could block the load, or never end.
  std::FILE* file = nullptr;
  if (const int fd = OpenRegularFile(path); fd >= 0) {
    file = ::fdopen(fd, "rb");
    if (!file) ::close(fd);
  }
  if (!file) {
    if (errno == EINVAL) {
      std::error_code ec;
      if (std::filesystem::is_directory(path, ec))
        return FileMessage("Cannot read file", path, EISDIR);
      return "Cannot open file \"" + path + "\". Not a regular file";
    }
    return FileMessage("Cannot open file", path, errno);
  }
  // Read straight into our own block; the stream's buffer would only add a copy.
  std::setvbuf(file, nullptr, _IONBF, 0);

  const int last_hour = LastHourOfYear();
  FileSource source(file);
  PredictionLoad load;
  load.lines_needed = ValueLines(last_hour);
  BadLine bad;
  load.value_lines = ReadValues(source, load.lines_needed, values_.data(), load.header, bad);
  std::fclose(file);
  // A read that fails (a folder, an I/O error) leaves the slot as it was, like a failed open.
  if (source.failed()) return FileMessage("Cannot read file", path, source.error());
  if (bad.number > 0) return BadLineMessage(path, bad);
  load.year = Decode(clock_.NowLocal()).year;
  load.header_year = PredictionHeaderYear(load.header);
  loads_[n - 1] = std::move(load);
  Refill(n, last_hour);
  return std::nullopt;
}

std::optional<std::string> Predictions::LoadPredictionBytes(int n, std::string_view bytes) {
  const int last_hour = LastHourOfYear();
  MemorySource source(bytes);
  PredictionLoad load;
  load.lines_needed = ValueLines(last_hour);
  BadLine bad;
  load.value_lines = ReadValues(source, load.lines_needed, values_.data(), load.header, bad);
  if (bad.number > 0) return BadLineMessage(FileName(n), bad);
  load.year = Decode(clock_.NowLocal()).year;
  load.header_year = PredictionHeaderYear(load.header);
  loads_[n - 1] = std::move(load);
  Refill(n, last_hour);
  return std::nullopt;
}

const PredictionLoad& Predictions::LastLoad(int n) const {
  assert(n >= 1 && n <= kSlots);
  return loads_[n - 1];
}

std::optional<std::string> Predictions::LoadWarning(int n) const {
  const PredictionLoad& load = LastLoad(n);
  const std::string& path = FileName(n);
  if (load.value_lines < kFewestValueLines)
    return "The prediction file \"" + path + "\" holds " + std::to_string(load.value_lines) +
           " of the " + std::to_string(load.lines_needed) +
           " value lines a year needs: it is damaged or not a prediction file, and the missing "
           "hours predict 0";
  if (load.header_year && *load.header_year != load.year)
    return "The prediction file \"" + path + "\" is for " + std::to_string(*load.header_year) +
           " (its header says so), but the predictions are for " + std::to_string(load.year);
  return std::nullopt;
}

std::optional<std::string> PredictionHeaderStation(std::string_view header) {
  constexpr std::string_view kWord = "station ";
  for (size_t at = header.find(kWord); at != std::string_view::npos;
       at = header.find(kWord, at + 1)) {
    if (at > 0 && std::isalnum(static_cast<unsigned char>(header[at - 1]))) continue;
    std::string_view name = header.substr(at + kWord.size());
    name = name.substr(0, name.find_first_of(",\r\n"));
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    if (!name.empty()) return std::string(name);
  }
  return std::nullopt;
}

std::optional<std::string> ReadPredictionHeader(const std::string& path, std::string* error) {
  const int fd = OpenRegularFile(path);
  if (fd < 0) {
    if (error) *error = "Cannot open file \"" + path + "\"";
    return std::nullopt;
  }
  std::string header;
  char buffer[kHeaderKept];
  const ssize_t got = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  if (got < 0) {
    if (error) *error = "Cannot read file \"" + path + "\"";
    return std::nullopt;
  }
  for (ssize_t i = 0; i < got && buffer[i] != '\r' && buffer[i] != '\n'; ++i) header += buffer[i];
  return header;
}

std::optional<int> PredictionHeaderYear(std::string_view header) {
  for (size_t at = 0; at + 4 <= header.size(); ++at) {
    const auto lower = [&](size_t i) {
      const char c = header[i];
      return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    };
    if (lower(at) != 'y' || lower(at + 1) != 'e' || lower(at + 2) != 'a' || lower(at + 3) != 'r')
      continue;
    // A word of its own: "Year", not "yearly" or "layear".
    if (at > 0 && std::isalpha(static_cast<unsigned char>(header[at - 1]))) continue;
    size_t i = at + 4;
    while (i < header.size() &&
           (header[i] == ' ' || header[i] == ':' || header[i] == '=' || header[i] == '\t'))
      ++i;
    int year = 0, digits = 0;
    while (i < header.size() && digits < 5 && header[i] >= '0' && header[i] <= '9') {
      year = year * 10 + (header[i++] - '0');
      ++digits;
    }
    if (digits == 4 && year >= 1 &&
        (i == header.size() || !std::isdigit(static_cast<unsigned char>(header[i]))))
      return year;
  }
  // Without the word, a number of four digits standing on its own that can be a year, as the
  // demo's files ("Pier 2026 hourly predicted heights") and the program's own ("Pier constants,
  // 2027, hourly heights") write it. Part of a longer number, or of a decimal, it is not.
  for (size_t at = 0; at + 4 <= header.size(); ++at) {
    const auto is_digit = [&](size_t i) {
      return i < header.size() && std::isdigit(static_cast<unsigned char>(header[i]));
    };
    const auto is_word = [&](size_t i) {
      return std::isalnum(static_cast<unsigned char>(header[i])) || header[i] == '.';
    };
    if (at > 0 && is_word(at - 1)) continue;
    if (!is_digit(at) || !is_digit(at + 1) || !is_digit(at + 2) || !is_digit(at + 3)) continue;
    const size_t end = at + 4;
    if (end < header.size() && (std::isalnum(static_cast<unsigned char>(header[end])) ||
                                (header[end] == '.' && is_digit(end + 1))))
      continue;
    const int year = (header[at] - '0') * 1000 + (header[at + 1] - '0') * 100 +
                     (header[at + 2] - '0') * 10 + (header[at + 3] - '0');
    if (year >= 1900 && year <= 2199) return year;
  }
  return std::nullopt;
}

void Predictions::Refill(int n, int last_hour) {
  PredictionSeries& s = Slot(n);
  const int points = last_hour + 1;
  std::copy(values_.begin(), values_.begin() + points, s.hourly_y.begin());
  spline_.Fit(s.hourly_x.data(), s.hourly_y.data(), points);
  // The last hour of the year has no hourly point after it: its minutes continue the curve past
  // 23:00 on 31 December (a straight line with the end slope), so that the year's last minutes
  // are predicted too instead of reading 0 or last year's values.
  spline_.FillUniform(0.0, 1.0, 60 * last_hour + 60, 1000.0, s.minute_table.data());
}

double Predictions::PredictedHeightAt(int n, TDateTime t) const {
  if (n < 1 || n > kSlots) return 0.0;
  // The date helpers decode years 1 to 9999 and beyond, but a value past about 1e18 days cannot
  // be split into whole days at all; keeping t within the calendar's years avoids that.
  static const TDateTime kFirst = EncodeDate(1, 1, 1) - EncodeTime(23, 59, 59, 999);
  static const TDateTime kLast = EncodeDate(9999, 12, 31) + EncodeTime(23, 59, 59, 999);
  if (std::isnan(t)) t = 0.0;
  t = std::clamp(t, kFirst, kLast);
  const int index = std::clamp(MinuteOfYear(t), 0, kMinuteEntries - 1);
  return series_[n - 1].minute_table[index];
}

}  // namespace hl
