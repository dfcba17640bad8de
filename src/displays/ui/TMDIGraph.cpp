/*
 * Plots observed channels against time: a changed selection rebuilds the lines, then refills them
 * and refits their axes, while the time axis is fitted here only when automatic.
 */
#include "displays/ui/TMDIGraph.h"

#include <QCategoryAxis>
#include <QChart>

namespace hl {

TMDIGraph::TMDIGraph(DisplayContext& context, QWidget* parent)
    : ChartWindow({DisplayKind::kGraph, 0}, context, parent) {
  view_->setToolTip("Displays graphical data.");
  chart_->setMargins(QMargins(10, 5, 5, 5));
  AddFileAndChartMenus();
  FitTimeToPoints();
}

void TMDIGraph::SelectionUpdate() {
  RebuildObserved(Qt::black);
  InitialUpdate();
}

void TMDIGraph::InitialUpdate() {
  FillObserved();
  FitObservedAxes();
  if (IsAutomatic(time_axis_)) FitTimeToPoints();
}

}  // namespace hl
