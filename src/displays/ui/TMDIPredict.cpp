/*
 * Draws one slot's predicted curve over a time range and lays the observed channels over it. Day
 * and Band store the slot's mode and go through DrawMode, which empties the observed lines, draws
 * the prediction and then refills the observed points. DrawPrediction has to run before
 * InitialUpdate, because RequestHistory takes its time range from the drawn day curve. History
 * reads answer through callbacks, and a counter raised by every fill tells a late answer from a
 * current one.
 */
#include "displays/ui/TMDIPredict.h"

#include <QCategoryAxis>
#include <QChart>
#include <QLineSeries>
#include <QMenu>
#include <QPointer>
#include <QValueAxis>

#include "displays/ui/ChartAppearanceIO.h"
#include "displays/ui/ValueAxisLabels.h"

namespace hl {
namespace {

QList<QPointF> ToPoints(const std::vector<ChartPoint>& points) {
  QList<QPointF> out;
  out.reserve(static_cast<qsizetype>(points.size()));
  for (const ChartPoint& p : points) out.append(QPointF(p.x, p.y));
  return out;
}

}  // namespace

// Slots are numbered from 1: the settings arrays in context_.app are indexed with n - 1, while
// context_.predictions takes n itself.
TMDIPredict::TMDIPredict(int n, DisplayContext& context, QWidget* parent)
    : ChartWindow({DisplayKind::kPrediction, n}, context, parent), n_(n) {
  view_->setToolTip("Displays predicted and actual  data.");
  chart_->setMargins(QMargins(20, 5, 25, 15));
  KeepRange(time_axis_);

  predicted_axis_ = new QValueAxis();
  // A starting scale only: the axis is made automatic below, so DrawPrediction fits it to the
  // curve.
  predicted_axis_->setRange(0, 5);
  predicted_axis_->setLabelFormat("%.2f");
  predicted_axis_->setTitleText("PREDICTED; M");
  KeepLabelsDistinct(predicted_axis_);
  chart_->addAxis(predicted_axis_, Qt::AlignLeft);
  // Fitted to the prediction and to the observed levels drawn against it; a fixed range can
  // still be chosen from the axis dialog.
  SetAutomatic(predicted_axis_);
  time_axis_->setTitleVisible(false);
  time_axis_->setMinorGridLineVisible(true);
  time_axis_->setGridLineVisible(true);

  // Both curves have the same name, pen and axes, because one stands in for the other and they are
  // not shown together.
  for (QLineSeries** line : {&day_line_, &tracking_line_}) {
    *line = new QLineSeries();
    (*line)->setName("PREDICTED; M");
    QPen pen{QColor(Qt::red)};
    pen.setWidth(2);
    (*line)->setPen(pen);
    // A series can be attached only to axes of the chart it belongs to, so it is added to the
    // chart first.
    chart_->addSeries(*line);
    (*line)->attachAxis(time_axis_);
    (*line)->attachAxis(predicted_axis_);
  }
  tracking_line_->setVisible(false);
  SetInLegend(*chart_, *tracking_line_, false);

  QMenu* period = menu_->addMenu("Time Period");
  day_item_ = period->addAction("Day");
  band_item_ = period->addAction("24 Hour Band");
  tracking_item_ = period->addAction("Tracking Predicted");
  for (QAction* item : {day_item_, band_item_, tracking_item_}) item->setCheckable(true);
  connect(day_item_, &QAction::triggered, this, [this] { Day(); });
  connect(band_item_, &QAction::triggered, this, [this] { Band(); });
  connect(tracking_item_, &QAction::triggered, this, [this] { ToggleTracking(); });
  AddFileAndChartMenus();
}

void TMDIPredict::ShowSlotInTitle() {
  setWindowTitle(
      QString::fromStdString(WindowCaption(Type()) + " - " + context_.predictions.SlotSummary(n_)));
}

void TMDIPredict::FirstFill() {
  ShowSlotInTitle();
  // Any mode other than 1 or 2 draws no curve here; the title and the tracking state are still
  // set.
  const int mode = context_.app.PredictionMode[static_cast<size_t>(n_ - 1)];
  if (mode == 1) Day();
  if (mode == 2) Band();
  // The slot's tracking setting chooses the curve shown, whatever the window's design or its
  // appearance file says: a window restored with tracking on shows the day up to now.
  const bool tracking = context_.app.PredictionTracking[static_cast<size_t>(n_ - 1)] == 1;
  // setChecked() does not emit triggered, so ToggleTracking does not run and the curve has to be
  // switched by the next call.
  tracking_item_->setChecked(tracking);
  ShowTracking(tracking);
}

// A click on the item already checked would uncheck it, so both checks are set outright. That
// emits no triggered signal and cannot call back into Day or Band.
void TMDIPredict::Day() {
  day_item_->setChecked(true);
  band_item_->setChecked(false);
  context_.app.PredictionMode[static_cast<size_t>(n_ - 1)] = 1;
  DrawMode(PredictionPlot::DayRange(context_.clock.NowLocal()));
}

void TMDIPredict::Band() {
  day_item_->setChecked(false);
  band_item_->setChecked(true);
  context_.app.PredictionMode[static_cast<size_t>(n_ - 1)] = 2;
  DrawMode(PredictionPlot::BandRange(context_.clock.NowLocal()));
}

// The chart lines and the points kept behind them are both emptied, as the new range may cover
// another time. PredictionLoaded calls DrawPrediction directly instead and so keeps the observed
// points.
void TMDIPredict::DrawMode(const PredictionRange& range) {
  for (QLineSeries* line : lines_) line->clear();
  observed_.ClearPoints();
  DrawPrediction(range);
  InitialUpdate();
}

void TMDIPredict::PredictionLoaded() {
  ShowSlotInTitle();
  const int mode = context_.app.PredictionMode[static_cast<size_t>(n_ - 1)];
  const TDateTime now = context_.clock.NowLocal();
  if (mode == 1) DrawPrediction(PredictionPlot::DayRange(now));
  if (mode == 2) DrawPrediction(PredictionPlot::BandRange(now));
}

void TMDIPredict::DrawPrediction(const PredictionRange& range) {
  plot_.Draw(range, context_.predictions.MinuteTable(n_), Predictions::kMinuteEntries,
             context_.clock.NowLocal());
  day_line_->replace(ToPoints(plot_.DayCurve()));
  tracking_line_->replace(ToPoints(plot_.TrackingCurve()));
  // A range fixed by the user is left as it is.
  if (IsAutomatic(predicted_axis_)) FitValueAxis(predicted_axis_);
  // The time axis keeps the range of the drawn day.
  KeepRange(time_axis_);
  // With an empty curve the time axis keeps its range, and front() and back() are not called on an
  // empty vector.
  if (!plot_.DayCurve().empty())
    SetTimeRange(plot_.DayCurve().front().x, plot_.DayCurve().back().x);
}

// A checkable action has already changed its check when triggered arrives, so isChecked() gives
// the new state.
void TMDIPredict::ToggleTracking() {
  const bool on = tracking_item_->isChecked();
  ShowTracking(on);
  context_.app.PredictionTracking[static_cast<size_t>(n_ - 1)] = on ? 1 : 0;
}

void TMDIPredict::ShowTracking(bool on) {
  day_line_->setVisible(!on);
  SetInLegend(*chart_, *day_line_, !on);
  tracking_line_->setVisible(on);
  SetInLegend(*chart_, *tracking_line_, on);
}

// Going through Day or Band also stores the slot's mode and takes the range from the current time,
// so the window moves on to a new day. Other actions do nothing.
void TMDIPredict::Redraw(PredictionRedraw action) {
  if (action == PredictionRedraw::kDay) Day();
  if (action == PredictionRedraw::kBand) Band();
}

void TMDIPredict::SelectionUpdate() {
  // The predicted line is the chart's first series and has the palette's first colour, red.
  RebuildObserved(predicted_axis_->labelsColor(), 1);
  // The rebuilt lines, the new channel's among them, take their points from the history at once
  // rather than standing empty until the next redraw.
  InitialUpdate();
}

// The points at hand are drawn and fitted first; older ones from the files are added as the reads
// answer.
void TMDIPredict::InitialUpdate() {
  FillObserved();
  FitObservedAxes();
  RequestHistory();
}

void TMDIPredict::RequestHistory() {
  // Raised before the early return, so that answers to an earlier fill are dropped even when this
  // one asks for nothing. A read begun at 4 is ignored once the counter stands at 5.
  const int generation = ++fill_generation_;
  if (!context_.read_history || plot_.DayCurve().empty()) return;
  const TDateTime from = plot_.DayCurve().front().x;
  const TDateTime to = plot_.DayCurve().back().x;
  observed_.KeepSince(from);
  // Becomes null when the window is destroyed, so a late answer finds no window to touch.
  QPointer<TMDIPredict> self(this);
  for (int s = 0; s < observed_.Count(); ++s) {
    const int channel = observed_.Channels()[static_cast<size_t>(s)];
    if (channel < 1 || channel > context_.store.ChannelCount()) continue;
    // Just the gap before the line's first point is read. For a range starting at 00:00, a line
    // beginning at 10:00 asks for 00:00 to 10:00, an empty line asks for the whole range, and one
    // that reaches back to the start asks for nothing.
    const TDateTime first = observed_.Points(s).empty() ? to : observed_.Points(s).front().x;
    if (first <= from) continue;
    // The order of the callback's tests matters: the window must exist before its members are
    // read, and s must be below the count before it indexes Channels(). The last test drops points
    // whose line now belongs to another channel.
    context_.read_history(context_.store.Channel(channel - 1).full_name, from, first,
                          [self, generation, s, channel](std::vector<ChartPoint> older) {
                            if (!self || self->fill_generation_ != generation ||
                                s >= self->observed_.Count() ||
                                self->observed_.Channels()[static_cast<size_t>(s)] != channel)
                              return;
                            self->observed_.PrependHistory(s, older);
                            self->MirrorLine(s);
                            self->FitObservedAxes();
                          });
  }
}

// Both predicted curves are listed, the hidden one included, ahead of the observed lines.
std::vector<QXYSeries*> TMDIPredict::ReadoutSeries() const {
  std::vector<QXYSeries*> series{day_line_, tracking_line_};
  series.insert(series.end(), lines_.begin(), lines_.end());
  return series;
}

}  // namespace hl
