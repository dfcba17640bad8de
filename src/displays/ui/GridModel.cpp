/*
 * Presents a TextGrid to Qt views as a flat, read-only table. The grid reports its changes through
 * the observer calls, which become the matching model signals, and views then fetch text and
 * colours through data and headerData. An overlay may add columns on the right and decide single
 * roles before the grid's own cell is consulted.
 */
#include "displays/ui/GridModel.h"

#include "displays/DisplayRules.h"
#include "displays/ui/Colors.h"

namespace hl {

GridModel::GridModel(TextGrid& grid, QObject* parent) : QAbstractTableModel(parent), grid_(grid) {
  grid_.SetObserver(this);
}

// Detaching uses the grid, so the grid must outlive this model.
GridModel::~GridModel() {
  grid_.SetObserver(nullptr);
}

void GridModel::SetColours(const QColor& background, const QColor& text) {
  background_ = background;
  text_ = text;
  if (rowCount() > 0) Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
  if (columnCount() > 0) Q_EMIT headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

void GridModel::SetHeaderFont(const QFont& font) {
  header_font_ = font;
  if (columnCount() > 0) Q_EMIT headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

// The extra headers change the column count, so views get a full reset rather than a dataChanged.
void GridModel::SetOverlay(Overlay overlay, QStringList extra_headers) {
  beginResetModel();
  overlay_ = std::move(overlay);
  extra_headers_ = std::move(extra_headers);
  endResetModel();
}

int GridModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : grid_.RowCount();
}

// A grid without columns of its own shows none at all, the extra ones included.
int GridModel::columnCount(const QModelIndex& parent) const {
  if (parent.isValid() || grid_.ColumnCount() == 0) return 0;
  return grid_.ColumnCount() + static_cast<int>(extra_headers_.size());
}

QVariant GridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= grid_.RowCount() || index.column() >= columnCount())
    return {};
  if (overlay_) {
    QVariant decided = overlay_(index.row(), index.column(), role);
    // The overlay's answer is final for an extra column even when invalid, because the grid has no
    // cell there to fall back on.
    if (decided.isValid() || index.column() >= grid_.ColumnCount()) return decided;
  }
  const GridCell& cell = grid_.Cell(index.row(), index.column());
  const QColor red = ToQColor(kStaleColor);
  const QColor green = ToQColor(0x008000);
  switch (role) {
    case Qt::DisplayRole:
      return QString::fromStdString(cell.text);
    case Qt::ForegroundRole:
      switch (cell.paint) {
        case CellPaint::kNormal:
          return text_;
        case CellPaint::kStale:
        case CellPaint::kQaBad:
          return red;
        case CellPaint::kQaGood:
          return green;
      }
      return {};
    case Qt::BackgroundRole:
      // A quality cell shows as a block: its text takes the background's colour.
      if (cell.paint == CellPaint::kQaBad) return red;
      if (cell.paint == CellPaint::kQaGood) return green;
      return background_;
    default:
      return {};
  }
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return {};
  if (section < 0 || section >= columnCount()) return {};
  switch (role) {
    case Qt::DisplayRole:
      // Extra headers follow the grid's own: with 3 grid columns, section 4 takes
      // extra_headers_[1].
      if (section >= grid_.ColumnCount()) return extra_headers_[section - grid_.ColumnCount()];
      return QString::fromStdString(grid_.Header(section));
    case Qt::BackgroundRole:
      return background_;
    case Qt::ForegroundRole:
      return text_;
    case Qt::FontRole:
      return header_font_;
    default:
      return {};
  }
}

// The range is clamped to the rows present, so -1 to 99 on a grid of 10 rows reports 0 to 9, and a
// range wholly outside reports nothing. Columns run to the last extra one, since overlay cells may
// depend on the row that changed.
void GridModel::CellsChanged(int first_row, int last_row) {
  if (grid_.RowCount() == 0 || grid_.ColumnCount() == 0) return;
  first_row = std::max(first_row, 0);
  last_row = std::min(last_row, grid_.RowCount() - 1);
  if (first_row > last_row) return;
  Q_EMIT dataChanged(index(first_row, 0), index(last_row, columnCount() - 1));
}

}  // namespace hl
