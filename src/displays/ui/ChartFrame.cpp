/*
 * Gives a chart window its mouse handling, axis ranges, menu, export, printing and appearance
 * files. A private view passes mouse events to the frame: a click beside the plot asks the shared
 * dialogs for a range, and a middle-button drag pans. Both record on the axis itself, as a
 * property, whether its range is fixed, and IsAutomatic reads that back. Copying, saving and
 * printing draw the same view, so they keep its proportions. Edited and loaded looks both pass
 * through ApplyAppearance and then AppearanceChosen.
 */
#include "displays/ui/ChartFrame.h"

#include <QApplication>
#include <QChart>
#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPdfWriter>
#include <QPointer>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QSvgGenerator>
#include <QVBoxLayout>
#include <QValueAxis>
#include <utility>

#include "displays/AxisLabels.h"
#include "displays/ui/ChartAppearanceIO.h"
#include "displays/ui/ChartAxisDialogs.h"
#include "displays/ui/TChartEditDlg.h"
#include "displays/ui/ValueAxisLabels.h"

namespace hl {
namespace {

// Forwards clicks, middle-button drags, pointer movement and the context menu to the window.
class FrameView final : public QChartView {
 public:
  FrameView(QChart* chart, ChartFrame* window) : QChartView(chart), window_(window) {
    setRenderHint(QPainter::Antialiasing);
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::MiddleButton && window_->Pannable()) {
      pan_from_ = event->position().toPoint();
      panning_ = true;
      return;
    }
    QChartView::mousePressEvent(event);
    if (event->button() != Qt::LeftButton) return;
    if (window_->LeftClickMenu())
      window_->ContextMenu()->popup(event->globalPosition().toPoint());
    else
      window_->AxisClicked(event->position().toPoint());
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::MiddleButton) panning_ = false;
    QChartView::mouseReleaseEvent(event);
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    QChartView::mouseMoveEvent(event);
    const QPoint at = event->position().toPoint();
    // The button state is tested as well, so a release this view never saw cannot leave the chart
    // following the pointer.
    if (panning_ && (event->buttons() & Qt::MiddleButton)) {
      window_->Pan(at.x() - pan_from_.x(), at.y() - pan_from_.y());
      // Each step is measured from the last position, since Pan moves ranges that earlier steps
      // have already shifted.
      pan_from_ = at;
    }
    window_->PointerMoved(at);
  }
  void contextMenuEvent(QContextMenuEvent* event) override {
    window_->ContextMenu()->exec(event->globalPos());
  }

 private:
  ChartFrame* window_;
  QPoint pan_from_;
  bool panning_ = false;
};

}  // namespace

ChartFrame::ChartFrame(DisplayType type, DisplayContext& context, QChart* chart,
                       bool left_click_menu, QWidget* parent)
    : DisplayWindow(type, context, parent), chart_(chart), left_click_menu_(left_click_menu) {
  chart_->setBackgroundBrush(Qt::white);
  chart_->setDropShadowEnabled(false);
  // The view takes ownership of the chart, and adding the view to the layout makes this window its
  // parent.
  view_ = new FrameView(chart_, this);
  view_->setObjectName("Chart1");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);
  menu_ = new QMenu(this);
}

ChartFrame::~ChartFrame() = default;

void ChartFrame::AddChartMenu(bool print) {
  QMenu* chart = menu_->addMenu("Chart");
  QAction* copy = chart->addAction("&Copy");
  copy->setToolTip("Copy to Clipboard");
  connect(copy, &QAction::triggered, this, [this] { CopyChart(); });
  QAction* edit = chart->addAction("&Edit...");
  edit->setToolTip("Edit Chart");
  connect(edit, &QAction::triggered, this, [this] { EditChart(); });
  if (print) {
    QAction* preview = chart->addAction("&Print...");
    preview->setToolTip("Print preview Chart");
    connect(preview, &QAction::triggered, this, [this] { PrintPreview(); });
  }
  QAction* save = chart->addAction("&Save...");
  save->setToolTip("Save Chart");
  connect(save, &QAction::triggered, this, [this] {
    QString filter;
    QString file = QFileDialog::getSaveFileName(
        this, "Save Chart", QString::fromStdString(context_.root),
        "PNG Picture (*.png);;SVG Drawing (*.svg);;PDF Document (*.pdf)", &filter);
    if (file.isEmpty()) return;
    const QString suffix = QFileInfo(file).suffix().toLower();
    // A name without one of the three known suffixes gets that of the chosen filter, PNG by
    // default: "trend.v2" saved as SVG becomes "trend.v2.svg".
    if (suffix != "png" && suffix != "svg" && suffix != "pdf")
      file += filter.startsWith("SVG") ? ".svg" : filter.startsWith("PDF") ? ".pdf" : ".png";
    if (!SaveChart(file))
      QMessageBox::warning(this, "Save Chart", "Unable to save the chart to " + file + ".");
  });
}

