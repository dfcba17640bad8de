/*
 * Writes a year of hourly heights as a fixed-width text file and proves it readable before it
 * takes its final name. WritePredictionFile turns metres into whole millimetres, refuses values
 * the format cannot hold, writes a temporary file, loads it with the program's own reader and
 * compares each hour, then renames it. A failure before the rename leaves an existing file at the
 * target path as it was.
 */
#include "tides/PredictionFileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/Clock.h"
#include "base/DateTime.h"
#include "prediction/PredictionSeries.h"
#include "tides/ConstituentTable.h"

namespace hl::tides {
namespace {

// Fields stand side by side without a separator, so a sixth digit would shift every value after
// it.
constexpr long kLargest = 99999;  // five digits

std::string Metres(double m) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", m);
  return buf;
}

// The hour counts from zero at the start of the year: 24 is 00:00 on 2 January.
std::string HourName(int year, std::size_t hour) {
  const double t = YearStartHour(year) * 3600.0 + static_cast<double>(hour) * 3600.0;
  return FormatDateTime(FromUnixSeconds(t)) + " UTC";
}

std::optional<std::string> WriteAll(const std::string& path, const std::string& text) {
  // Non-blocking and checked after opening: a pipe or a device in its place must not stall us.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd < 0) return "cannot create \"" + path + "\": " + std::strerror(errno);
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return "cannot write \"" + path + "\": not a regular file";
  }
  std::size_t done = 0;
  // A write may take only part of the text or be interrupted by a signal, so the loop goes on from
  // what has been accepted.
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      ::close(fd);
      return "cannot write \"" + path + "\": " + std::strerror(e);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0)
    return "cannot write \"" + path + "\": " + std::strerror(errno);
  return std::nullopt;
}

}  // namespace

// Line breaks in the header become spaces, because the heights must start on the second line.
std::string FormatPredictionFile(const std::string& header, const std::vector<long>& heights_mm) {
  std::string text;
  for (char ch : header) text += (ch == '\r' || ch == '\n') ? ' ' : ch;
  text += "\r\n";
  // Twelve fields of five characters and a line end make 62 bytes a row; a year of 8760 hours
  // fills 730 rows.
  text.reserve(text.size() + heights_mm.size() / 12 * 62 + 64);
  char field[16];
  for (std::size_t k = 0; k < heights_mm.size(); ++k) {
    std::snprintf(field, sizeof field, "%5ld", heights_mm[k]);
    text += field;
    // A year's hours are a multiple of 12, so its last row is complete and ends with a line break
    // too.
    if (k % 12 == 11) text += "\r\n";
  }
  return text;
}

// Commas separate the parts of the header, so those in the station name are replaced; the source
// is put in as given.
std::string PredictionFileHeader(int year, const std::string& station, const std::string& source,
                                 double datum_offset_m) {
  std::string name = station;
  for (char& c : name)
    if (c == ',' || c == '\r' || c == '\n') c = ' ';
  return "Predictions for year " + std::to_string(year) + ", station " + name + ", source " +
         source + ", hourly heights in mm from 00:00 UTC on 1 January, datum offset " +
         Metres(datum_offset_m) + " m";
}

std::optional<std::string> WritePredictionFile(const std::string& path, int year,
                                               const std::vector<double>& heights_m,
                                               double datum_offset_m, const std::string& source,
                                               const std::string& station) {
  // 8760, or 8784 in a leap year.
  const auto hours = static_cast<std::size_t>(YearStartHour(year + 1) - YearStartHour(year));
  if (heights_m.size() != hours)
    return "a prediction file for " + std::to_string(year) + " needs " + std::to_string(hours) +
           " hourly heights, not " + std::to_string(heights_m.size());
  std::vector<long> mm(hours);
  std::size_t lowest = 0, highest = 0;
  for (std::size_t k = 0; k < hours; ++k) {
    if (!std::isfinite(heights_m[k]))
      return "the height of " + HourName(year, k) + " is not a number";
    // The limits are tested on the rounded value, so -0.0004 m becomes 0 and is accepted.
    mm[k] = std::lround((heights_m[k] + datum_offset_m) * 1000.0);
    // The strict comparison keeps the first hour when several share the extreme, and that hour is
    // named in the message.
    if (mm[k] < mm[lowest]) lowest = k;
    if (mm[k] > mm[highest]) highest = k;
  }
  if (mm[lowest] < 0) {
    // With an offset of 1.000 m and a lowest value of -250 mm, 1.250 m is the smallest offset that
    // brings it to zero.
    const double fits = datum_offset_m + static_cast<double>(-mm[lowest]) / 1000.0;
    return "refused: the lowest height, at " + HourName(year, lowest) + ", would be " +
           Metres(static_cast<double>(mm[lowest]) / 1000.0) + " m after the datum offset of " +
           Metres(datum_offset_m) +
           " m, and a prediction file holds no negative height; a datum offset of at least " +
           Metres(fits) + " m would fit";
  }
  if (mm[highest] > kLargest) {
    // With an offset of 2.000 m and a highest value of 100500 mm, the excess is 501 mm and the
    // largest offset that fits is 1.499 m.
    const double fits = datum_offset_m - static_cast<double>(mm[highest] - kLargest) / 1000.0;
    return "refused: the highest height, at " + HourName(year, highest) + ", would be " +
           Metres(static_cast<double>(mm[highest]) / 1000.0) + " m after the datum offset of " +
           Metres(datum_offset_m) +
           " m, and a prediction file holds at most 99.999 m; a datum offset of at most " +
           Metres(fits) + " m would fit";
  }

  const std::string header = PredictionFileHeader(year, station, source, datum_offset_m);
  // Placed beside the target so that both are in the same directory and the rename need not cross
  // file systems.
  const std::string temporary = path + ".part";
  if (auto error = WriteAll(temporary, FormatPredictionFile(header, mm))) return error;

  // The reader takes the year's length from the clock: stand it in the middle of that year.
  const FixedClock in_year(EncodeDate(year, 7, 1));
  auto reader = std::make_unique<Predictions>(in_year);
  reader->SetFileName(1, temporary);
  if (auto error = reader->LoadPredictionFile(1)) {
    std::remove(temporary.c_str());
    return *error;
  }
  const std::vector<double>& read = reader->Series(1).hourly_y;
  // Exact comparison works because whole millimetres of this size have an exact double value.
  for (std::size_t k = 0; k < hours; ++k) {
    if (read[k] != static_cast<double>(mm[k])) {
      std::remove(temporary.c_str());
      return "the file did not read back as written: " + HourName(year, k) + " reads " +
             std::to_string(static_cast<long>(read[k])) + " mm instead of " +
             std::to_string(mm[k]) + " mm";
    }
  }
  // Replaces an existing file in one step, so another program opening the path finds either the
  // old file or the complete new one.
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    const int e = errno;
    std::remove(temporary.c_str());
    return "cannot write \"" + path + "\": " + std::strerror(e);
  }
  return std::nullopt;
}

}  // namespace hl::tides
