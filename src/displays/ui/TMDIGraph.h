#pragma once
// The graph display: the recent history of any number of channels against time, one line per
// channel and one value axis per unit (surges apart), following the live data sample by sample.

#include "displays/ui/ChartWindow.h"

namespace hl {

class TMDIGraph final : public ChartWindow {
 public:
  explicit TMDIGraph(DisplayContext& context, QWidget* parent = nullptr);

  void SelectionUpdate() override;
  void InitialUpdate();
  void FirstFill() override { InitialUpdate(); }

 protected:
  bool AxesInLegendOrder() const override { return true; }
};

}  // namespace hl
