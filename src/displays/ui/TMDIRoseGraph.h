#pragma once
// The wind rose display of one station (1 to 5): the newest wind as a red line from the centre,
// its direction the wind direction and its length the speed, with both values in the title.

#include <QColor>

#include "displays/ChartBars.h"
#include "displays/ui/ChartFrame.h"

class QLineSeries;
class QPolarChart;

namespace hl {

class TMDIRoseGraph final : public ChartFrame {
 public:
  TMDIRoseGraph(int station, DisplayContext& context, QWidget* parent = nullptr);
  ~TMDIRoseGraph() override;

  int Station() const { return station_; }
  void DataUpdate() override;
  // The clock tick: a wind that stops arriving turns stale on screen.
  void StaleTick() override;
  // A window restored from a preset shows the line saved with it until the next sample.
  void FirstFill() override {
    if (!RestoredFromFile()) DataUpdate();
  }

  ChartAppearance CaptureAppearance() const override;
  void ApplyAppearance(const ChartAppearance& appearance) override;

  // The line as the polar chart has it: its angles grow clockwise, the rose's anticlockwise, so
  // the line's end lies at the chart angle 360 - the rose's angle.
  QLineSeries* Series() const { return series_; }
  QValueAxis* AngularAxis() const { return angular_; }
  QValueAxis* RadialAxis() const { return radial_; }
  const WindVector& Vector() const { return vector_; }

  // Wind roses take no axis clicks: a left click opens the menu.
  QAbstractAxis* AxisAt(const QPoint&) const override { return nullptr; }

 protected:
  void FitAutomatic(QValueAxis* axis) override;
  void showEvent(QShowEvent* event) override;

 private:
  void Show(const WindVector& vector);

  int station_;
  QLineSeries* series_ = nullptr;
  QValueAxis* angular_ = nullptr;
  QValueAxis* radial_ = nullptr;
  WindVector vector_;
  QColor vector_colour_;  // the line's own colour; a stale line is drawn grey and dashed
  bool shown_once_ = false;
};

}  // namespace hl
