#pragma once
// The time-series kind of chart, what the graph and prediction windows share: a time axis along
// the bottom, one line and value axis per selected channel stacked to the left, the value
// read-out under the pointer, and the data file view. The chart commands are ChartFrame's.

#include <QCategoryAxis>
#include <QColor>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "displays/ChartAppearance.h"
#include "displays/ChartRules.h"
#include "displays/GraphSeries.h"
#include "displays/ui/ChartFrame.h"
#include "displays/ui/QcMarkers.h"

class QAbstractAxis;
class QGraphicsLineItem;
class QGraphicsRectItem;
class QGraphicsSimpleTextItem;
class QLineSeries;
class QMenu;
class QValueAxis;
class QXYSeries;

namespace hl {

class ChartWindow : public ChartFrame {
 public:
  ChartWindow(DisplayType type, DisplayContext& context, QWidget* parent = nullptr);
  ~ChartWindow() override;

  void DataUpdate() override;
  void BuildSensorMenus(const SensorMenuModel& model) override;
  void TakeCaptions(const SensorMenuModel& model) override;
  void PerformAction(int n) override;
  virtual void SelectionUpdate() = 0;

  const GraphSeries& Observed() const { return observed_; }
  QLineSeries* ObservedLine(int s) const { return lines_[static_cast<size_t>(s)]; }
  // Line s's own value axis, hidden while the line is drawn against a shared one.
  QValueAxis* ObservedAxis(int s) const { return axes_[static_cast<size_t>(s)]; }
  // The value axis line s is drawn against: its own or the one it shares.
  QValueAxis* DrawnAxis(int s) const;
  // It holds date-times as day numbers.
  QCategoryAxis* TimeAxis() const override { return time_axis_; }
  // The read-out as drawn, empty when none is.
  QString ReadoutText() const;
  int OnSeriesPoint() const { return on_series_point_; }

  // The axis drawn at a position of the chart view: the time axis below the plot, a value axis
  // (by its title) left of it; null elsewhere.
  QAbstractAxis* AxisAt(const QPoint& at) const override;
  // The value read-out for the pointer at a position of the chart view.
  void PointerMoved(const QPoint& at) override;

  // The chart's look as its appearance file keeps it: the time axis, the window's own value axes
  // and lines, then one axis and line per observed channel. Applying leaves the points alone.
  ChartAppearance CaptureAppearance() const override;
  void ApplyAppearance(const ChartAppearance& appearance) override;

  // "Open Data File" once a file is chosen: live samples no longer reach the window, and the
  // file's series take the place of the observed ones (DataFileView). The second status panel
  // names the file, the first says "Invalid Data Format" when the file could not be read in
  // full. Of the context menu only "File" and "Chart" stay.
  void OpenDataFile(const QString& path);

  // The context's reference levels changed: the lines are drawn anew.
  void ReferenceLevelsChanged() { DrawReferenceLevels(); }
  // The reference lines as drawn (those within the axis' range), with their labels.
  const std::vector<QGraphicsLineItem*>& ReferenceLines() const { return reference_lines_; }
  const std::vector<QGraphicsSimpleTextItem*>& ReferenceLabels() const { return reference_labels_; }
  // The value axis the reference levels are drawn against: the first observed line of levels in
  // metres (a surge apart); null when no line is.
  virtual QValueAxis* ReferenceAxis() const;

