#pragma once
// A prediction window: slot n's predicted tide over a day or a 24-hour band on a fixed 0 to 15 m
// scale, with observed channels laid over it on value axes of their own. Windows of one slot share
// its mode and tracking setting.

#include "core/AcquisitionCycle.h"
#include "displays/PredictionPlot.h"
#include "displays/ui/ChartWindow.h"

namespace hl {

class TMDIPredict final : public ChartWindow {
 public:
  TMDIPredict(int n, DisplayContext& context, QWidget* parent = nullptr);

  int Slot() const { return n_; }
  void SelectionUpdate() override;
  void InitialUpdate();
  void FirstFill() override;

  // "Day", "24 Hour Band" and "Tracking Predicted" of the context menu.
  void Day();
  void Band();
  void ToggleTracking();
  // The acquisition timer's redraw schedule.
  void Redraw(PredictionRedraw action);
  // The slot's table was loaded again: the predicted curves are drawn anew from it, over the
  // range of the slot's mode; the observed points stay.
  void PredictionLoaded();
  // The title says what the slot runs on: "Prediction Window 1 - Pier.kp04, station Pier, 2027".
  void ShowSlotInTitle();

  QLineSeries* DayLine() const { return day_line_; }
  QLineSeries* TrackingLine() const { return tracking_line_; }
  QValueAxis* PredictedAxis() const { return predicted_axis_; }
  // The station's datums are drawn against the predicted tide's scale.
  QValueAxis* ReferenceAxis() const override { return predicted_axis_; }

 protected:
  std::vector<QXYSeries*> ReadoutSeries() const override;
  // Observed levels in metres are drawn against the prediction's own axis.
  QValueAxis* AxisForUnits(const std::string& units) const override {
    return units == "M" ? predicted_axis_ : nullptr;
  }
  // A file's series come after the predicted ones in the palette, each on a fixed -5 to 15 axis.
  FileViewDesign FileDesign() const override { return {1, true, -5, 15}; }

 private:
  void DrawMode(const PredictionRange& range);
  void DrawPrediction(const PredictionRange& range);
  void ShowTracking(bool on);
  // The observed points of the drawn range from before the history's first: read from the files,
  // so that a day at one sample a second is drawn whole, not as its last "View Points".
  void RequestHistory();

  int n_;
  // Counts the fills: a file read that a newer fill overtook is dropped.
  int fill_generation_ = 0;
  PredictionPlot plot_;
  QLineSeries* day_line_ = nullptr;
  QLineSeries* tracking_line_ = nullptr;
  QValueAxis* predicted_axis_ = nullptr;
  QAction* day_item_ = nullptr;
  QAction* band_item_ = nullptr;
  QAction* tracking_item_ = nullptr;
};

}  // namespace hl
