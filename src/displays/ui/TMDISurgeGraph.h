#pragma once
// The surge graph display: a bar per fitted station with its newest surge, in the station's
// colour, on a value axis fixed from -5 to 15 m until the user frees it.

#include <QString>
#include <vector>

#include "displays/ChartBars.h"
#include "displays/ui/ChartFrame.h"

class QBarSet;
class QCategoryAxis;
class QGraphicsSimpleTextItem;
class QStackedBarSeries;

namespace hl {

class TMDISurgeGraph final : public ChartFrame {
 public:
  explicit TMDISurgeGraph(DisplayContext& context, QWidget* parent = nullptr);
  ~TMDISurgeGraph() override;

  void DataUpdate() override;
  // The clock tick: a station that falls silent turns stale on screen.
  void StaleTick() override;
  // A window restored from a preset shows the bars saved with it until the next sample.
  void FirstFill() override {
    if (!RestoredFromFile()) DataUpdate();
  }

  ChartAppearance CaptureAppearance() const override;
  void ApplyAppearance(const ChartAppearance& appearance) override;

  const std::vector<SurgeBar>& Bars() const { return bars_; }
  QStackedBarSeries* Series() const { return series_; }
  QValueAxis* ValueAxis() const { return value_axis_; }
  QCategoryAxis* StationAxis() const { return station_axis_; }
  // The marks as drawn, one per bar with a value.
  std::vector<QString> Marks() const;

 protected:
  void FitAutomatic(QValueAxis* axis) override;

 private:
  // Draws the bars: the same stations keep their bar sets and only heights and marks change.
  void Show(const std::vector<SurgeBar>& bars);
  void PlaceMarks();

  QStackedBarSeries* series_ = nullptr;
  QValueAxis* value_axis_ = nullptr;
  QCategoryAxis* station_axis_ = nullptr;
  std::vector<QBarSet*> sets_;
  std::vector<QGraphicsSimpleTextItem*> marks_;
  std::vector<SurgeBar> bars_;
};

}  // namespace hl
