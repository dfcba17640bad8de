#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Clock.h"
#include "base/DateTime.h"
#include "prediction/NaturalCubicSpline.h"

namespace hl {

// One prediction slot: the file it reads, the hourly heights last read from it and the height of
// every minute of the year interpolated from them. The vectors are sized once by Predictions and
// never resized.
struct PredictionSeries {
  std::string file_name;  // empty: no file
  // Hourly point k: x = 60 k minutes since 00:00 on 1 January, y = the height read, in whole
  // millimetres. Only the first 8760 or 8784 points of the last load mean anything.
  std::vector<double> hourly_x;
  std::vector<double> hourly_y;
  // Predicted height in metres for minute index 0 to 366 * 1440 of the year.
  std::vector<double> minute_table;
};

// What the last load of a slot found in its file.
struct PredictionLoad {
  int value_lines = 0;             // value lines read whole
  int lines_needed = 0;            // 730 or 732: the year's two lines a day
  int year = 0;                    // the local year the table was loaded for
  std::string header;              // the start of the file's first line
  std::optional<int> header_year;  // the year the header names, when it names one
};

// The year a prediction file's header line names: the word "year" (any case) followed by blanks,
// ":" or "=" and four digits, as in "Pier predictions, year 2027"; else the first number of four
// digits standing on its own between 1900 and 2199 ("Pier 2026 hourly predicted heights"). The
// format itself carries no year; files made by this program name it.
std::optional<int> PredictionHeaderYear(std::string_view header);
// The station a header names after the word "station", to the next comma ("..., station Pier,
// ..."), as the program writes it; nullopt when it names none.
std::optional<std::string> PredictionHeaderStation(std::string_view header);
// The start of the file's header line, without reading the rest; nullopt when it cannot be read
// (the reason in *error).
std::optional<std::string> ReadPredictionHeader(const std::string& path, std::string* error);

// The five prediction slots of the station; slot n belongs to station n.
class Predictions {
 public:
  static constexpr int kSlots = 5;
  static constexpr int kHourlyPoints = 8784;
  static constexpr int kMinuteEntries = 527041;

  explicit Predictions(const Clock& clock);  // tables allocated once here, all 0

  void ZeroTables();  // all five minute tables to 0
  void SetFileName(int n, std::string path);
  const std::string& FileName(int n) const;

  // Reads slot n's file and refills its hourly points and minute table. When the file cannot be
  // opened or read, returns the file system's message and leaves the slot as it was. A value
  // line that is not twelve fields of five characters (digits, blanks, a sign or a point, and
  // nothing but blanks after them) would shift every later hour if read on: the file is then
  // not taken, the message names the line, and the slot stays as it was.
  std::optional<std::string> LoadPredictionFile(int n);
  // The load of a live slot, whose table serves the clock's year: a file whose header names
  // another year is not taken (its message names both years) and the slot keeps what it held.
  // A file that names no year is taken as LoadPredictionFile takes it.
  std::optional<std::string> LoadLiveFile(int n);
  // The same reading from bytes already in memory.
  std::optional<std::string> LoadPredictionBytes(int n, std::string_view bytes);
  // What the last successful load of slot n found.
  const PredictionLoad& LastLoad(int n) const;
  // Why the table last loaded into slot n is doubtful: its file holds far fewer value lines than
  // a year needs (a damaged file, or not a prediction file at all), or its header names another
  // year than the one loaded for. nullopt when neither.
  std::optional<std::string> LoadWarning(int n) const;

  // Slot n's entry for the minute of the year of t, in metres. Any t is accepted: a NaN reads as
  // 30/12/1899 00:00 (as the date helpers decode it) and instants outside the years 1 to 9999 as
  // the nearest end of that range, so the index always lies within the table. An n outside 1..5
  // reads 0.
  double PredictedHeightAt(int n, TDateTime t) const;
  const double* MinuteTable(int n) const;  // kMinuteEntries entries
  const PredictionSeries& Series(int n) const;

  // A file made for a later year waits here until its year comes; then it becomes the slot's
  // file. Kept in the configuration by the callers.
  struct NextFile {
    std::string path;
    int year = 0;
  };
  void SetNextFile(int n, std::string path, int year);
  void ClearNextFile(int n);
  const std::optional<NextFile>& Next(int n) const;
  // Every waiting file whose year is `year` becomes its slot's file (not yet loaded); returns
  // those slots.
  std::vector<int> TakeNextFiles(int year);
  // Slot n's table to 0, as when it has no file.
  void ZeroTable(int n);
  // What the slot runs on, for the prediction window's title: "Pier.kp04, station Pier, 2027"
  // (the year and station its header names), "no prediction file" for an empty slot.
  std::string SlotSummary(int n) const;

  int prediction_year = 0;  // the local year the tables were last loaded for; kept by the callers

 private:
  PredictionSeries& Slot(int n);
  const PredictionSeries& Slot(int n) const;
  // Hour of the year of the last instant of the current UTC year: 8759 or 8783.
  int LastHourOfYear() const;
  // Fits the spline through the first last_hour + 1 entries of values_ and fills minutes
  // 0 .. 60 * last_hour + 59 of slot n, to the year's last minute; later minutes keep what they
  // held.
  void Refill(int n, int last_hour);

  const Clock& clock_;
  std::array<PredictionSeries, kSlots> series_;
  std::array<PredictionLoad, kSlots> loads_;
  std::array<std::optional<NextFile>, kSlots> next_;
  std::vector<double> values_;  // the heights of the file being read
  NaturalCubicSpline spline_;
};

}  // namespace hl