 protected:
  // How a kind of window draws a file's series: the palette index of the first line, and the
  // range its value axes keep when fixed (automatic otherwise).
  struct FileViewDesign {
    int first_colour = 0;
    bool fixed = false;
    double min = 0;
    double max = 0;
  };
  virtual FileViewDesign FileDesign() const { return {}; }
  // Removes the observed lines and axes and makes one per selected channel, in channel order;
  // their axes are drawn in the given colour. The lines take the palette's colours in order from
  // first_colour on, the colours before it being those of the window's own lines.
  void RebuildObserved(const QColor& axis_colour, int first_colour = 0);
  void RemoveObservedLines();
  // One more line on a value axis of its own, stacked left of the others; with shared_axis the
  // line is drawn against that axis instead and its own axis stays hidden.
  QLineSeries* AddObservedLine(const QString& title, const QColor& colour,
                               const QColor& axis_colour, QValueAxis* shared_axis = nullptr);
  // A value axis of the window's own that observed lines of these units (upper case) are drawn
  // against instead of an axis of their own, or null.
  virtual QValueAxis* AxisForUnits(const std::string& /*units*/) const { return nullptr; }
  // Whether the value axes read from left to right in the order of the legend, the first line's
  // axis outermost; otherwise the first line's axis stands next to the plot.
  virtual bool AxesInLegendOrder() const { return false; }
  // Puts the shown observed axes in legend order, when the window wants it.
  void OrderObservedAxes();
  // The lines the read-out visits, in series order.
  virtual std::vector<QXYSeries*> ReadoutSeries() const;
  // The observed series filled from the history (GraphSeries::InitialUpdate), their lines
  // replaced with all their points in one go.
  void FillObserved();
  // Line s made to hold the points of observed series s.
  void MirrorLine(int s);
  // Automatic value axes follow the points of their lines; fixed ones keep their range.
  void FitObservedAxes();
  void FitValueAxis(QValueAxis* axis);
  void SetTimeRange(double first, double last);
  // The automatic time axis spans the points of every line; with whole_steps it starts on a label
  // step, ends half a step past one, and moves only when a point leaves that range.
  void FitTimeToPoints(bool whole_steps = false);
  // "File" with "Open Data File", then the "Chart" commands.
  void AddFileAndChartMenus();
  void resizeEvent(QResizeEvent* event) override;
  // The time axis follows the points of every line, a value axis those of its own lines.
  void FitAutomatic(QValueAxis* axis) override;
  // A fixed time axis is labelled anew for its range.
  void ShowFixedRange(QAbstractAxis* axis, double min, double max) override;
  void HideReadout() override;
  // Lines rebuilt later take the look of the line of the same channel in this appearance.
  void AppearanceChosen() override;

  QCategoryAxis* time_axis_ = nullptr;
  QMenu* file_menu_ = nullptr;
  GraphSeries observed_;
  std::vector<QLineSeries*> lines_;
  std::vector<QValueAxis*> axes_;
  std::array<std::string, kSensorEntries> captions_;
  std::array<QAction*, kSensorEntries> entries_{};

 public:
  // The markers of the observed lines' suspect and failed points; null before the first line.
  const QcMarkers* Markers() const { return qc_markers_.get(); }

 private:
  std::unique_ptr<QcMarkers> qc_markers_;
  // Rebuilds the time labels for the current range and the room the plot has for them.
  void RelabelTime();
  int TimeLabelRoom() const;

  double time_first_ = 0;
  double time_last_ = 0;
  std::vector<TimeLabel> time_labels_;  // as the axis has them
  int labels_room_ = 0;

  QGraphicsRectItem* readout_box_ = nullptr;
  QGraphicsSimpleTextItem* readout_text_ = nullptr;
  int on_series_point_ = 0;
  std::vector<bool> changed_;  // per observed series, during an update

  std::vector<QValueAxis*> AppearanceAxes() const;
  std::vector<QXYSeries*> AppearanceSeries() const;
  // Rebuilt observed lines and axes take the look the loaded or edited appearance gave the line
  // of the same channel; lines of other channels keep their design.
  void ReapplyObservedAppearance();
  std::optional<ChartAppearance> kept_appearance_;

  // Dashed lines across the plot at the reference levels, placed anew when the plot area or the
  // reference axis' range changes.
  void DrawReferenceLevels();
  std::vector<QGraphicsLineItem*> reference_lines_;
  std::vector<QGraphicsSimpleTextItem*> reference_labels_;
  QMetaObject::Connection reference_range_;
  QValueAxis* reference_axis_ = nullptr;
};

}  // namespace hl
