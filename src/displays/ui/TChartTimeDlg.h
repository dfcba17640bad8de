#pragma once
// "Chart Time": fixes the time axis to an earliest and a latest date-time or returns it to
// automatic scaling.

#include <QDateTime>

#include "base/Clock.h"
#include "displays/AxisDialogOutcome.h"
#include "displays/ui/AxisDialogFrame.h"

class QDateTimeEdit;

namespace hl {

class TChartTimeDlg final : public AxisDialogFrame {
 public:
  TChartTimeDlg(AxisDialogOutcome& outcome, const Clock& clock, QWidget* parent = nullptr);

  // Sets the pickers to the clicked axis's range, or to now when it has none yet.
  void Offer(const AxisRange& current);

  QDateTimeEdit* MinimumPicker() const { return minimum_; }
  QDateTimeEdit* MaximumPicker() const { return maximum_; }

 private:
  void Accept() override;
  void Auto() override { outcome_.AutoTime(); }
  void Prepare() override;

  AxisDialogOutcome& outcome_;
  const Clock& clock_;
  QDateTimeEdit* minimum_ = nullptr;
  QDateTimeEdit* maximum_ = nullptr;
};

// A date-time value as the date-time pickers hold it: the same fields, no time zone.
QDateTime ToQDateTime(TDateTime value);
TDateTime FromQDateTime(const QDateTime& value);

}  // namespace hl
