#include "displays/ui/ChartWindow.h"

#include <QApplication>
#include <QCategoryAxis>
#include <QChart>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QGraphicsLayout>
#include <QGraphicsRectItem>
#include <QGraphicsSimpleTextItem>
#include <QLineSeries>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

#include "core/Store.h"
#include "displays/ChartRules.h"
#include "displays/DataFileView.h"
#include "displays/DisplayRules.h"
#include "displays/ui/Colors.h"

namespace hl {
namespace {

constexpr int kPointerReach = 4;     // pixels within which the pointer is over a point
constexpr int kTimeLabelPitch = 90;  // pixels a time label needs, "dd/MM HH:mm" and its gap

// Forwards pointer movement and the context menu to the window.
class ChartView final : public QChartView {
 public:
  ChartView(QChart* chart, ChartWindow* window) : QChartView(chart), window_(window) {
    setMouseTracking(true);
    setRenderHint(QPainter::Antialiasing);
  }

 protected:
  void mouseMoveEvent(QMouseEvent* event) override {
    QChartView::mouseMoveEvent(event);
    window_->PointerMoved(event->position().toPoint());
  }
  void contextMenuEvent(QContextMenuEvent* event) override {
    window_->ContextMenu()->exec(event->globalPos());
  }

 private:
  ChartWindow* window_;
};

}  // namespace

ChartWindow::ChartWindow(DisplayType type, DisplayContext& context, QWidget* parent)
    : DisplayWindow(type, context, parent) {
  chart_ = new QChart();
  chart_->setBackgroundBrush(Qt::white);
  chart_->setDropShadowEnabled(false);
  chart_->legend()->setAlignment(Qt::AlignTop);
  QFont legend_font = chart_->legend()->font();
  legend_font.setPixelSize(11);
  chart_->legend()->setFont(legend_font);
  view_ = new ChartView(chart_, this);
  view_->setObjectName("Chart1");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);

  time_axis_ = new QCategoryAxis();
  time_axis_->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  time_axis_->setTitleText("DATE / TIME");
  QFont axis_font = time_axis_->labelsFont();
  axis_font.setPointSize(8);
  time_axis_->setLabelsFont(axis_font);
  time_axis_->setTitleFont(axis_font);
  chart_->addAxis(time_axis_, Qt::AlignBottom);

  observed_.on_remove_oldest = [this](int s) {
    if (mirror_points_) lines_[static_cast<size_t>(s)]->remove(0);
  };
  observed_.on_append = [this](int s, const ChartPoint& p) {
    if (mirror_points_) lines_[static_cast<size_t>(s)]->append(p.x, p.y);
  };
  menu_ = new QMenu(this);
}

ChartWindow::~ChartWindow() = default;

void ChartWindow::AddChartMenu() {
  file_menu_ = menu_->addMenu("File");
  QAction* open = file_menu_->addAction("Open Data File");
  open->setToolTip("Open|Opens an existing file");
  connect(open, &QAction::triggered, this, [this] {
    QFileDialog dialog(this, "Open", QString::fromStdString(context_.root + "/Data"),
                       "Data Files (*.txt)");
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix("txt");
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
      OpenDataFile(dialog.selectedFiles().first());
  });
  QMenu* chart = menu_->addMenu("Chart");
  QAction* copy = chart->addAction("&Copy");
  copy->setToolTip("Copy to Clipboard");
  connect(copy, &QAction::triggered, this, [this] { CopyChart(); });
  QAction* edit = chart->addAction("&Edit...");
  edit->setToolTip("Edit Chart");
  edit->setEnabled(false);  // no interactive chart editor yet
  QAction* save = chart->addAction("&Save...");
  save->setToolTip("Save Chart");
  connect(save, &QAction::triggered, this, [this] {
    const QString file =
        QFileDialog::getSaveFileName(this, "Save Chart", QString(), "PNG Pictures (*.png)");
    if (!file.isEmpty()) SaveChart(file);
  });
}

