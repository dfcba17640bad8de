/*
 * Draws one bar per station with a text mark at its end, and can save that picture and bring it
 * back. Live samples enter through DataUpdate and saved points through ApplyAppearance, and both
 * hand a list of bars to Show. Show rebuilds the chart items only when the stations or their
 * colours differ from the last list, and otherwise changes heights, brushes and marks in place.
 * The lists sets_, marks_ and bars_ run in parallel: index k is the same station in each, and also
 * its position on the station axis. Marks are placed last, because their positions depend on bars_
 * and on the axis ranges.
 */
#include "displays/ui/TMDISurgeGraph.h"

#include <QBarSet>
#include <QBrush>
#include <QCategoryAxis>
#include <QChart>
#include <QGraphicsSimpleTextItem>
#include <QPen>
#include <QStackedBarSeries>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

#include "displays/ui/ChartAppearanceIO.h"
#include "displays/ui/Colors.h"

namespace hl {
namespace {

// The automatic range never spans less than this either side of zero, so that a calm sea's
// few centimetres still read as small.
constexpr double kMinimumReach = 0.5;

// A bar's fill: its station's colour, hatched while the value is stale.
QBrush BarBrush(const SurgeBar& bar) {
  return bar.stale ? QBrush(ToQColor(bar.colour), Qt::BDiagPattern) : QBrush(ToQColor(bar.colour));
}

}  // namespace

TMDISurgeGraph::TMDISurgeGraph(DisplayContext& context, QWidget* parent)
    : ChartFrame({DisplayKind::kSurgeGraph, 0}, context, new QChart(), false, parent) {
  view_->setToolTip("Displays graphical data.");
  chart_->setMargins(QMargins(10, 5, 5, 5));
  chart_->legend()->hide();
  series_ = new QStackedBarSeries();
  series_->setName("Station");
  series_->setBarWidth(0.6);
  chart_->addSeries(series_);

  value_axis_ = new QValueAxis();
  value_axis_->setTitleText("Surge, m");
  value_axis_->setLabelFormat("%.2f");
  value_axis_->setTickCount(5);
  chart_->addAxis(value_axis_, Qt::AlignLeft);
  station_axis_ = new QCategoryAxis();
  station_axis_->setTitleText("Station");
  // Each category ends at its bar's own index, so a label placed on the value stands right under
  // the bar.
  station_axis_->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  station_axis_->setGridLineVisible(false);
  chart_->addAxis(station_axis_, Qt::AlignBottom);
  // attachAxis works only once the series and the axis both belong to the chart, so the addSeries
  // and addAxis calls come first.
  series_->attachAxis(value_axis_);
  series_->attachAxis(station_axis_);
  SetAutomatic(value_axis_);
  SetAutomatic(station_axis_);
  chart_->setTitle("Surge");

  // The marks sit at pixel positions that the chart does not update itself, so a resized or moved
  // plot area means placing them again.
  connect(chart_, &QChart::plotAreaChanged, this, [this] { PlaceMarks(); });
  AddChartMenu(false);
}

TMDISurgeGraph::~TMDISurgeGraph() = default;

void TMDISurgeGraph::DataUpdate() {
  Show(SurgeBars(context_.store, DrawTime{context_.clock.NowLocal(), context_.clock.NowUtc(),
                                          context_.cycle.StaleThresholdMs()}));
}

void TMDISurgeGraph::StaleTick() {
  // Without a single value nothing on screen can go stale. The first bar that has one triggers a
  // full redraw, which covers all the others too.
  for (const SurgeBar& bar : bars_)
    if (bar.has_value) return DataUpdate();
}

void TMDISurgeGraph::Show(const std::vector<SurgeBar>& bars) {
  const size_t n = bars.size();
  // The comparison goes place by place, so the same stations in another order also count as a
  // change and rebuild the sets.
  bool same_stations = n == bars_.size();
  for (size_t k = 0; same_stations && k < n; ++k)
    same_stations = bars[k].station == bars_[k].station && bars[k].colour == bars_[k].colour;
  if (!same_stations) {
    // The stations fitted changed: a bar set per station, each with its height at its own place
    // and nothing elsewhere, so every bar has a colour of its own.
    series_->clear();
    // Clearing the series has deleted its bar sets, so the pointers kept here must go as well. The
    // marks belong to the chart, not the series, and are deleted one by one.
    sets_.clear();
    for (QGraphicsSimpleTextItem* mark : marks_) delete mark;
    marks_.clear();
    for (const QString& label : station_axis_->categoriesLabels()) station_axis_->remove(label);
    for (size_t k = 0; k < n; ++k) {
      auto* set = new QBarSet(QString::fromStdString(bars[k].label));
      set->setColor(ToQColor(bars[k].colour));
      // Every bar has a dark outline: station 5's white bar stands on a white chart.
      QPen outline(Qt::black);
      outline.setWidthF(1.5);
      set->setPen(outline);
      // With three stations the second set holds 0, h, 0. The stacked sets then add nothing to
      // each other's height, and replace(k, ...) below has an entry to change.
      for (size_t j = 0; j < n; ++j) set->append(0);
      series_->append(set);
      sets_.push_back(set);
      station_axis_->append(QString::fromStdString(bars[k].label), static_cast<double>(k));
      auto* mark = new QGraphicsSimpleTextItem(chart_);
      mark->setZValue(10);
      marks_.push_back(mark);
    }
    bars_.assign(n, SurgeBar{});
    for (size_t k = 0; k < n; ++k) bars_[k].station = -1;  // every height is set below
  }
  for (size_t k = 0; k < n; ++k) {
    // A bar without a value still holds its place, at height zero and with its mark hidden.
    const double height = bars[k].has_value ? bars[k].value : 0;
    if (bars_[k].station != bars[k].station || bars_[k].value != height ||
        bars_[k].has_value != bars[k].has_value)
      sets_[k]->replace(static_cast<int>(k), height);
    // A rebuilt set passes this test through its station of -1, so it gets its brush even when the
    // stale state looks unchanged.
    if (bars_[k].stale != bars[k].stale || bars_[k].station != bars[k].station)
      sets_[k]->setBrush(BarBrush(bars[k]));
    marks_[k]->setText(QString::fromStdString(bars[k].text));
    marks_[k]->setVisible(bars[k].has_value);
  }
  // The comparisons above need the old bars, while FitAutomatic and PlaceMarks below read the new
  // ones, so the list is replaced exactly here.
  bars_ = bars;
  const std::string title = SurgeTitle(bars);
  chart_->setTitle(QString::fromStdString(title));
  chart_->setTitleBrush(title == "Surge" ? QColor(Qt::black) : QColor(255, 0, 0));
  // The station range depends only on the number of bars, so it is fitted after a rebuild alone;
  // the value range follows every new set of heights.
  if (!same_stations && IsAutomatic(station_axis_)) FitAutomatic(station_axis_);
  if (IsAutomatic(value_axis_)) FitAutomatic(value_axis_);
  PlaceMarks();
}

void TMDISurgeGraph::PlaceMarks() {
  // Both lengths bound the loop, so a call that comes while the two lists differ in length stays
  // inside each.
  for (size_t k = 0; k < marks_.size() && k < bars_.size(); ++k) {
    if (!bars_[k].has_value) continue;
    const double v = bars_[k].value;
    const QPointF at = chart_->mapToPosition(QPointF(static_cast<double>(k), v), series_);
    const QRectF box = marks_[k]->boundingRect();
    // Above a bar that rises, below one that falls.
    const double y = v >= 0 ? at.y() - box.height() - 2 : at.y() + 2;
    // Scene y grows downwards. For a bar end at y 100 and a mark 12 high, a rising bar puts the
    // mark's top at 86 and a falling one at 102, a gap of 2 either way. Zero counts as rising.
    marks_[k]->setPos(at.x() - box.width() / 2, y);
    // When the range leaves a bar's end outside the plot, its mark is hidden instead of being
    // drawn over the axes or title.
    marks_[k]->setVisible(chart_->plotArea().contains(at));
  }
}

void TMDISurgeGraph::FitAutomatic(QValueAxis* axis) {
  if (axis == station_axis_) {
    // Three bars at 0, 1 and 2 give the range -0.5 to 2.5, half a place of room at each side.
    // Counting at least one bar keeps the range from collapsing when there are none.
    const double n = static_cast<double>(std::max<size_t>(bars_.size(), 1));
    axis->setRange(-0.5, n - 0.5);
    return;
  }
  // Starting both ends at zero keeps the zero line in view even when all values lie on one side of
  // it.
  double low = 0, high = 0;
  for (const SurgeBar& bar : bars_) {
    if (!bar.has_value) continue;
    low = std::min(low, bar.value);
    high = std::max(high, bar.value);
  }
  // The bars fill the height, with room for their marks, and never less than the minimum reach
  // either side of zero.
  const double pad = (high - low) * 0.1;
  // A single bar of 1.2 gives low 0, high 1.2 and pad 0.12, so the range is -0.5 to 1.32. With no
  // values it is -0.5 to 0.5.
  axis->setRange(std::min(low - pad, -kMinimumReach), std::max(high + pad, kMinimumReach));
}

std::vector<QString> TMDISurgeGraph::Marks() const {
  std::vector<QString> marks;
  for (size_t k = 0; k < marks_.size() && k < bars_.size(); ++k)
    if (bars_[k].has_value) marks.push_back(marks_[k]->text());
  return marks;
}

ChartAppearance TMDISurgeGraph::CaptureAppearance() const {
  ChartAppearance a;
  CaptureChartLook(*chart_, a);
  a.time_axis = CaptureAxisLook(*station_axis_, true);
  CaptureRange(station_axis_, a.time_axis);
  AxisAppearance value = CaptureAxisLook(*value_axis_, false);
  CaptureRange(value_axis_, value);
  a.value_axes = {value};
  SeriesAppearance s;
  s.kind = "bar";
  s.title = series_->name().toStdString();
  // The series as a whole is saved with station 1's colour; the real colours travel with the
  // points below.
  s.colour = FromQColorArgb(ToQColor(SurgeColour(1)));
  s.pen_width = 1;
  s.visible = series_->isVisible();
  s.in_legend = false;
  for (size_t k = 0; k < bars_.size(); ++k) {
    const SurgeBar& bar = bars_[k];
    // The label is what ApplyAppearance reads the station number back from. The stale state is not
    // among the saved values.
    s.points.push_back({static_cast<double>(k), bar.has_value ? bar.value : 0, bar.label, bar.text,
                        FromQColorArgb(ToQColor(bar.colour)), bar.has_value});
  }
  a.series = {s};
  return a;
}

void TMDISurgeGraph::ApplyAppearance(const ChartAppearance& a) {
  ApplyChartLook(*chart_, a);
  chart_->legend()->hide();
  ApplyAxisLook(*station_axis_, a.time_axis, true);
  if (!a.value_axes.empty()) ApplyAxisLook(*value_axis_, a.value_axes[0], false);
  // The bars last saved come back, and give way to the next sample.
  if (!a.series.empty() && a.series[0].kind == "bar") {
    const SeriesAppearance& s = a.series[0];
    series_->setName(QString::fromStdString(s.title));
    series_->setVisible(s.visible);
    std::vector<SurgeBar> bars;
    for (const PointAppearance& p : s.points) {
      SurgeBar bar;
      bool ok = false;
      bar.station = QString::fromStdString(p.label).toInt(&ok);
      // A point whose label is not a number from 1 to 5 is dropped, and later bars move up, since
      // Show places them by index and not by the saved x.
      if (!ok || bar.station < 1 || bar.station > 5) continue;
      bar.label = p.label;
      bar.colour = FromQColor(ToQColorArgb(p.colour));
      bar.has_value = p.has_value;
      bar.value = p.has_value ? p.y : 0;
      bar.text = p.mark;
      bars.push_back(std::move(bar));
    }
    Show(bars);
  }
  // The saved ranges go on after Show, which refits axes that are still automatic and would
  // otherwise overwrite them. The marks are then placed once more for the final ranges.
  ApplyRange(station_axis_, a.time_axis);
  if (!a.value_axes.empty()) ApplyRange(value_axis_, a.value_axes[0]);
  PlaceMarks();
}

}  // namespace hl
