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

// Reads the value lines of a prediction file into values[0 .. 12 * lines). The first line is a
// header. Each value line is twelve fields of five bytes; only the digits of a field count, read
// as one decimal number (no digit: 0). After the twelfth field the rest of the line up to and
// including its line feed is skipped, unless that field's last byte was the line feed. A line
// feed inside a field is just a dropped byte, so a short line runs on into the next one. Values
// after the end of the input stay 0; a field cut short by the end keeps the digits it had.
// Returns the number of value lines read whole; header receives the start of the header line.
template <class Source>
int ReadValues(Source& source, int lines, double* values, std::string& header) {
  std::fill(values, values + lines * kFieldsPerLine, 0.0);
  header.clear();
  int c = 0;
  for (;;) {
    c = source.Get();
    if (c < 0) return 0;
    if (c == '\n') break;
    if (header.size() < kHeaderKept) header += static_cast<char>(c);
  }

  int k = 0;
  for (int line = 0; line < lines; ++line) {
    for (int field = 0; field < kFieldsPerLine; ++field) {
      int value = 0;
      for (int i = 0; i < kFieldWidth; ++i) {
        c = source.Get();
        if (c < 0) {
          values[k] = value;
          return line;
        }
        if (c >= '0' && c <= '9') value = value * 10 + (c - '0');
      }
      values[k++] = value;
    }
    // Nothing after the last value line is needed.
    if (line + 1 == lines) break;
    while (c != '\n') {
      c = source.Get();
      if (c < 0) return line + 1;
    }
  }
  return lines;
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
  load.value_lines = ReadValues(source, load.lines_needed, values_.data(), load.header);
  std::fclose(file);
  // A read that fails (a folder, an I/O error) leaves the slot as it was, like a failed open.
  if (source.failed()) return FileMessage("Cannot read file", path, source.error());
  load.year = Decode(clock_.NowLocal()).year;
  load.header_year = PredictionHeaderYear(load.header);
  loads_[n - 1] = std::move(load);
  Refill(n, last_hour);
  return std::nullopt;
}

void Predictions::LoadPredictionBytes(int n, std::string_view bytes) {
  const int last_hour = LastHourOfYear();
  MemorySource source(bytes);
  PredictionLoad load;
  load.lines_needed = ValueLines(last_hour);
  load.value_lines = ReadValues(source, load.lines_needed, values_.data(), load.header);
  load.year = Decode(clock_.NowLocal()).year;
  load.header_year = PredictionHeaderYear(load.header);
  loads_[n - 1] = std::move(load);
  Refill(n, last_hour);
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
