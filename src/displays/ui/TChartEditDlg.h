#pragma once
// The chart properties dialog of "&Edit...": title and legend, then per axis and per line what the
// chart's appearance file keeps. It edits a ChartAppearance; the window applies the result.

#include <QDialog>

#include "displays/ChartAppearance.h"

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QDoubleSpinBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace hl {

class TChartEditDlg final : public QDialog {
 public:
  // The first axis of the appearance is its time axis, whose range is given as date-times and
  // whose labels the window draws itself; charts without a time axis (bars, the wind rose) say
  // so with first_axis_time false, and all their axes are value axes.
  explicit TChartEditDlg(const ChartAppearance& appearance, QWidget* parent = nullptr,
                         bool first_axis_time = true);

  // What the dialog holds, the widgets of the axis and line shown included.
  const ChartAppearance& Result() const { return result_; }

  void accept() override;

 private:
  AxisAppearance& Axis(int index);
  void ShowAxis(int index);
  void StoreAxis();
  void ShowSeries(int index);
  void StoreSeries();
  void ShowColour();
  void ChooseColour();
  void EnableAxisWidgets();

  bool IsTimeAxis(int index) const { return first_axis_time_ && index == 0; }

  ChartAppearance result_;
  bool first_axis_time_ = true;
  int axis_ = -1;    // the axis shown, -1 before the first
  int series_ = -1;  // the line shown, -1 when there is none
  Argb colour_ = 0;  // the colour of the line shown

  QLineEdit* chart_title_ = nullptr;
  QCheckBox* chart_title_visible_ = nullptr;
  QCheckBox* legend_visible_ = nullptr;
  QComboBox* legend_alignment_ = nullptr;
  QSpinBox* legend_font_size_ = nullptr;

  QComboBox* axis_list_ = nullptr;
  QLineEdit* axis_title_ = nullptr;
  QCheckBox* axis_title_visible_ = nullptr;
  QCheckBox* axis_automatic_ = nullptr;
  QDoubleSpinBox* axis_minimum_ = nullptr;
  QDoubleSpinBox* axis_maximum_ = nullptr;
  QDateTimeEdit* axis_time_minimum_ = nullptr;
  QDateTimeEdit* axis_time_maximum_ = nullptr;
  QComboBox* axis_increment_kind_ = nullptr;
  QSpinBox* axis_tick_count_ = nullptr;
  QDoubleSpinBox* axis_tick_interval_ = nullptr;
  QLineEdit* axis_label_format_ = nullptr;
  QCheckBox* axis_grid_ = nullptr;

  QComboBox* series_list_ = nullptr;
  QPushButton* series_colour_ = nullptr;
  QDoubleSpinBox* series_width_ = nullptr;
  QComboBox* series_style_ = nullptr;
  QCheckBox* series_visible_ = nullptr;
  QCheckBox* series_in_legend_ = nullptr;
};

}  // namespace hl