namespace {
constexpr const char* kFixedProperty = "hlFixedRange";
}  // namespace

// A property that was never set reads as false, so an axis starts out automatic; a null axis
// counts as automatic too.
bool ChartFrame::IsAutomatic(const QAbstractAxis* axis) const {
  return !axis || !axis->property(kFixedProperty).toBool();
}

void ChartFrame::SetAutomatic(QAbstractAxis* axis) {
  if (!axis) return;
  axis->setProperty(kFixedProperty, false);
  if (auto* value = qobject_cast<QValueAxis*>(axis)) FitAutomatic(value);
}

void ChartFrame::KeepRange(QAbstractAxis* axis) {
  axis->setProperty(kFixedProperty, true);
}

void ChartFrame::SetFixed(QAbstractAxis* axis, double min, double max) {
  if (!axis) return;
  KeepRange(axis);
  // Puts the ends in order and gives an empty range a span: 10 and 2 become 2 and 10, while 5 and
  // 5 become 5 and 6.
  if (min > max) std::swap(min, max);
  if (min == max) max = min + 1;
  ShowFixedRange(axis, min, max);
}

void ChartFrame::ShowFixedRange(QAbstractAxis* axis, double min, double max) {
  if (auto* value = qobject_cast<QValueAxis*>(axis))
    value->setRange(min, max);
  else
    axis->setRange(min, max);
}

void ChartFrame::ApplyRange(QAbstractAxis* axis, const AxisAppearance& look) {
  if (look.automatic)
    SetAutomatic(axis);
  else
    SetFixed(axis, look.min, look.max);
}

void ChartFrame::CaptureRange(const QValueAxis* axis, AxisAppearance& look) const {
  look.automatic = IsAutomatic(axis);
  look.min = axis->min();
  look.max = axis->max();
}

// Finds the axis whose label strip lies under a point given in view coordinates, which is first
// mapped to the chart's own, as the plot area is. Only the strips below and left of the plot
// count; the plot itself, the corners and the other two sides give null, and so does a matching
// axis that is not a value axis.
QAbstractAxis* ChartFrame::AxisAt(const QPoint& at) const {
  const QPointF p = chart_->mapFromScene(view_->mapToScene(at));
  const QRectF plot = chart_->plotArea();
  Qt::Alignment side;
  if (p.y() > plot.bottom() && p.x() >= plot.left() && p.x() <= plot.right())
    side = Qt::AlignBottom;
  else if (p.x() < plot.left() && p.y() >= plot.top() && p.y() <= plot.bottom())
    side = Qt::AlignLeft;
  else
    return nullptr;
  for (QAbstractAxis* axis : chart_->axes())
    if (axis->alignment() == side && axis->isVisible()) return qobject_cast<QValueAxis*>(axis);
  return nullptr;
}

void ChartFrame::AxisClicked(const QPoint& at) {
  if (!axis_dialogs_) return;
  QPointer<QAbstractAxis> axis = AxisAt(at);
  if (!axis) return;
  HideReadout();
  QPointer<ChartFrame> self = this;
  AxisRange current;
  current.automatic = IsAutomatic(axis);
  // Stays at 2 for time and category axes; for others the axis's own label format decides.
  int decimals = 2;
  if (auto* value = qobject_cast<QValueAxis*>(axis)) {
    current.min = value->min();
    current.max = value->max();
    // A category axis (the surge graph's stations) labels whole positions but spans halves.
    if (axis != TimeAxis() && axis->type() != QAbstractAxis::AxisTypeCategory)
      decimals = LabelDecimals(OwnLabelFormat(*value).toStdString());
  }
  const AxisRange range = axis_dialogs_->Ask(axis == TimeAxis(), current, decimals);
  // The window or the axis may have gone while the dialog was up.
  if (!self || !axis) return;
  if (range.automatic)
    SetAutomatic(axis);
  else
    SetFixed(axis, range.min, range.max);
}

