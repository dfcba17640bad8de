#pragma once
// A Qt table model over a TextGrid: the grid's header row is the view's header, and each cell is
// drawn in the window's font colour, in the stale red, or as a red or green quality block.

#include <QAbstractTableModel>
#include <QColor>
#include <QFont>
#include <QStringList>
#include <functional>

#include "displays/TextGrid.h"

namespace hl {

class GridModel final : public QAbstractTableModel, public GridObserver {
 public:
  explicit GridModel(TextGrid& grid, QObject* parent = nullptr);
  ~GridModel() override;

  // Cell and header background, the normal text colour, and the header font.
  void SetColours(const QColor& background, const QColor& text);
  void SetHeaderFont(const QFont& font);
  // What a window lays over the grid: columns after the grid's own (headed extra_headers), and
  // any role of any cell it decides itself; an invalid QVariant leaves a grid cell as it is.
  using Overlay = std::function<QVariant(int row, int column, int role)>;
  void SetOverlay(Overlay overlay, QStringList extra_headers = {});

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // GridObserver
  void BeginReset() override { beginResetModel(); }
  void EndReset() override { endResetModel(); }
  void BeginInsert(int row) override { beginInsertRows(QModelIndex(), row, row); }
  void EndInsert() override { endInsertRows(); }
  void BeginRemoveBottom(int first, int last) override {
    beginRemoveRows(QModelIndex(), first, last);
  }
  void EndRemoveBottom() override { endRemoveRows(); }
  void CellsChanged(int first_row, int last_row) override;

 private:
  TextGrid& grid_;
  QColor background_ = Qt::white;
  QColor text_ = Qt::black;
  QFont header_font_;
  Overlay overlay_;
  QStringList extra_headers_;
};

}  // namespace hl
