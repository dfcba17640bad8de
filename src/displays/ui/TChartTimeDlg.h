#pragma once
// "Chart Time": fixes the time axis to an earliest and a latest date-time or returns it to
// automatic scaling.

#include <QDialog>

#include "base/Clock.h"
#include "displays/AxisDialogOutcome.h"

class QDateTimeEdit;
class QPushButton;

namespace hl {

class TChartTimeDlg final : public QDialog {
 public:
  TChartTimeDlg(AxisDialogOutcome& outcome, const Clock& clock, QWidget* parent = nullptr);

  void Run();

  QDateTimeEdit* MinimumPicker() const { return minimum_; }
  QDateTimeEdit* MaximumPicker() const { return maximum_; }
  QPushButton* OkButton() const { return ok_; }
  QPushButton* AutoButton() const { return auto_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void reject() override;

 private:
  void Ok();
  void closeEvent(QCloseEvent* event) override;

  AxisDialogOutcome& outcome_;
  const Clock& clock_;
  QDateTimeEdit* minimum_ = nullptr;
  QDateTimeEdit* maximum_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* auto_ = nullptr;
  bool closing_by_box_ = false;
};

// A date-time value as the pickers hold it: the same fields, no time zone.
QDateTime ToQDateTime(TDateTime value);
TDateTime FromQDateTime(const QDateTime& value);

}  // namespace hl
