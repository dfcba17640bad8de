#include "displays/ui/TMDILastSD.h"

#include <QTableView>

#include "displays/ui/GridModel.h"
#include "displays/ui/QcPaint.h"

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
  // A seventh column: the channel's quality flag from its tests, with the tests that flagged.
  Model()->SetOverlay([this](int row, int column, int role) { return QcCell(row, column, role); },
                      {"QC"});
}

QVariant TMDILastSD::QcCell(int row, int column, int role) const {
  if (column != LastDataDisplay::kQA + 1 || !context_.quality) return {};
  const std::vector<int>& channels = logic_.Channels();
  if (row < 0 || row >= static_cast<int>(channels.size())) return {};
  const int channel = channels[static_cast<size_t>(row)] - 1;
  // The newest logged sample's flags; the sample on show is checked once it is logged.
  const QcRecord* latest = context_.quality->Latest(channel);
  if (!latest) {
    if (role == Qt::ToolTipRole) return QString("No quality tests for this channel");
    return {};
  }
  switch (role) {
    case Qt::DisplayRole:
      return QString::number(FlagValue(latest->aggregate));
    case Qt::BackgroundRole:
      return QcFlagColour(latest->aggregate);
    case Qt::ForegroundRole:
      return QColor(Qt::white);
    case Qt::ToolTipRole:
      return QcToolTip(*latest) + " (sample of " +
             QString::fromStdString(FormatIsoUtc(FromUnixSeconds(latest->time))) + ")";
    default:
      return {};
  }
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
  // The flags change with every logged sample, which the grid does not see.
  if (Model()->rowCount() > 0)
    Q_EMIT Model()->dataChanged(Model()->index(0, LastDataDisplay::kQA + 1),
                                Model()->index(Model()->rowCount() - 1, LastDataDisplay::kQA + 1));
  SizeIfDue();
}

void TMDILastSD::StaleTick() {
  logic_.StalePass(context_.store, context_.clock.NowLocal(), context_.cycle.StaleThresholdMs());
}

}  // namespace hl
