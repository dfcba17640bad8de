#pragma once
// The predicted curves of a prediction window: which minutes of the year a "Day" or a
// "24 Hour Band" spans, and the points of the day curve and the tracking curve drawn from a
// slot's minute table.

#include <vector>

#include "base/DateTime.h"
#include "displays/GraphSeries.h"

namespace hl {

// Minute indices of the year: first and last drawn, and now.
struct PredictionRange {
  int start = 0;
  int end = 0;
  int current = 0;
  bool operator==(const PredictionRange&) const = default;
};

// Minute index of 23:59 on 31 December of the year of t: the last minute the tables fill
// (525599 for a 365-day year, 527039 for a 366-day year). No range is drawn past it, into
// minutes that belong to no day of the year.
int LastMinuteOfYear(TDateTime t);

class PredictionPlot {
 public:
  // Local midnight today to 1439 minutes later, not past the year's last minute.
  static PredictionRange DayRange(TDateTime now_local);
  // From twelve hours before the current hour (not before 1 January) for 1440 minutes, not past
  // the year's last minute.
  static PredictionRange BandRange(TDateTime now_local);

  // Fills the day curve from start to end and the tracking curve from start to now, x being the
  // local time of the minute in the year of now_local. table holds the slot's minute entries.
  void Draw(const PredictionRange& range, const double* table, int table_size, TDateTime now_local);

  const std::vector<ChartPoint>& DayCurve() const { return day_; }
  const std::vector<ChartPoint>& TrackingCurve() const { return tracking_; }

 private:
  std::vector<ChartPoint> day_;
  std::vector<ChartPoint> tracking_;
};

}  // namespace hl
