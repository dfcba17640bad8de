#pragma once
// The suspect and failed points of a chart's observed lines, drawn as markers over them: two
// scatter series per line (orange for suspect, fuchsia for fail) on the line's axes.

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

  int Count() const { return static_cast<int>(suspect_.size()); }
  QScatterSeries* Suspect(int s) const { return suspect_[static_cast<size_t>(s)]; }
  QScatterSeries* Fail(int s) const { return fail_[static_cast<size_t>(s)]; }

 private:
  QChart* chart_;
  std::vector<QScatterSeries*> suspect_;
  std::vector<QScatterSeries*> fail_;
};

}  // namespace hl