// Shifts each value axis by the share of its span that the pointer crossed, which also makes its
// range fixed. Dragging right lowers a horizontal range: dx 50 on a plot 500 wide with a span of
// 10 shifts it by -1. Screen y grows downwards, so the vertical sign is opposite: dy 40 on a
// height of 400 turns 0 to 20 into 2 to 22.
void ChartFrame::Pan(int dx, int dy) {
  const QRectF plot = chart_->plotArea();
  // The plot's width and height are divisors below, so a plot without a real size is left alone.
  if (!pannable_ || plot.width() < 1 || plot.height() < 1) return;
  for (QAbstractAxis* a : chart_->axes()) {
    auto* axis = qobject_cast<QValueAxis*>(a);
    if (!axis) continue;
    const double span = axis->max() - axis->min();
    const double shift = axis->orientation() == Qt::Horizontal ? -dx * span / plot.width()
                                                               : dy * span / plot.height();
    SetFixed(axis, axis->min() + shift, axis->max() + shift);
  }
}

void ChartFrame::CopyChart() {
  QApplication::clipboard()->setPixmap(view_->grab());
}

bool ChartFrame::SaveChart(const QString& file_name) {
  const QString suffix = QFileInfo(file_name).suffix().toLower();
  const QSize size = view_->size();
  if (suffix == "svg") {
    QSvgGenerator svg;
    svg.setFileName(file_name);
    svg.setSize(size);
    svg.setViewBox(QRect(QPoint(0, 0), size));
    svg.setTitle(windowTitle());
    QPainter painter;
    if (!painter.begin(&svg)) return false;
    view_->render(&painter);
    return painter.end();
  }
  if (suffix == "pdf") {
    QPdfWriter pdf(file_name);
    pdf.setTitle(windowTitle());
    pdf.setResolution(96);
    // One view pixel becomes one point: a 720 by 360 view gives a page of 10 by 5 inches, which is
    // 960 by 480 units at 96 dpi, and render scales the view up to it.
    pdf.setPageSize(QPageSize(QSizeF(size), QPageSize::Point));
    pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter;
    if (!painter.begin(&pdf)) return false;
    view_->render(&painter, QRectF(QPointF(0, 0), QSizeF(pdf.width(), pdf.height())));
    return painter.end();
  }
  return view_->grab().save(file_name, "PNG");
}

void ChartFrame::PrintPreview() {
  QPrinter printer(QPrinter::HighResolution);
  printer.setPageOrientation(QPageLayout::Landscape);
  QPrintPreviewDialog preview(&printer, this);
  preview.setWindowTitle("Print Preview");
  // The preview asks for the page whenever it has to be drawn, so the view is rendered afresh for
  // the printer it passes. An 800 by 400 view on a 1000 by 700 page is drawn 1000 by 500 at the
  // top left.
  connect(&preview, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* target) {
    QPainter painter(target);
    const QRectF page = target->pageRect(QPrinter::DevicePixel);
    QSizeF size = QSizeF(view_->size()).scaled(page.size(), Qt::KeepAspectRatio);
    view_->render(&painter, QRectF(QPointF(0, 0), size));
  });
  preview.exec();
}

// open() returns at once, so the result is applied in the accepted handler and a cancelled dialog
// changes nothing. The dialog deletes itself after closing, so a caller must not keep the returned
// pointer beyond that.
TChartEditDlg* ChartFrame::EditChart() {
  auto* dialog = new TChartEditDlg(CaptureAppearance(), this, TimeAxis() != nullptr);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &QDialog::accepted, this, [this, dialog] {
    ApplyAppearance(dialog->Result());
    AppearanceChosen();
  });
  dialog->open();
  return dialog;
}

void ChartFrame::SaveChartAppearance(const std::string& file) const {
  CaptureAppearance().Save(file);
}

void ChartFrame::LoadChartAppearance(const std::string& file) {
  ChartAppearance appearance;
  // A failed load leaves the chart as it was, with restored_from_file_ untouched and no
  // AppearanceChosen call.
  if (!appearance.Load(file)) return;
  ApplyAppearance(appearance);
  restored_from_file_ = true;
  AppearanceChosen();
}

}  // namespace hl
