#pragma once
// The scroll display: a table of samples, newest on top, with the value and spread of every
// selected channel, or the lines of a data file.

#include <vector>

#include "displays/ScrollDisplay.h"
#include "displays/ui/TableWindow.h"

namespace hl {

class TMDIScroll final : public TableWindow {
 public:
  explicit TMDIScroll(DisplayContext& context, QWidget* parent = nullptr);
  ~TMDIScroll() override;

  void DataUpdate() override;
  void StaleTick() override;
  void SelectionUpdate() override;
  // "Open Data File" once a file is chosen. The second status panel names the file; the first
  // says "Invalid Data Format" when it could not be read in full.
  void OpenDataFile(const QString& path);

  const ScrollDisplay& Logic() const { return logic_; }
  // The widths a drag has left, written to the column-size store when the drag ends.
  void SaveColumnWidths();

 protected:
  void SizeToContents() override;
  bool ColumnKept(int c) const override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void LoadColumnWidths();
  void SizeIfDue();
  QVariant QcCell(int row, int column, int role) const;

  ScrollDisplay logic_;
  std::vector<int> stored_widths_;
  bool sized_with_rows_ = false;
  bool dragging_ = false;
  bool resized_in_drag_ = false;
  QString live_title_;  // while a file is shown: the title the window has with live data
};

}  // namespace hl
