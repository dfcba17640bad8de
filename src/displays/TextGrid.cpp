/*
 * Changes the rows of a text table, announcing each change to the observer just before and just
 * after it; KeepRows stays silent when there is nothing to drop.
 */
#include "displays/TextGrid.h"

namespace hl {

void TextGrid::Reset(std::vector<std::string> headers) {
  observer_->BeginReset();
  headers_ = std::move(headers);
  rows_.clear();
  observer_->EndReset();
}

void TextGrid::InsertAt(int row) {
  observer_->BeginInsert(row);
  rows_.emplace(rows_.begin() + row, headers_.size());
  observer_->EndInsert();
}

void TextGrid::KeepRows(int keep) {
  if (keep < 0) keep = 0;
  if (RowCount() <= keep) return;
  observer_->BeginRemoveBottom(keep, RowCount() - 1);
  rows_.resize(static_cast<size_t>(keep));
  observer_->EndRemoveBottom();
}

}  // namespace hl
