/*
 * Turns a station's text files into time-stamped samples and tidies the result. A file is read
 * whole and cut into lines, and its first line or a column line decides how the rows are parsed;
 * the rows then pass through one shared step that drops those without a usable value. Rows that do
 * not parse are skipped silently, while an unreadable file or a missing channel comes back as an
 * error text. Reading only appends, so samples from several files need the duplicate removal
 * before a mean counts each instant once.
 */
#include "tides/TideRecords.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/DateTime.h"
#include "base/RegularFile.h"

namespace hl::tides {
namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// n separators give n + 1 fields, empty ones included: "a,,b" gives three and an empty line gives
// one. The fields are views into the caller's text and must not outlive it.
std::vector<std::string_view> Split(std::string_view line, char sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = line.find(sep, start);
    out.push_back(line.substr(start, at == std::string_view::npos ? at : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return out;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return out;
}

// With the full name "Pier Tide;M", both "pier tide;m" and "Pier Tide" match; the "M" alone does
// not.
bool ChannelMatches(std::string_view full_name, const std::string& wanted) {
  full_name = Trim(full_name);
  const std::string w = Lower(Trim(wanted));
  if (Lower(full_name) == w) return true;
  const std::size_t semi = full_name.find(';');
  return semi != std::string_view::npos && Lower(Trim(full_name.substr(0, semi))) == w;
}

std::optional<double> Value(std::string_view text) {
  text = Trim(text);
  if (text.empty()) return std::nullopt;
  const std::string copy(text);
  char* end = nullptr;
  const double v = std::strtod(copy.c_str(), &end);
  // Trailing text such as "1.2x" makes the whole field no value, and so do "nan" and "inf", which
  // strtod accepts.
  if (end != copy.c_str() + copy.size() || !std::isfinite(v)) return std::nullopt;
  if (std::abs(v - 9999.999) < 1e-9) return std::nullopt;  // the store's "no data"
  return v;
}

std::optional<std::string> ReadAll(const std::string& path, std::string& text) {
  const int fd = OpenRegularFile(path);
  if (fd < 0)
    return "cannot read \"" + path + "\": " + (errno ? std::strerror(errno) : "not a regular file");
  char buf[1 << 16];
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // close may change errno, so it is kept for the message.
      const int e = errno;
      ::close(fd);
      return "cannot read \"" + path + "\": " + std::strerror(e);
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> ReadRecordFile(const std::string& path, const std::string& channel,
                                          int current_year, std::vector<Sample>& out) {
  // The lines and fields below are views into this string, so it has to live until the function
  // returns.
  std::string text;
  if (auto error = ReadAll(path, text)) return error;
  std::vector<std::string_view> lines;
  for (std::string_view line : Split(text, '\n')) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
  }
  while (!lines.empty() && Trim(lines.back()).empty()) lines.pop_back();
  // An empty file is no error; it just adds no samples.
  if (lines.empty()) return std::nullopt;

  const auto add = [&](TDateTime t, std::optional<double> v) {
    if (v) out.push_back({ToUnixSeconds(t), *v});
  };

  const auto daily_rows = [&] {
    for (std::string_view line : lines) {
      const auto f = Split(line, '\t');
      if (f.size() < 3) continue;
      const auto date = ParseDate(f[0], current_year);
      const auto time = ParseTime(f[1]);
      if (date && time) add(JoinDateTime(*date, *time), Value(f[2]));
    }
  };
  if (lines[0].rfind("Date\tTime\t", 0) == 0) {
    // A daily file names its one channel in the header.
    const auto head = Split(lines[0], '\t');
    if (head.size() < 3 || !ChannelMatches(head[2], channel))
      return "\"" + path + "\" is the daily file of \"" +
             std::string(head.size() > 2 ? head[2] : "") + "\", not of \"" + channel + "\"";
    daily_rows();
    return std::nullopt;
  }
  const auto first = Split(lines[0], '\t');
  if (first.size() >= 3 && ParseDate(first[0], current_year)) {
    // A daily file that has started over has no header to check the channel against.
    daily_rows();
    return std::nullopt;
  }

  // A backup file: find the column line, then the rows after the ETX line.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("Timestamp\t", 0) != 0) continue;
    const auto names = Split(lines[i], '\t');
    // Names are looked for in columns 1, 3, 5 and so on. Column 0 holds the time stamp, so 0 can
    // stand for "not found".
    std::size_t column = 0;
    for (std::size_t k = 1; k < names.size(); k += 2)
      if (ChannelMatches(names[k], channel)) {
        column = k;
        break;
      }
    if (column == 0) return "\"" + path + "\" has no channel \"" + channel + "\"";
    for (std::size_t r = i + 1; r < lines.size(); ++r) {
      const auto f = Split(lines[r], '\t');
      // A line without a tab splits into one field and drops out here, as column is at least 1.
      if (f.size() <= column) continue;
      const auto t = ParseDateTime(f[0], current_year);
      if (!t) continue;
      add(*t, Value(f[column]));
    }
    return std::nullopt;
  }

  // A "time,value" file.
  for (std::string_view line : lines) {
    const std::size_t hash = line.find('#');
    if (hash != std::string_view::npos) line = line.substr(0, hash);
    line = Trim(line);
    if (line.empty()) continue;
    const auto f = Split(line, ',');
    if (f.size() < 2) continue;
    std::optional<TDateTime> t = ParseIsoUtc(Trim(f[0]));
    if (!t) t = ParseDateTime(Trim(f[0]), current_year);
    if (!t) continue;  // the header line and anything else that is not a row
    add(*t, Value(f[1]));
  }
  return std::nullopt;
}

void KeepEachInstantOnce(std::vector<Sample>& samples) {
  // Stable, so that of equal times the first given stays in front and unique keeps it: (10, 1.2),
  // (5, 0.9), (10, 1.3) becomes (5, 0.9), (10, 1.2).
  std::stable_sort(samples.begin(), samples.end(),
                   [](const Sample& a, const Sample& b) { return a.t < b.t; });
  samples.erase(std::unique(samples.begin(), samples.end(),
                            [](const Sample& a, const Sample& b) { return a.t == b.t; }),
                samples.end());
}

std::optional<double> RecordMean(const std::vector<Sample>& samples) {
  double sum = 0;
  std::size_t n = 0;
  for (const Sample& s : samples)
    if (std::isfinite(s.value)) {
      sum += s.value;
      ++n;
    }
  // Without a finite value there is no mean, and the division would be 0 / 0.
  if (n == 0) return std::nullopt;
  return sum / static_cast<double>(n);
}

}  // namespace hl::tides
