/*
 * Keeps the marker series that lie over a chart's observed lines. AddLine registers a line's axes,
 * and its position in that order is the index Update expects. Each Update sorts the line's points
 * by their aggregate flag and replaces the markers' contents, while Clear removes them from the
 * chart and forgets the lines.
 */
#include "displays/ui/QcMarkers.h"

#include <QChart>
#include <QLegend>
#include <QLegendMarker>
#include <QScatterSeries>

#include "displays/ui/QcPaint.h"
#include "quality/StationQc.h"

namespace hl {

void QcMarkers::AddLine(QAbstractAxis* time_axis, QAbstractAxis* value_axis) {
  lines_.push_back(Line{time_axis, value_axis, nullptr, nullptr});
}

QScatterSeries* QcMarkers::MakeSeries(const Line& line, bool fail) {
  const QcFlag flag = fail ? QcFlag::kFail : QcFlag::kSuspect;
  auto* series = new QScatterSeries();
  series->setName(fail ? "QC fail" : "QC suspect");
  series->setMarkerSize(9);
  series->setColor(QcFlagColour(flag));
  series->setBorderColor(QcFlagColour(flag));
  // The series must be in the chart before axes can be attached, and its legend markers exist only
  // from then on.
  chart_->addSeries(series);
  series->attachAxis(line.time_axis);
  series->attachAxis(line.value_axis);
  for (QLegendMarker* marker : chart_->legend()->markers(series)) marker->setVisible(false);
  return series;
}

void QcMarkers::Clear() {
  for (Line& line : lines_) {
    for (QScatterSeries* series : {line.suspect, line.fail}) {
      if (!series) continue;
      chart_->removeSeries(series);
      // removeSeries hands ownership back to the caller, so the series has to be deleted here.
      delete series;
    }
  }
  lines_.clear();
}

// An unknown line is ignored. With no quality data both lists stay empty, which wipes markers
// drawn earlier but keeps their series for reuse.
void QcMarkers::Update(int s, const StationQc* quality, int channel,
                       const std::deque<ChartPoint>& points) {
  if (s < 0 || s >= Count()) return;
  QList<QPointF> suspect, fail;
  if (quality) {
    for (const ChartPoint& p : points) {
      const auto flags = quality->FlagsAt(channel, DatePart(p.x), TimePart(p.x));
      if (!flags) continue;
      if (flags->aggregate == QcFlag::kFail) fail.append(QPointF(p.x, p.y));
      if (flags->aggregate == QcFlag::kSuspect) suspect.append(QPointF(p.x, p.y));
    }
  }
  Line& line = lines_[static_cast<size_t>(s)];
  if (!suspect.isEmpty() && !line.suspect) line.suspect = MakeSeries(line, false);
  if (!fail.isEmpty() && !line.fail) line.fail = MakeSeries(line, true);
  if (line.suspect) line.suspect->replace(suspect);
  if (line.fail) line.fail->replace(fail);
}

}  // namespace hl