void ChartWindow::BuildSensorMenus(const SensorMenuModel& model) {
  captions_ = model.captions;
  AddSensorLists(*menu_, model, true);
  for (int n = 1; n <= kSensorEntries; ++n)
    entries_[static_cast<size_t>(n - 1)] =
        menu_->findChild<QAction*>(QString::fromStdString(SensorMenuModel::EntryAction(n)));
}

void ChartWindow::PerformAction(int n) {
  if (n < 1 || n > kSensorEntries) return;
  const bool on = ToggleChannel(Record(), n);
  if (QAction* entry = entries_[static_cast<size_t>(n - 1)]) entry->setChecked(on);
  SelectionUpdate();
}

void ChartWindow::DataUpdate() {
  if (observed_.DataUpdateFlag() != 1) return;
  observed_.DataUpdate(context_.store);
  FitObservedAxes();
  if (time_auto_) FitTimeToPoints();
}

void ChartWindow::FillObserved() {
  // Each change of a line lays the whole line out again, so a history of many points goes in
  // at once rather than point by point.
  mirror_points_ = false;
  observed_.InitialUpdate(context_.store);
  mirror_points_ = true;
  for (int s = 0; s < observed_.Count(); ++s) {
    QList<QPointF> points;
    points.reserve(static_cast<qsizetype>(observed_.Points(s).size()));
    for (const ChartPoint& p : observed_.Points(s)) points.append(QPointF(p.x, p.y));
    lines_[static_cast<size_t>(s)]->replace(points);
  }
}

void ChartWindow::RebuildObserved(const QColor& axis_colour, int first_colour) {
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
  observed_.SelectionUpdate(Record(), context_.store.ChannelCount());
  QFont font;
  font.setPointSize(8);
  for (int s = 0; s < observed_.Count(); ++s) {
    const int n = observed_.Channels()[static_cast<size_t>(s)];
    auto* line = new QLineSeries();
    line->setName(QString::fromStdString(captions_[static_cast<size_t>(n - 1)]));
    QPen pen(ToQColor(SeriesColor(first_colour + s)));
    pen.setWidth(2);
    line->setPen(pen);
    chart_->addSeries(line);
    auto* axis = new QValueAxis();
    axis->setLabelFormat("%.2f");
    axis->setGridLineVisible(false);
    axis->setLabelsFont(font);
    axis->setTitleFont(font);
    axis->setTitleText(line->name());
    axis->setLinePenColor(axis_colour);
    axis->setLabelsColor(axis_colour);
    axis->setTitleBrush(axis_colour);
    chart_->addAxis(axis, Qt::AlignLeft);
    line->attachAxis(time_axis_);
    line->attachAxis(axis);
    lines_.push_back(line);
    axes_.push_back(axis);
  }
  if (observed_.Count() > 0 && file_menu_) file_menu_->menuAction()->setVisible(false);
}

namespace {
constexpr const char* kFixedProperty = "hlFixedRange";
}  // namespace

bool ChartWindow::IsAutomatic(const QAbstractAxis* axis) const {
  if (axis == time_axis_) return time_auto_;
  return !axis->property(kFixedProperty).toBool();
}

void ChartWindow::SetAutomatic(QAbstractAxis* axis) {
  if (axis == time_axis_) {
    time_auto_ = true;
    FitTimeToPoints();
    return;
  }
  axis->setProperty(kFixedProperty, false);
  if (auto* value = qobject_cast<QValueAxis*>(axis)) FitValueAxis(value);
}

void ChartWindow::SetFixed(QAbstractAxis* axis, double min, double max) {
  if (axis == time_axis_) {
    time_auto_ = false;
    SetTimeRange(min, max);
    return;
  }
  axis->setProperty(kFixedProperty, true);
  axis->setRange(min, max);
}

