#include "displays/ui/ChartWindow.h"

#include <QCategoryAxis>
#include <QChart>
#include <QFile>
#include <QGraphicsLayout>
#include <QGraphicsLineItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsTextItem>
#include <QLineSeries>
#include <QMenu>
#include <QResizeEvent>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

#include "core/Store.h"
#include "displays/AxisLabels.h"
#include "displays/ChartRules.h"
#include "displays/DataFileView.h"
#include "displays/DisplayRules.h"
#include "displays/ui/ChartAppearanceIO.h"
#include "displays/ui/Colors.h"
#include "displays/ui/ValueAxisLabels.h"

namespace hl {
namespace {

// The units of a channel caption ("Pier Tide;M"), upper case and trimmed; empty without any.
std::string UnitsOf(const std::string& caption) {
  const size_t semicolon = caption.find(';');
  if (semicolon == std::string::npos) return {};
  QString units = QString::fromStdString(caption.substr(semicolon + 1)).trimmed().toUpper();
  return units.toStdString();
}

constexpr int kPointerReach = 4;     // pixels within which the pointer is over a point
constexpr int kTimeLabelPitch = 90;  // pixels a time label needs, "dd/MM HH:mm" and its gap

}  // namespace

ChartWindow::ChartWindow(DisplayType type, DisplayContext& context, QWidget* parent)
    : ChartFrame(type, context, new QChart(), false, parent) {
  chart_->legend()->setAlignment(Qt::AlignTop);
  QFont legend_font = chart_->legend()->font();
  legend_font.setPixelSize(11);
  chart_->legend()->setFont(legend_font);
  // The read-out follows the pointer without a button held.
  view_->setMouseTracking(true);

  time_axis_ = new QCategoryAxis();
  time_axis_->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  time_axis_->setTitleText("DATE / TIME (UTC)");
  QFont axis_font = time_axis_->labelsFont();
  axis_font.setPointSize(8);
  time_axis_->setLabelsFont(axis_font);
  time_axis_->setTitleFont(axis_font);
  chart_->addAxis(time_axis_, Qt::AlignBottom);

  // Each change of a line lays the whole line out again, so a series that changed is copied to
  // its line in one go once the update is done.
  observed_.on_remove_oldest = [this](int s) { changed_[static_cast<size_t>(s)] = true; };
  observed_.on_append = [this](int s, const ChartPoint&) {
    changed_[static_cast<size_t>(s)] = true;
  };
  connect(chart_, &QChart::plotAreaChanged, this, [this] { DrawReferenceLevels(); });
}

ChartWindow::~ChartWindow() = default;

void ChartWindow::AddFileAndChartMenus() {
  file_menu_ = menu_->addMenu("File");
  QAction* open = file_menu_->addAction("Open Data File");
  open->setToolTip("Open|Opens an existing file");
  connect(open, &QAction::triggered, this, [this] {
    const QString file = ChooseDataFile();
    if (!file.isEmpty()) OpenDataFile(file);
  });
  AddChartMenu(false);
}

void ChartWindow::BuildSensorMenus(const SensorMenuModel& model) {
  captions_ = model.captions;
  AddSensorLists(*menu_, model, true);
  for (int n = 1; n <= kSensorEntries; ++n)
    entries_[static_cast<size_t>(n - 1)] =
        menu_->findChild<QAction*>(QString::fromStdString(SensorMenuModel::EntryAction(n)));
}

void ChartWindow::TakeCaptions(const SensorMenuModel& model) {
  captions_ = model.captions;
  SelectionUpdate();
}

void ChartWindow::PerformAction(int n) {
  if (n < 1 || n > kSensorEntries) return;
  const bool on = ToggleChannel(Record(), n);
  if (QAction* entry = entries_[static_cast<size_t>(n - 1)]) entry->setChecked(on);
  SelectionUpdate();
}

void ChartWindow::DataUpdate() {
  if (observed_.DataUpdateFlag() != 1) return;
  changed_.assign(static_cast<size_t>(observed_.Count()), false);
  observed_.DataUpdate(context_.store);
  for (int s = 0; s < observed_.Count(); ++s)
    if (changed_[static_cast<size_t>(s)]) MirrorLine(s);
  FitObservedAxes();
  if (IsAutomatic(time_axis_)) FitTimeToPoints(true);
}

void ChartWindow::MirrorLine(int s) {
  QList<QPointF> points;
  points.reserve(static_cast<qsizetype>(observed_.Points(s).size()));
  for (const ChartPoint& p : observed_.Points(s)) points.append(QPointF(p.x, p.y));
  lines_[static_cast<size_t>(s)]->replace(points);
  if (qc_markers_ && s < observed_.Count())
    qc_markers_->Update(s, context_.quality, observed_.Channels()[static_cast<size_t>(s)] - 1,
                        observed_.Points(s));
}

void ChartWindow::FillObserved() {
  changed_.assign(static_cast<size_t>(observed_.Count()), false);
  observed_.ClearPoints();  // a second fill (a restored window fills on each channel) adds nothing
  observed_.InitialUpdate(context_.store);
  for (int s = 0; s < observed_.Count(); ++s) MirrorLine(s);
}

void ChartWindow::RemoveObservedLines() {
  if (qc_markers_) qc_markers_->Clear();
  for (QLineSeries* line : lines_) {
    chart_->removeSeries(line);
    delete line;
  }
  for (QValueAxis* axis : axes_) {
    // The chart drops an axis's drawing only later, when control returns to the event loop;
    // hidden now, it cannot show on top of the axis that takes its place.
    axis->setVisible(false);
    chart_->removeAxis(axis);
    delete axis;
  }
  lines_.clear();
  axes_.clear();
}

QLineSeries* ChartWindow::AddObservedLine(const QString& title, const QColor& colour,
                                          const QColor& axis_colour, QValueAxis* shared_axis) {
  auto* line = new QLineSeries();
  line->setName(title);
  QPen pen(colour);
  pen.setWidth(2);
  line->setPen(pen);
  chart_->addSeries(line);
  QFont font;
  font.setPointSize(8);
  auto* axis = new QValueAxis();
  axis->setLabelFormat("%.2f");
  axis->setGridLineVisible(false);
  axis->setLabelsFont(font);
  axis->setTitleFont(font);
  axis->setTitleText(title);
  axis->setLinePenColor(axis_colour);
  axis->setLabelsColor(axis_colour);
  axis->setTitleBrush(axis_colour);
  KeepLabelsDistinct(axis);
  chart_->addAxis(axis, Qt::AlignLeft);
  line->attachAxis(time_axis_);
  if (shared_axis) {
    // Values of one unit on one scale: a level drawn on an axis of its own beside another level
    // reads as a difference that is not there.
    line->attachAxis(shared_axis);
    axis->setVisible(false);
  } else {
    line->attachAxis(axis);
  }
  if (!qc_markers_) qc_markers_ = std::make_unique<QcMarkers>(chart_);
  qc_markers_->AddLine(time_axis_, shared_axis ? shared_axis : axis);
  lines_.push_back(line);
  axes_.push_back(axis);
  return line;
}

void ChartWindow::RebuildObserved(const QColor& axis_colour, int first_colour) {
  if (kept_appearance_) kept_appearance_ = CaptureAppearance();
  RemoveObservedLines();
  observed_.SelectionUpdate(Record(), context_.store.ChannelCount());
  // Lines of one unit are read against one scale: the first line of a unit gives its axis to the
  // others, whose titles it then carries. A surge is a difference of levels, centimetres beside
  // levels of metres: drawn on the levels' scale it would lie flat, so surges share only among
  // themselves.
  struct Shared {
    std::string key;
    QValueAxis* axis;
    QString names;
    std::string units;
  };
  std::vector<Shared> shared;
  for (int s = 0; s < observed_.Count(); ++s) {
    const int n = observed_.Channels()[static_cast<size_t>(s)];
    const std::string& caption = captions_[static_cast<size_t>(n - 1)];
    const std::string units = UnitsOf(caption);
    QValueAxis* axis = units.empty() ? nullptr : AxisForUnits(units);
    const bool surge = context_.store.Channel(n - 1).slot == kSlotSurge;
    const std::string key = units + (surge ? "\n surge" : "");
    const auto same =
        std::find_if(shared.begin(), shared.end(), [&](const Shared& g) { return g.key == key; });
    if (!axis && !units.empty() && same != shared.end()) axis = same->axis;
    const QString title = QString::fromStdString(caption);
    AddObservedLine(title, ToQColor(SeriesColor(first_colour + s)), axis_colour, axis);
    if (axis == nullptr && !units.empty()) {
      shared.push_back(
          {key, axes_.back(), title.left(title.indexOf(';')), caption.substr(caption.find(';'))});
    } else if (same != shared.end() && axis == same->axis) {
      same->names += ", " + title.left(title.indexOf(';'));
      same->axis->setTitleText(same->names + QString::fromStdString(same->units));
    }
  }
  OrderObservedAxes();
  if (observed_.Count() > 0 && file_menu_) file_menu_->menuAction()->setVisible(false);
  ReapplyObservedAppearance();
  DrawReferenceLevels();
}

QValueAxis* ChartWindow::ReferenceAxis() const {
  for (int s = 0; s < observed_.Count(); ++s) {
    const int n = observed_.Channels()[static_cast<size_t>(s)];
    if (UnitsOf(captions_[static_cast<size_t>(n - 1)]) == "M" &&
        context_.store.Channel(n - 1).slot != kSlotSurge)
      return DrawnAxis(s);
  }
  return nullptr;
}

void ChartWindow::DrawReferenceLevels() {
  for (QGraphicsLineItem* line : reference_lines_) delete line;
  for (QGraphicsSimpleTextItem* label : reference_labels_) delete label;
  reference_lines_.clear();
  reference_labels_.clear();
  QValueAxis* axis =
      context_.reference_levels && !context_.reference_levels->empty() ? ReferenceAxis() : nullptr;
  if (axis != reference_axis_) {
    disconnect(reference_range_);
    reference_axis_ = axis;
    if (axis)
      reference_range_ =
          connect(axis, &QValueAxis::rangeChanged, this, [this] { DrawReferenceLevels(); });
  }
  if (!axis || !(axis->max() > axis->min())) return;
  const QRectF plot = chart_->plotArea();
  QPen pen(QColor(90, 90, 90));
  pen.setStyle(Qt::DashLine);
  pen.setWidthF(1.0);
  QFont font = chart_->legend()->font();
  font.setPixelSize(10);
  for (const ReferenceLevel& level : *context_.reference_levels) {
    if (level.metres < axis->min() || level.metres > axis->max()) continue;
    const double y =
        plot.bottom() - (level.metres - axis->min()) / (axis->max() - axis->min()) * plot.height();
    auto* line = new QGraphicsLineItem(plot.left(), y, plot.right(), y, chart_);
    line->setPen(pen);
    line->setZValue(4);
    reference_lines_.push_back(line);
    auto* label = new QGraphicsSimpleTextItem(
        QString("%1 %2").arg(QString::fromStdString(level.name)).arg(level.metres, 0, 'f', 2),
        chart_);
    label->setFont(font);
    label->setBrush(pen.color());
    // Right-aligned above its line; beside the one before when they would overlap.
    QRectF box = label->boundingRect();
    box.moveTo(plot.right() - box.width() - 2, y - box.height());
    for (const QGraphicsSimpleTextItem* other : reference_labels_) {
      const QRectF taken = other->mapRectToParent(other->boundingRect());
      if (taken.intersects(box)) box.moveRight(taken.left() - 8);
    }
    label->setPos(box.topLeft());
    label->setZValue(4);
    reference_labels_.push_back(label);
  }
}

QValueAxis* ChartWindow::DrawnAxis(int s) const {
  for (QAbstractAxis* axis : lines_[static_cast<size_t>(s)]->attachedAxes())
    if (auto* value = qobject_cast<QValueAxis*>(axis); value && axis != time_axis_) return value;
  return nullptr;
}

void ChartWindow::OrderObservedAxes() {
  if (!AxesInLegendOrder()) return;
  // The chart stacks left axes outwards in the order they were added: added again last line
  // first, the first line's axis ends outermost, where the legend starts.
  for (auto it = axes_.rbegin(); it != axes_.rend(); ++it) {
    QValueAxis* axis = *it;
    if (!axis->isVisible()) continue;
    std::vector<QAbstractSeries*> drawn;
    for (QAbstractSeries* series : chart_->series())
      if (series->attachedAxes().contains(axis)) drawn.push_back(series);
    chart_->removeAxis(axis);
    chart_->addAxis(axis, Qt::AlignLeft);
    for (QAbstractSeries* series : drawn) series->attachAxis(axis);
  }
}

void ChartWindow::FitAutomatic(QValueAxis* axis) {
  if (axis == time_axis_)
    FitTimeToPoints();
  else
    FitValueAxis(axis);
}

void ChartWindow::ShowFixedRange(QAbstractAxis* axis, double min, double max) {
  if (axis == time_axis_)
    SetTimeRange(min, max);
  else
    ChartFrame::ShowFixedRange(axis, min, max);
}

namespace {

// An automatic value axis spans its points on round numbers, so that it keeps its range, and its
// labels, while new points stay within it. Spread over the axis's ticks, the round numbers are
// ones its labels print exactly, so no two labels read alike.
void SetPaddedRange(QValueAxis* axis, double low, double high) {
  const AxisSpan span = axis->tickType() == QValueAxis::TicksFixed
                            ? NiceTickRange(low, high, axis->tickCount(),
                                            LabelDecimals(OwnLabelFormat(*axis).toStdString()))
                            : NiceRange(low, high);
  if (span.min != axis->min() || span.max != axis->max()) axis->setRange(span.min, span.max);
}

}  // namespace

void ChartWindow::FitObservedAxes() {
  // Each automatic axis that carries an observed line spans every line drawn against it.
  std::vector<QValueAxis*> fitted;
  for (QLineSeries* line : lines_)
    for (QAbstractAxis* attached : line->attachedAxes()) {
      auto* axis = qobject_cast<QValueAxis*>(attached);
      if (!axis || attached == time_axis_ || !IsAutomatic(axis) ||
          std::find(fitted.begin(), fitted.end(), axis) != fitted.end())
        continue;
      fitted.push_back(axis);
      FitValueAxis(axis);
    }
}

void ChartWindow::FitValueAxis(QValueAxis* axis) {
  bool any = false;
  double low = 0, high = 0;
  for (QAbstractSeries* series : chart_->series()) {
    auto* xy = qobject_cast<QXYSeries*>(series);
    if (!xy || !xy->attachedAxes().contains(axis)) continue;
    for (const QPointF& p : xy->points()) {
      if (!any || p.y() < low) low = p.y();
      if (!any || p.y() > high) high = p.y();
      any = true;
    }
  }
  if (any) SetPaddedRange(axis, low, high);
}

void ChartWindow::FitTimeToPoints(bool whole_steps) {
  double first = 0, last = 0;
  bool any = false;
  for (QAbstractSeries* series : chart_->series()) {
    auto* xy = qobject_cast<QXYSeries*>(series);
    if (!xy) continue;
    for (const QPointF& p : xy->points()) {
      if (!any || p.x() < first) first = p.x();
      if (!any || p.x() > last) last = p.x();
      any = true;
    }
  }
  if (!any) {
    // Nothing to fit yet: a chart that has never had a range shows the minute up to now, so
    // that it is laid out as it will be once the points come.
    if (time_last_ > time_first_) return;
    last = context_.clock.NowLocal();
    first = last - 60 / 86400.0;
  }
  if (last - first < 60 / 86400.0) {
    first -= 30 / 86400.0;
    last += 30 / 86400.0;
  }
  if (whole_steps) {
    // Live samples move the axis on by label steps: it stays put, labels and all, while the
    // points arrive within the step.
    const std::vector<TDateTime> at = TimeLabels(first, last, TimeLabelRoom());
    if (at.size() >= 2) {
      const double step = at[1] - at[0];
      const double from = std::floor(first / step) * step;
      // Half a step past the last label, so that the label is not cut at the chart's edge.
      const double to = std::ceil(last / step) * step + step / 2;
      // Kept when the points still lie within the range the last steps gave.
      if (time_axis_->min() <= first && last <= time_axis_->max() &&
          time_axis_->min() >= from - step / 2 && time_axis_->max() <= to + step / 2)
        return;
      first = from;
      last = to;
    }
  }
  SetTimeRange(first, last);
}

void ChartWindow::SetTimeRange(double first, double last) {
  if (time_axis_->min() == first && time_axis_->max() == last) return;
  time_first_ = first;
  time_last_ = last;
  RelabelTime();
}

int ChartWindow::TimeLabelRoom() const {
  // The plot spans the view less the value axes on the left and the margins.
  const int axes = static_cast<int>(chart_->axes(Qt::Vertical).size());
  const int plot = view_->width() - 70 * std::max(axes, 1) - 40;
  return std::max(2, plot / kTimeLabelPitch);
}

void ChartWindow::RelabelTime() {
  if (!(time_last_ > time_first_)) return;
  labels_room_ = TimeLabelRoom();
  std::vector<TimeLabel> labels = TimeAxisLabels(time_first_, time_last_, labels_room_);
  // A window sliding on by a sample mostly keeps its labels, and laying labels out is what costs.
  const bool relabel = labels != time_labels_;
  // The labels go in before the range changes: the axis lays itself out on the range change, and
  // a layout made while it had no labels is not always redone.
  if (relabel) {
    for (const QString& label : time_axis_->categoriesLabels()) time_axis_->remove(label);
    for (const TimeLabel& label : labels)
      time_axis_->append(QString::fromStdString(label.text), label.at);
    time_labels_ = std::move(labels);
  }
  time_axis_->setStartValue(time_first_);
  time_axis_->setRange(time_first_, time_last_);
  if (relabel)
    if (QGraphicsLayout* layout = chart_->layout()) layout->invalidate();
}

void ChartWindow::resizeEvent(QResizeEvent* event) {
  ChartFrame::resizeEvent(event);
  if (TimeLabelRoom() != labels_room_) RelabelTime();
}

std::vector<QXYSeries*> ChartWindow::ReadoutSeries() const {
  return {lines_.begin(), lines_.end()};
}

void ChartWindow::PointerMoved(const QPoint& at) {
  const QPointF scene = view_->mapToScene(at);
  const QPointF in_chart = chart_->mapFromScene(scene);
  for (QXYSeries* series : ReadoutSeries()) {
    if (!series->isVisible() || series->count() == 0) continue;
    const QPointF value = chart_->mapToValue(in_chart, series);
    const QList<QPointF> points = series->points();
    int best = -1;
    double distance = 0;
    for (int i = 0; i < points.size(); ++i) {
      const double d = std::fabs(points[i].x() - value.x());
      if (best < 0 || d < distance) {
        best = i;
        distance = d;
      }
    }
    const QPointF on = chart_->mapToPosition(points[best], series);
    const bool over = std::fabs(on.x() - in_chart.x()) <= kPointerReach &&
                      std::fabs(on.y() - in_chart.y()) <= kPointerReach;
    if (over && on_series_point_ == 0) {
      const QString text =
          QString::fromStdString(hl::ReadoutText({points[best].x(), points[best].y()}));
      if (!readout_box_) {
        readout_box_ = new QGraphicsRectItem(chart_);
        readout_box_->setBrush(Qt::white);
        readout_box_->setPen(QPen(Qt::black));
        readout_box_->setZValue(100);
        readout_text_ = new QGraphicsSimpleTextItem(readout_box_);
        readout_text_->setBrush(Qt::black);
      }
      readout_text_->setText(text);
      const QRectF text_rect = readout_text_->boundingRect();
      const int left =
          ReadoutLeft(static_cast<int>(in_chart.x()), static_cast<int>(chart_->size().width()));
      readout_box_->setRect(0, 0, text_rect.width() + 6, text_rect.height() + 4);
      readout_box_->setPos(left, in_chart.y());
      readout_text_->setPos(3, 2);
      readout_box_->show();
      on_series_point_ = 1;
      return;
    }
    if (!over && on_series_point_ == 1) HideReadout();
  }
}

void ChartWindow::HideReadout() {
  on_series_point_ = 0;
  if (readout_box_) readout_box_->hide();
}

QString ChartWindow::ReadoutText() const {
  return on_series_point_ == 1 && readout_text_ ? readout_text_->text() : QString();
}

QAbstractAxis* ChartWindow::AxisAt(const QPoint& at) const {
  const QPointF p = chart_->mapFromScene(view_->mapToScene(at));
  const QRectF plot = chart_->plotArea();
  if (p.y() > plot.bottom() && p.y() < chart_->size().height() && p.x() >= plot.left() &&
      p.x() <= plot.right())
    return time_axis_;
  if (p.x() >= plot.left() || p.y() < plot.top() || p.y() > plot.bottom()) return nullptr;
  // The value axes stand side by side left of the plot, each with its title on its outer side:
  // the click belongs to the axis whose title is the nearest one at or left of it.
  QAbstractAxis* best = nullptr;
  double best_left = 0;
  for (QGraphicsItem* item : chart_->scene()->items()) {
    auto* text = dynamic_cast<QGraphicsTextItem*>(item);
    if (!text || !text->isVisible()) continue;
    const QRectF r = chart_->mapFromScene(text->sceneBoundingRect()).boundingRect();
    if (r.right() > plot.left() + 1 || r.bottom() < plot.top() || r.top() > plot.bottom()) continue;
    if (r.left() > p.x() || (best && r.left() <= best_left)) continue;
    const QString shown = text->toPlainText();
    for (QAbstractAxis* axis : chart_->axes(Qt::Vertical)) {
      const QString title = axis->titleText();
      const bool elided = shown.endsWith("...") && title.startsWith(shown.chopped(3));
      if (!axis->isVisible() || !axis->isTitleVisible() || title.isEmpty() ||
          (shown != title && !elided))
        continue;
      best = axis;
      best_left = r.left();
      break;
    }
  }
  return best;
}

std::vector<QValueAxis*> ChartWindow::AppearanceAxes() const {
  std::vector<QValueAxis*> axes;
  for (QAbstractAxis* axis : chart_->axes(Qt::Vertical)) {
    auto* value = qobject_cast<QValueAxis*>(axis);
    if (value && std::find(axes_.begin(), axes_.end(), value) == axes_.end()) axes.push_back(value);
  }
  axes.insert(axes.end(), axes_.begin(), axes_.end());
  return axes;
}

std::vector<QXYSeries*> ChartWindow::AppearanceSeries() const {
  std::vector<QXYSeries*> series;
  for (QAbstractSeries* s : chart_->series()) {
    auto* xy = qobject_cast<QXYSeries*>(s);
    if (xy && std::find(lines_.begin(), lines_.end(), xy) == lines_.end()) series.push_back(xy);
  }
  series.insert(series.end(), lines_.begin(), lines_.end());
  return series;
}

ChartAppearance ChartWindow::CaptureAppearance() const {
  ChartAppearance a;
  CaptureChartLook(*chart_, a);
  a.time_axis = CaptureAxisLook(*time_axis_, true);
  CaptureRange(time_axis_, a.time_axis);
  for (QValueAxis* axis : AppearanceAxes()) {
    AxisAppearance look = CaptureAxisLook(*axis, false);
    CaptureRange(axis, look);
    look.label_format = OwnLabelFormat(*axis).toStdString();
    a.value_axes.push_back(look);
  }
  for (QXYSeries* series : AppearanceSeries()) a.series.push_back(CaptureSeries(*series));
  return a;
}

void ChartWindow::ApplyAppearance(const ChartAppearance& a) {
  ApplyChartLook(*chart_, a);
  ApplyAxisLook(*time_axis_, a.time_axis, true);
  ApplyRange(time_axis_, a.time_axis);
  const std::vector<QValueAxis*> axes = AppearanceAxes();
  for (size_t i = 0; i < axes.size() && i < a.value_axes.size(); ++i) {
    ApplyAxisLook(*axes[i], a.value_axes[i], false);
    ApplyRange(axes[i], a.value_axes[i]);
  }
  const std::vector<QXYSeries*> series = AppearanceSeries();
  for (size_t i = 0; i < series.size() && i < a.series.size(); ++i)
    if (a.series[i].kind == "line") ApplySeries(*chart_, *series[i], a.series[i]);
}

void ChartWindow::ReapplyObservedAppearance() {
  if (!kept_appearance_) return;
  const ChartAppearance& kept = *kept_appearance_;
  const size_t own_series = AppearanceSeries().size() - lines_.size();
  const size_t own_axes = AppearanceAxes().size() - axes_.size();
  std::vector<bool> used(kept.series.size(), false);
  for (size_t s = 0; s < lines_.size(); ++s) {
    const std::string title = lines_[s]->name().toStdString();
    for (size_t k = own_series; k < kept.series.size(); ++k) {
      if (used[k] || kept.series[k].title != title || kept.series[k].kind != "line") continue;
      used[k] = true;
      ApplySeries(*chart_, *lines_[s], kept.series[k]);
      const size_t axis = own_axes + (k - own_series);
      if (axis < kept.value_axes.size()) {
        const AxisAppearance& look = kept.value_axes[axis];
        ApplyAxisLook(*axes_[s], look, false);
        ApplyRange(axes_[s], look);
      }
      break;
    }
  }
}

void ChartWindow::AppearanceChosen() {
  kept_appearance_ = CaptureAppearance();
}

void ChartWindow::OpenDataFile(const QString& path) {
  // Without channels the observed series add nothing, and no later fill or redraw reaches for
  // the lines that now belong to the file.
  observed_.SelectionUpdate(ActionFlags{}, 0);
  HideReadout();
  RemoveObservedLines();
  context_.status.SetPanel(StatusSink::kLine, path.toStdString());

  DataFileView file;
  file.Open(QFile::encodeName(path).toStdString(), context_.store.ViewPoints(),
            Decode(context_.clock.NowLocal()).year);
  const FileViewDesign design = FileDesign();
  for (int s = 0; s < file.Count(); ++s) {
    QLineSeries* line =
        AddObservedLine(QString::fromStdString(file.Titles()[static_cast<size_t>(s)]),
                        ToQColor(SeriesColor(design.first_colour + s)), Qt::black);
    QList<QPointF> points;
    points.reserve(static_cast<qsizetype>(file.Points(s).size()));
    for (const ChartPoint& p : file.Points(s)) points.append(QPointF(p.x, p.y));
    line->replace(points);
    QValueAxis* axis = axes_.back();
    if (design.fixed)
      SetFixed(axis, design.min, design.max);
    else
      FitValueAxis(axis);
  }
  OrderObservedAxes();
  if (IsAutomatic(time_axis_)) FitTimeToPoints();
  if (file.Failed()) context_.status.SetPanel(StatusSink::kActivity, "Invalid Data Format");

  for (QAction* item : menu_->actions())
    if (item->menu() && (!file_menu_ || item != file_menu_->menuAction()) &&
        item->text() != "Chart")
      item->setVisible(false);
}

}  // namespace hl
