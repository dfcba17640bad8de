/*
 * Picks one of two long-lived dialogs for an axis, fills it with the current range, runs it
 * modally and reads the answer from the outcome object that both dialogs were given.
 */
#include "displays/ui/ChartAxisDialogs.h"

#include "displays/ui/TChartScaleDlg.h"
#include "displays/ui/TChartTimeDlg.h"

namespace hl {

ChartAxisDialogs::ChartAxisDialogs(const Clock& clock, QWidget* parent)
    : scale_(std::make_unique<TChartScaleDlg>(outcome_, parent)),
      time_(std::make_unique<TChartTimeDlg>(outcome_, clock, parent)) {}

ChartAxisDialogs::~ChartAxisDialogs() = default;

AxisRange ChartAxisDialogs::Ask(bool time_axis, const AxisRange& current, int decimals) {
  if (time_axis) {
    time_->Offer(current);
    time_->Run();
    return outcome_.TimeRange();
  }
  scale_->Offer(current, decimals);
  scale_->Run();
  return outcome_.ValueRange();
}

}  // namespace hl
