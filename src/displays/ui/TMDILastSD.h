#pragma once
// The last data display: one row per selected channel with its newest sample and a red or green
// quality block from the channel's limits.

#include <functional>

#include "displays/LastDataDisplay.h"
#include "displays/ui/TableWindow.h"

class QVariant;
class QDialog;

namespace hl {

class TMDILastSD final : public TableWindow {
 public:
  explicit TMDILastSD(DisplayContext& context, QWidget* parent = nullptr);
  ~TMDILastSD() override;

  void DataUpdate() override;
  void StaleTick() override;
  void SelectionUpdate() override;
  void BuildSensorMenus(const SensorMenuModel& model) override;
  // "QA Limits...": the limits of one selected channel, read from a small dialog.
  void EditLimits();

  const LastDataDisplay& Logic() const { return logic_; }
  // Called with the limits dialog just before it runs (tests fill and answer it).
  std::function<void(QDialog&)> on_limits_dialog;

 private:
  void SizeIfDue();
  QVariant QcCell(int row, int column, int role) const;

  LastDataDisplay logic_;
};

}  // namespace hl
