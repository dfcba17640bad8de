#pragma once
// "Chart Scale": fixes a value axis to a minimum and maximum or returns it to automatic scaling.

#include <QDialog>

#include "displays/AxisDialogOutcome.h"

class QLineEdit;
class QPushButton;

namespace hl {

class TChartScaleDlg final : public QDialog {
 public:
  // The outcome is shared by every use and outlives the dialog's showing.
  TChartScaleDlg(AxisDialogOutcome& outcome, QWidget* parent = nullptr);

  // Shows the dialog modally; afterwards the outcome says what the axis becomes.
  void Run();

  QLineEdit* MinimumEdit() const { return minimum_; }
  QLineEdit* MaximumEdit() const { return maximum_; }
  QPushButton* OkButton() const { return ok_; }
  QPushButton* AutoButton() const { return auto_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void reject() override;  // Escape is "Auto"; the close box goes through closeEvent

 private:
  void Ok();
  void closeEvent(QCloseEvent* event) override;

  AxisDialogOutcome& outcome_;
  QLineEdit* minimum_ = nullptr;
  QLineEdit* maximum_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* auto_ = nullptr;
  bool closing_by_box_ = false;
};

}  // namespace hl
