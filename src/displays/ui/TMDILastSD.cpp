#include "displays/ui/TMDILastSD.h"

#include <QTableView>

namespace hl {

TMDILastSD::TMDILastSD(DisplayContext& context, QWidget* parent)
    : TableWindow({DisplayKind::kLastData, 0}, context, parent) {
  AttachGrid(logic_);
  QFont header("Arial", 8);
  header.setBold(true);
  SetDesignFonts(QFont("Tahoma", 8), header);
  const int widths[] = {70, 36, 40, 56, 26, 28};
  for (int c = 0; c < 6; ++c) view_->setColumnWidth(c, widths[c]);
  AddAppearanceMenus();
}

TMDILastSD::~TMDILastSD() {
  DetachGrid();
}

void TMDILastSD::SizeIfDue() {
  if (logic_.ResizeFlag() != 0) return;
  SizeToContents();
  logic_.SetResizeFlag(1);
}

void TMDILastSD::SelectionUpdate() {
  logic_.SelectionUpdate(Record(), context_.store, context_.clock.NowLocal(),
                         context_.cycle.StaleThresholdMs());
  SizeToContents();
}

void TMDILastSD::DataUpdate() {
  logic_.DataUpdate(context_.store, context_.clock.NowLocal(), context_.cycle.StaleThresholdMs());
  SizeIfDue();
}

void TMDILastSD::StaleTick() {
  logic_.StalePass(context_.store, context_.clock.NowLocal(), context_.cycle.StaleThresholdMs());
}

}  // namespace hl
