#pragma once
// The two axis dialogs every chart window shares, made once when the program starts, with the
// outcome they keep from one use to the next.

#include <memory>

#include "base/Clock.h"
#include "displays/AxisDialogOutcome.h"

class QWidget;

namespace hl {

class TChartScaleDlg;
class TChartTimeDlg;

class ChartAxisDialogs {
 public:
  ChartAxisDialogs(const Clock& clock, QWidget* parent);
  ~ChartAxisDialogs();

  // A click on an axis: the time dialog for a time axis, the scale dialog for any other, shown
  // modally and filled with the axis's current range (value fields at the given decimals).
  // Gives what the axis becomes.
  AxisRange Ask(bool time_axis, const AxisRange& current = {}, int decimals = 2);

  TChartScaleDlg& ScaleDialog() const { return *scale_; }
  TChartTimeDlg& TimeDialog() const { return *time_; }

 private:
  AxisDialogOutcome outcome_;
  std::unique_ptr<TChartScaleDlg> scale_;
  std::unique_ptr<TChartTimeDlg> time_;
};

}  // namespace hl
