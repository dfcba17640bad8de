#include "displays/ui/TMDIScroll.h"

#include <QEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QTableView>
#include <algorithm>

#include "displays/ColumnSizes.h"
#include "displays/ui/GridModel.h"
#include "displays/ui/QcPaint.h"

namespace hl {

TMDIScroll::TMDIScroll(DisplayContext& context, QWidget* parent)
    : TableWindow({DisplayKind::kScroll, 0}, context, parent) {
  AttachGrid(logic_);
  view_->setToolTip("Displays scroll data for one channel.");
  QFont header("Arial", 8);
  header.setBold(true);
  SetDesignFonts(QFont("Arial", 8), header);
  const int widths[] = {44, 48, 60, 34};
  for (int c = 0; c < 4; ++c) view_->setColumnWidth(c, widths[c]);

  QMenu* file = menu_->addMenu("File");
  QAction* open = file->addAction("Open Data File");
  connect(open, &QAction::triggered, this, [this] {
    const QString file = ChooseDataFile();
    if (!file.isEmpty()) OpenDataFile(file);
  });
  AddAppearanceMenus();

  // A width is kept once the user lets go of a column border, not at every pixel of the drag.
  QHeaderView* header_view = view_->horizontalHeader();
  header_view->viewport()->installEventFilter(this);
  // The grid does not scroll with the mouse wheel; its scroll bars move it.
  view_->viewport()->installEventFilter(this);
  connect(header_view, &QHeaderView::sectionResized, this, [this] {
    if (dragging_) resized_in_drag_ = true;
  });
  // A value whose sample was flagged suspect or failed is shown on the flag's colour.
  Model()->SetOverlay([this](int row, int column, int role) { return QcCell(row, column, role); });
}

QVariant TMDIScroll::QcCell(int row, int column, int role) const {
  if ((role != Qt::BackgroundRole && role != Qt::ToolTipRole) || !context_.quality ||
      logic_.InFileView() || column < 2 || column % 2 != 0)
    return {};
  const size_t i = static_cast<size_t>(column - 2) / 2;
  if (i >= logic_.Channels().size()) return {};
  const auto date = ParseDate(logic_.Cell(row, 0).text, Decode(context_.clock.NowLocal()).year);
  const auto time = ParseTime(logic_.Cell(row, 1).text);
  if (!date || !time) return {};
  const auto flags = context_.quality->FlagsAt(logic_.Channels()[i] - 1, *date, *time);
  if (!flags || !QcMarked(flags->aggregate)) return {};
  if (role == Qt::ToolTipRole) return QcToolTip(*flags);
  return QcFlagColour(flags->aggregate);
}

TMDIScroll::~TMDIScroll() {
  DetachGrid();
}

bool TMDIScroll::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_->viewport() && event->type() == QEvent::Wheel) return true;
  if (watched == view_->horizontalHeader()->viewport()) {
    if (event->type() == QEvent::MouseButtonPress) {
      dragging_ = true;
      resized_in_drag_ = false;
    } else if (event->type() == QEvent::MouseButtonRelease && dragging_) {
      dragging_ = false;
      if (resized_in_drag_) SaveColumnWidths();
    }
  }
  return TableWindow::eventFilter(watched, event);
}

void TMDIScroll::SaveColumnWidths() {
  std::vector<int> widths;
  for (int c = 0; c < model_->columnCount(); ++c) widths.push_back(view_->columnWidth(c));
  stored_widths_ = widths;
  if (SaveColumnSizes(ColumnSizeFile(context_.root), widths))
    context_.status.SetPanel(StatusSink::kLine, "Unable to save column widths");
}

void TMDIScroll::LoadColumnWidths() {
  stored_widths_ = LoadColumnSizes(ColumnSizeFile(context_.root));
  for (size_t c = 0; c < stored_widths_.size() && static_cast<int>(c) < model_->columnCount(); ++c)
    if (stored_widths_[c] > 0) view_->setColumnWidth(static_cast<int>(c), stored_widths_[c]);
}

void TMDIScroll::SizeToContents() {
  // Columns whose width the user has kept stay as they are; the others fit their contents.
  for (int c = 0; c < model_->columnCount(); ++c) {
    const bool kept = static_cast<size_t>(c) < stored_widths_.size() &&
                      stored_widths_[static_cast<size_t>(c)] > 0;
    if (!kept) view_->resizeColumnToContents(c);
  }
  view_->resizeRowsToContents();
}

void TMDIScroll::SizeIfDue() {
  // Columns sized while the grid had only its header would cut off the first values: the first
  // rows to arrive size them once more.
  const bool rows = model_->rowCount() > 0;
  if (logic_.ResizeFlag() != 0 && (sized_with_rows_ || !rows)) return;
  SizeToContents();
  logic_.SetResizeFlag(1);
  sized_with_rows_ = rows;
}

void TMDIScroll::SelectionUpdate() {
  logic_.SelectionUpdate(Record(), context_.store);
  if (!live_title_.isEmpty()) {
    setWindowTitle(live_title_);
    live_title_.clear();
  }
  sized_with_rows_ = false;
  LoadColumnWidths();
  SizeIfDue();
}

void TMDIScroll::DataUpdate() {
  logic_.DataUpdate(context_.store, context_.clock.NowLocal(), context_.cycle.StaleThresholdMs());
  SizeIfDue();
  // Samples are checked as they are logged, one or two rows below the top: their colours follow.
  const int rows = std::min(Model()->rowCount(), 4);
  if (rows > 0 && Model()->columnCount() > 0)
    Q_EMIT Model()->dataChanged(Model()->index(0, 0),
                                Model()->index(rows - 1, Model()->columnCount() - 1));
  GrowColumns(logic_.RowsWritten());
}

bool TMDIScroll::ColumnKept(int c) const {
  return TableWindow::ColumnKept(c) || (static_cast<size_t>(c) < stored_widths_.size() &&
                                        stored_widths_[static_cast<size_t>(c)] > 0);
}

void TMDIScroll::StaleTick() {
  logic_.StalePass(context_.store, context_.clock.NowLocal(), context_.cycle.StaleThresholdMs());
}

void TMDIScroll::OpenDataFile(const QString& path) {
  logic_.SetCurrentYear(Decode(context_.clock.NowLocal()).year);
  const ScrollDisplay::FileOutcome outcome =
      logic_.OpenFile(path.toStdString(), context_.store.ViewPoints());
  context_.status.SetPanel(StatusSink::kLine, path.toStdString());
  if (outcome != ScrollDisplay::FileOutcome::kRead)
    context_.status.SetPanel(StatusSink::kActivity, "Invalid Data Format");
  // The window says it shows a file, not the live data, until a channel is chosen again.
  if (live_title_.isEmpty()) live_title_ = windowTitle();
  setWindowTitle(QString("File: %1 (not live)").arg(QFileInfo(path).fileName()));
  LoadColumnWidths();
  SizeToContents();
  logic_.SetResizeFlag(1);
  sized_with_rows_ = true;
}

}  // namespace hl