void ChartWindow::FitObservedAxes() {
  for (int s = 0; s < observed_.Count(); ++s) {
    QValueAxis* axis = axes_[static_cast<size_t>(s)];
    if (!IsAutomatic(axis)) continue;
    const auto& points = observed_.Points(s);
    if (points.empty()) continue;
    auto [lo, hi] =
        std::minmax_element(points.begin(), points.end(),
                            [](const ChartPoint& a, const ChartPoint& b) { return a.y < b.y; });
    double low = lo->y, high = hi->y;
    const double pad = std::max((high - low) * 0.05, 0.05);
    axis->setRange(low - pad, high + pad);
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
  if (!any) return;
  const double pad = std::max((high - low) * 0.05, 0.05);
  axis->setRange(low - pad, high + pad);
}

void ChartWindow::FitTimeToPoints() {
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
  if (!any) return;
  if (last - first < 60 / 86400.0) {
    first -= 30 / 86400.0;
    last += 30 / 86400.0;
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
  // The labels go in before the range changes: the axis lays itself out on the range change, and
  // a layout made while it had no labels is not always redone.
  for (const QString& label : time_axis_->categoriesLabels()) time_axis_->remove(label);
  time_axis_->setStartValue(time_first_);
  for (const TimeLabel& label : TimeAxisLabels(time_first_, time_last_, labels_room_))
    time_axis_->append(QString::fromStdString(label.text), label.at);
  time_axis_->setRange(time_first_, time_last_);
  if (QGraphicsLayout* layout = chart_->layout()) layout->invalidate();
}

void ChartWindow::resizeEvent(QResizeEvent* event) {
  DisplayWindow::resizeEvent(event);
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

void ChartWindow::CopyChart() {
  QApplication::clipboard()->setPixmap(view_->grab());
}

bool ChartWindow::SaveChart(const QString& file_name) {
  return view_->grab().save(file_name, "PNG");
}

void ChartWindow::OpenDataFile(const QString& path) {
  // Without channels the observed series add nothing, and no later fill or redraw reaches for
  // the lines that now belong to the file.
  observed_.SelectionUpdate(ActionFlags{}, 0);
  observed_.SetDataUpdateFlag(0);
  HideReadout();
  for (QLineSeries* line : lines_) {
    chart_->removeSeries(line);
    delete line;
  }
  for (QValueAxis* axis : axes_) {
    axis->setVisible(false);  // see RebuildObserved
    chart_->removeAxis(axis);
    delete axis;
  }
  lines_.clear();
  axes_.clear();
  context_.status.SetPanel(StatusSink::kLine, path.toStdString());

  DataFileView file;
  file.Open(QFile::encodeName(path).toStdString(), context_.store.ViewPoints(),
            Decode(context_.clock.NowLocal()).year);
  const FileViewDesign design = FileDesign();
  QFont font;
  font.setPointSize(8);
  for (int s = 0; s < file.Count(); ++s) {
    auto* line = new QLineSeries();
    line->setName(QString::fromStdString(file.Titles()[static_cast<size_t>(s)]));
    QPen pen(ToQColor(SeriesColor(design.first_colour + s)));
    pen.setWidth(2);
    line->setPen(pen);
    QList<QPointF> points;
    points.reserve(static_cast<qsizetype>(file.Points(s).size()));
    for (const ChartPoint& p : file.Points(s)) points.append(QPointF(p.x, p.y));
    line->replace(points);
    chart_->addSeries(line);
    auto* axis = new QValueAxis();
    axis->setLabelFormat("%.2f");
    axis->setGridLineVisible(false);
    axis->setLabelsFont(font);
    axis->setTitleFont(font);
    axis->setTitleText(line->name());
    axis->setLinePenColor(Qt::black);
    axis->setLabelsColor(Qt::black);
    axis->setTitleBrush(QColor(Qt::black));
    chart_->addAxis(axis, Qt::AlignLeft);
    line->attachAxis(time_axis_);
    line->attachAxis(axis);
    lines_.push_back(line);
    axes_.push_back(axis);
    if (design.fixed)
      SetFixed(axis, design.min, design.max);
    else
      FitValueAxis(axis);
  }
  if (time_auto_) FitTimeToPoints();
  if (file.Failed()) context_.status.SetPanel(StatusSink::kActivity, "Invalid Data Format");

  for (QAction* item : menu_->actions())
    if (item->menu() && (!file_menu_ || item != file_menu_->menuAction()) &&
        item->text() != "Chart")
      item->setVisible(false);
}

}  // namespace hl
