/*
 * Works out which minutes of the year a prediction window spans and turns them into curve points.
 * A range from DayRange or BandRange is passed to Draw, which replaces both curves.
 */
#include "displays/PredictionPlot.h"

#include <algorithm>

namespace hl {

int LastMinuteOfYear(TDateTime t) {
  return (IsLeapYear(Decode(t).year) ? 366 : 365) * 1440 - 1;
}

PredictionRange PredictionPlot::DayRange(TDateTime now_local) {
  PredictionRange range;
  range.start = 60 * HourOfYear(DatePart(now_local));
  range.end = std::min(range.start + 1439, LastMinuteOfYear(now_local));
  range.current = MinuteOfYear(now_local);
  return range;
}

// At 15:20 on 2 January the hour index is 39, so the band runs from minute 1620 to 3059. At 05:00
// on 1 January the start is held at 0.
PredictionRange PredictionPlot::BandRange(TDateTime now_local) {
  PredictionRange range;
  range.start = std::max(60 * (HourOfYear(now_local) - 12), 0);
  range.end = std::min(range.start + 1439, LastMinuteOfYear(now_local));
  range.current = MinuteOfYear(now_local);
  return range;
}

void PredictionPlot::Draw(const PredictionRange& range, const double* table, int table_size,
                          TDateTime now_local) {
  day_.clear();
  tracking_.clear();
  const TDateTime year_start = EncodeDate(Decode(now_local).year, 1, 1);
  auto point = [&](int m) {
    // A missing table or a minute outside it plots as 0, so the curve keeps one point per minute.
    const double y = table && m >= 0 && m < table_size ? table[m] : 0.0;
    return ChartPoint{year_start + m / 1440.0, y};
  };
  day_.reserve(static_cast<size_t>(std::max(0, range.end - range.start + 1)));
  for (int m = range.start; m <= range.end; ++m) day_.push_back(point(m));
  for (int m = range.start; m <= range.current; ++m) tracking_.push_back(point(m));
}

}  // namespace hl
