#pragma once
// The last data display: one row per selected channel with its newest sample and a red or green
// quality block from the channel's limits.

#include "displays/LastDataDisplay.h"
#include "displays/ui/TableWindow.h"

class QVariant;

namespace hl {

class TMDILastSD final : public TableWindow {
 public:
  explicit TMDILastSD(DisplayContext& context, QWidget* parent = nullptr);
  ~TMDILastSD() override;

  void DataUpdate() override;
  void StaleTick() override;
  void SelectionUpdate() override;

  const LastDataDisplay& Logic() const { return logic_; }

 private:
  void SizeIfDue();
  QVariant QcCell(int row, int column, int role) const;

  LastDataDisplay logic_;
};

}  // namespace hl
