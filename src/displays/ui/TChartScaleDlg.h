#pragma once
// "Chart Scale": fixes a value axis to a minimum and maximum or returns it to automatic scaling.

#include "displays/AxisDialogOutcome.h"
#include "displays/ui/AxisDialogFrame.h"

class QLineEdit;

namespace hl {

class TChartScaleDlg final : public AxisDialogFrame {
 public:
  // The outcome is shared by every use and outlives the dialog's showing.
  TChartScaleDlg(AxisDialogOutcome& outcome, QWidget* parent = nullptr);

  // Fills the fields with the clicked axis's range, at its precision.
  void Offer(const AxisRange& current, int decimals);

  QLineEdit* MinimumEdit() const { return minimum_; }
  QLineEdit* MaximumEdit() const { return maximum_; }

 private:
  void Accept() override;
  void Auto() override { outcome_.AutoScale(); }
  void Prepare() override;

  AxisDialogOutcome& outcome_;
  QLineEdit* minimum_ = nullptr;
  QLineEdit* maximum_ = nullptr;
};

}  // namespace hl
