#pragma once
// The table of a scroll or last data window: a header row and data rows of text cells, each cell
// painted in the normal text colour, in the stale red, or as a quality block. Rows are counted
// from 0 here; the window's grid shows them below its header row.

#include <deque>
#include <string>
#include <vector>

namespace hl {

enum class CellPaint {
  kNormal,  // the grid's font colour
  kStale,   // red: the value is older than the Old Data Period
  kQaGood,  // a green block
  kQaBad,   // a red block
};

struct GridCell {
  std::string text;
  CellPaint paint = CellPaint::kNormal;
};

// What a drawing grid needs to hear so that it can follow the rows without reading them all again.
class GridObserver {
 public:
  virtual ~GridObserver() = default;
  virtual void BeginReset() {}
  virtual void EndReset() {}
  virtual void BeginInsert(int /*row*/) {}
  virtual void EndInsert() {}
  virtual void BeginRemoveBottom(int /*first*/, int /*last*/) {}
  virtual void EndRemoveBottom() {}
  virtual void CellsChanged(int /*first_row*/, int /*last_row*/) {}
};

class TextGrid {
 public:
  int ColumnCount() const { return static_cast<int>(headers_.size()); }
  int RowCount() const { return static_cast<int>(rows_.size()); }
  const std::string& Header(int c) const { return headers_[static_cast<size_t>(c)]; }
  const GridCell& Cell(int r, int c) const {
    return rows_[static_cast<size_t>(r)][static_cast<size_t>(c)];
  }
  const std::vector<std::string>& Headers() const { return headers_; }

  void SetObserver(GridObserver* observer) { observer_ = observer ? observer : &none_; }

 protected:
  // Replaces the header and drops every row.
  void Reset(std::vector<std::string> headers);
  // A new empty row at the top.
  void InsertTop() { InsertAt(0); }
  // A new empty row at position row (0 to RowCount()); the rows from there move down.
  void InsertAt(int row);
  // Drops rows from the bottom until at most keep are left.
  void KeepRows(int keep);
  GridCell& At(int r, int c) { return rows_[static_cast<size_t>(r)][static_cast<size_t>(c)]; }
  void Changed(int first_row, int last_row) { observer_->CellsChanged(first_row, last_row); }
  GridObserver& Observer() { return *observer_; }

  std::vector<std::string> headers_;
  std::deque<std::vector<GridCell>> rows_;

 private:
  GridObserver none_;
  GridObserver* observer_ = &none_;
};

}  // namespace hl
