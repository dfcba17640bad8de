#include "displays/ui/TMDIGraph.h"

#include <QCategoryAxis>
#include <QChart>

namespace hl {

TMDIGraph::TMDIGraph(DisplayContext& context, QWidget* parent)
    : ChartWindow({DisplayKind::kGraph, 0}, context, parent) {
  view_->setToolTip("Displays graphical data.");
  chart_->setMargins(QMargins(10, 5, 5, 5));
  AddChartMenu();
  FitTimeToPoints();
}

void TMDIGraph::SelectionUpdate() {
  RebuildObserved(Qt::black);
  InitialUpdate();
}

void TMDIGraph::InitialUpdate() {
  FillObserved();
  FitObservedAxes();
  if (time_auto_) FitTimeToPoints();
}

}  // namespace hl
