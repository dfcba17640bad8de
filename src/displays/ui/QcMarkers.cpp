#include "displays/ui/QcMarkers.h"

#include <QChart>
#include <QLegend>
#include <QLegendMarker>
#include <QScatterSeries>

#include "displays/ui/QcPaint.h"
#include "quality/StationQc.h"

namespace hl {

void QcMarkers::AddLine(QAbstractAxis* time_axis, QAbstractAxis* value_axis) {
  for (QcFlag flag : {QcFlag::kSuspect, QcFlag::kFail}) {
    auto* series = new QScatterSeries();
    series->setName(flag == QcFlag::kFail ? "QC fail" : "QC suspect");
    series->setMarkerSize(9);
    series->setColor(QcFlagColour(flag));
    series->setBorderColor(QcFlagColour(flag));
    chart_->addSeries(series);
    series->attachAxis(time_axis);
    series->attachAxis(value_axis);
    for (QLegendMarker* marker : chart_->legend()->markers(series)) marker->setVisible(false);
    (flag == QcFlag::kFail ? fail_ : suspect_).push_back(series);
  }
}

void QcMarkers::Clear() {
  for (auto* list : {&suspect_, &fail_}) {
    for (QScatterSeries* series : *list) {
      chart_->removeSeries(series);
      delete series;
    }
    list->clear();
  }
}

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
  suspect_[static_cast<size_t>(s)]->replace(suspect);
  fail_[static_cast<size_t>(s)]->replace(fail);
}

}  // namespace hl
