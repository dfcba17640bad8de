#pragma once
// The chart commands every chart window shares, whatever its kind (the time-series charts of
// ChartWindow, the surge graph's bars, the wind rose): one chart filling the window, "&Copy",
// "&Save...", "&Edit..." and "&Print...", the appearance file, clicks on an axis and panning
// with the middle button. Every axis is automatic (it follows what is drawn) or fixed (it keeps
// a range given to it by a dialog, a drag or an appearance file).

#include <QChartView>
#include <string>

#include "displays/ChartAppearance.h"
#include "displays/ui/DisplayWindow.h"

class QAbstractAxis;
class QChart;
class QMenu;
class QValueAxis;

namespace hl {

class ChartAxisDialogs;
class TChartEditDlg;

class ChartFrame : public DisplayWindow {
 public:
  // The window takes the chart; with left_click_menu the left button opens the context menu too.
  ChartFrame(DisplayType type, DisplayContext& context, QChart* chart, bool left_click_menu,
             QWidget* parent = nullptr);
  ~ChartFrame() override;

  QChart* Chart() const { return chart_; }
  QChartView* View() const { return view_; }
  QMenu* ContextMenu() const { return menu_; }
  // The axis that holds date-times, for a chart that has one: a click on it opens the time
  // dialog, and the edit dialog gives its range as date-times.
  virtual QAbstractAxis* TimeAxis() const { return nullptr; }

  // The flag lives on the axis itself, so an axis made anew starts automatic.
  bool IsAutomatic(const QAbstractAxis* axis) const;
  void SetAutomatic(QAbstractAxis* axis);
  void SetFixed(QAbstractAxis* axis, double min, double max);

  // The axis drawn at a position of the view: below the plot the bottom axis, left of it the
  // left axis; null elsewhere or for a chart whose axes take no clicks.
  virtual QAbstractAxis* AxisAt(const QPoint& at) const;
  // A click on an axis opens these dialogs; without them a click does nothing.
  void SetAxisDialogs(ChartAxisDialogs* dialogs) { axis_dialogs_ = dialogs; }
  // The time dialog for the time axis, the value dialog for any other.
  void AxisClicked(const QPoint& at);
  // Moves the view by so many pixels; the axes moved become fixed.
  void Pan(int dx, int dy);
  // The pointer at a position of the view, for a window that shows what lies under it.
  virtual void PointerMoved(const QPoint&) {}

  void CopyChart();
  // PNG, SVG or PDF by the file name's suffix (PNG when it has none of these).
  bool SaveChart(const QString& file_name);
  void PrintPreview();
  // The chart properties dialog, window-modal; its OK applies what it holds.
  TChartEditDlg* EditChart();

  virtual ChartAppearance CaptureAppearance() const = 0;
  virtual void ApplyAppearance(const ChartAppearance& appearance) = 0;
  void SaveChartAppearance(const std::string& file) const override;
  void LoadChartAppearance(const std::string& file) override;

  // True once an appearance file has been loaded: its points stay until the next sample.
  bool RestoredFromFile() const { return restored_from_file_; }
  bool LeftClickMenu() const { return left_click_menu_; }
  bool Pannable() const { return pannable_; }

 protected:
  // "Chart" with "&Copy", "&Edit...", then "&Print..." when asked for, and "&Save...".
  void AddChartMenu(bool print);
  // An automatic axis takes the range its contents need.
  virtual void FitAutomatic(QValueAxis*) {}
  // Draws the range a fixed axis was given.
  virtual void ShowFixedRange(QAbstractAxis* axis, double min, double max);
  // The axis becomes fixed at the range it has.
  void KeepRange(QAbstractAxis* axis);
  // Takes away what the window draws under the pointer, before a dialog takes the pointer.
  virtual void HideReadout() {}
  // An appearance file was loaded, or the edit dialog's OK applied an appearance.
  virtual void AppearanceChosen() {}
  // The range and the automatic flag an appearance gives an axis.
  void ApplyRange(QAbstractAxis* axis, const AxisAppearance& look);
  // The automatic flag and the range, for an appearance.
  void CaptureRange(const QValueAxis* axis, AxisAppearance& look) const;

  QChart* chart_ = nullptr;
  QChartView* view_ = nullptr;
  QMenu* menu_ = nullptr;
  bool pannable_ = true;

 private:
  bool left_click_menu_ = false;
  bool restored_from_file_ = false;
  ChartAxisDialogs* axis_dialogs_ = nullptr;
};

}  // namespace hl
