#pragma once
// The suspect and failed points of a chart's observed lines, drawn as markers over them: two
// scatter series per line (orange for suspect, fail in fuchsia) on the line's axes, made only once
// a line has a flagged point, so a chart without flags holds only its own series.

#include <deque>
#include <vector>

#include "displays/GraphSeries.h"

class QAbstractAxis;
class QChart;
class QScatterSeries;

namespace hl {

class StationQc;

class QcMarkers {
 public:
  explicit QcMarkers(QChart* chart) : chart_(chart) {}

  // Markers for the next line, on its axes.
  void AddLine(QAbstractAxis* time_axis, QAbstractAxis* value_axis);
  void Clear();
  // The flagged points of line s, whose values belong to channel (0-based).
  void Update(int s, const StationQc* quality, int channel, const std::deque<ChartPoint>& points);

  int Count() const { return static_cast<int>(lines_.size()); }
  // Null while line s has had no point of that flag.
  QScatterSeries* Suspect(int s) const { return lines_[static_cast<size_t>(s)].suspect; }
  QScatterSeries* Fail(int s) const { return lines_[static_cast<size_t>(s)].fail; }

 private:
  struct Line {
    QAbstractAxis* time_axis = nullptr;
    QAbstractAxis* value_axis = nullptr;
    QScatterSeries* suspect = nullptr;
    QScatterSeries* fail = nullptr;
  };
  QScatterSeries* MakeSeries(const Line& line, bool fail);

  QChart* chart_;
  std::vector<Line> lines_;
};

}  // namespace hl
