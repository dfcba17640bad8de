#pragma once
// A data file shown in a graph or prediction window in place of the live data. The file is
// tab-separated text: a title line, a marker line holding the character with code 3, then data
// lines, each a "dd/MM/yyyy HH:mm:ss" time stamp followed by values (and their standard
// deviations, which are not plotted). Without a marker line the first line is skipped and every
// other line is a data line under one untitled series.
//
// Which values belong to which title follows from the layout: the instrument's standard and
// water-temperature layouts, which drop the standard deviations of fixed series, and the two
// files this program logs itself. A backup file heads every channel's value and its "stddev"
// column and ends each row with a tab; a daily file (no marker line) has a "Date", "Time",
// channel, "SD" header, or none after it started over, and splits its time stamp into a date and
// a time field. Titles whose standard deviation columns do not stand where the layout drops them
// fit no layout: the file is not shown rather than shown under the wrong names.
//
// A series holds at most "View Points" + 1 points, so only the newest "View Points" + 1 data
// lines can show. Those lines are read from the end of the file backwards; the rest of the file
// is never held, so a file of any size opens in bounded memory and time.

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "base/DateTime.h"
#include "displays/GraphSeries.h"

namespace hl {

class DataFileView {
 public:
  // A longer line cannot be a line of a data file: it is an invalid line.
  static constexpr size_t kMaxLine = 64 * 1024;
  // More series than a backup file of the full channel table has (every channel and its
  // "stddev" column, and the empty last column) make no sense on one chart.
  static constexpr int kMaxSeries = 256;

  enum class Outcome {
    kRead,         // every line kept was read
    kInvalidData,  // a line (or the title line) could not be read; the points before it stay
    kNotOpened,    // the file could not be opened or read
  };
  enum class Layout { kStandard, kWaterTemperature, kBackup, kDaily };

  // Reads the file, replacing whatever was read before. current_year places two-digit years.
  Outcome Open(const std::string& path, int view_points, int current_year);

  Outcome Result() const { return outcome_; }
  bool Failed() const { return outcome_ != Outcome::kRead; }
  Layout ValueLayout() const { return layout_; }
  int Count() const { return static_cast<int>(titles_.size()); }
  const std::vector<std::string>& Titles() const { return titles_; }
  const std::deque<ChartPoint>& Points(int s) const { return points_[static_cast<size_t>(s)]; }

 private:
  struct Line {
    std::string text;
    bool too_long = false;
  };

  // False when the titles fit no layout.
  bool SetTitles(std::string_view title_line);
  // A file without a marker line is a daily file when its first line is a daily file's header
  // (true, the data starting after it) or a daily data line (true, the data starting with it).
  bool SetDailyTitle(std::string_view first_line, const std::string& path, bool& skip_first);
  // One data line; false ends the reading.
  bool ReadLine(const Line& line);
  bool ReadBackupLine(std::string_view rest);
  bool ReadDailyLine(std::string_view line);
  // Value field of series s; an unreadable last field is passed over.
  bool AddValue(int s, std::string_view field, bool last);

  Outcome outcome_ = Outcome::kRead;
  Layout layout_ = Layout::kStandard;
  int view_points_ = 0;
  int current_year_ = 0;
  TDateTime stamp_ = 0;
  std::vector<std::string> titles_;
  std::vector<std::deque<ChartPoint>> points_;
};

}  // namespace hl
