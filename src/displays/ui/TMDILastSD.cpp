/*
 * Shows the last-data grid as a table and adds one column the grid does not hold, the quality
 * flag, through the model's overlay. Selection, data and stale calls go to logic_ with the store,
 * the local time and the stale threshold. The flag column is worked out from context_.quality
 * whenever the view asks for a cell, so DataUpdate has to announce its changes itself. The limits
 * dialog passes its two texts to context_.set_limits and then runs DataUpdate.
 */
#include "displays/ui/TMDILastSD.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleValidator>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTableView>

#include "base/NumberFormat.h"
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

// Answers for the one column after kQA; elsewhere the invalid QVariant leaves the grid's own cell
// alone. Channels() holds numbers from 1 while Latest() counts from 0: with channels 4, 9 and 12
// selected, row 2 gives 12 and asks for index 11.
QVariant TMDILastSD::QcCell(int row, int column, int role) const {
  if (column != LastDataDisplay::kQA + 1 || !context_.quality) return {};
  const std::vector<int>& channels = logic_.Channels();
  if (row < 0 || row >= static_cast<int>(channels.size())) return {};
  const int channel = channels[static_cast<size_t>(row)] - 1;
  // The newest logged sample's flags; the sample on show is checked once it is logged.
  const QcRecord* latest = context_.quality->Latest(channel);
  // Without a record the tooltip explains the cell, and the other roles get an invalid value, so
  // no flag colour is shown.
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

// logic_ is a member of this class and is destroyed before the TableWindow base, so the grid is
// detached here, while it still exists.
TMDILastSD::~TMDILastSD() {
  DetachGrid();
}

// A flag of 0 asks for one sizing. Setting it to 1 keeps later data updates from sizing the window
// again.
void TMDILastSD::SizeIfDue() {
  if (logic_.ResizeFlag() != 0) return;
  SizeToContents();
  logic_.SetResizeFlag(1);
}

void TMDILastSD::SelectionUpdate() {
  logic_.SelectionUpdate(Record(), context_.store, context_.clock.NowLocal(),
                         context_.cycle.StaleThresholdMs());
  // Sizes whatever the resize flag says, since a selection can change the number of rows.
  SizeToContents();
}

void TMDILastSD::DataUpdate() {
  logic_.DataUpdate(context_.store, context_.clock.NowLocal(), context_.cycle.StaleThresholdMs());
  // The flags change with every logged sample, which the grid does not see.
  if (Model()->rowCount() > 0)
    Q_EMIT Model()->dataChanged(Model()->index(0, LastDataDisplay::kQA + 1),
                                Model()->index(Model()->rowCount() - 1, LastDataDisplay::kQA + 1));
  SizeIfDue();
  GrowColumns();
}

void TMDILastSD::BuildSensorMenus(const SensorMenuModel& model) {
  TableWindow::BuildSensorMenus(model);
  // After the sensor lists, which keep their place in the menu.
  QMenu* qa = menu_->addMenu("QA");
  QAction* limits = qa->addAction("Set &Limits...");
  limits->setObjectName("QALimits");
  limits->setToolTip("The SD limits a channel's QA block is judged by");
  connect(limits, &QAction::triggered, this, [this] { EditLimits(); });
}

void TMDILastSD::EditLimits() {
  const std::vector<int>& channels = logic_.Channels();
  if (channels.empty()) {
    QMessageBox::information(this, "QA Limits", "Choose a channel from the Sensor Lists first.");
    return;
  }
  QDialog dialog(this);
  dialog.setObjectName("QALimitsDialog");
  dialog.setWindowTitle("QA Limits");
  auto* form = new QFormLayout(&dialog);
  auto* channel = new QComboBox(&dialog);
  channel->setObjectName("Channel");
  // The item data keeps the channel number, counted from 1; the store is indexed from 0, so entry
  // 7 reads Channel(6).
  for (int n : channels)
    channel->addItem(QString::fromStdString(context_.store.Channel(n - 1).full_name), n);
  auto* max = new QLineEdit(&dialog);
  max->setObjectName("Max");
  auto* min = new QLineEdit(&dialog);
  min->setObjectName("Min");
  for (QLineEdit* edit : {max, min}) {
    // The C locale makes the decimal sign a dot whatever the system's settings are.
    auto* validator = new QDoubleValidator(-9999, 9999, 3, edit);
    validator->setNotation(QDoubleValidator::StandardNotation);
    validator->setLocale(QLocale::c());
    edit->setValidator(validator);
  }
  // Changing the channel replaces both texts, so what counts on OK is the channel then selected.
  // The call below fills the fields for the first entry, because the signal is connected after the
  // entries were added.
  const auto show_limits = [&] {
    const SensorChannel& ch = context_.store.Channel(channel->currentData().toInt() - 1);
    max->setText(QString::fromStdString(ch.max));
    min->setText(QString::fromStdString(ch.min));
  };
  show_limits();
  connect(channel, &QComboBox::currentIndexChanged, &dialog, show_limits);
  form->addRow("Channel", channel);
  form->addRow("SD Max", max);
  form->addRow("SD Min", min);
  form->addRow(new QLabel("Both 0: not checked (the QA cell stays blank).", &dialog));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  form->addRow(buttons);
  connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
    // The OK button does not consult the validators, so the texts are parsed here, and a bad pair
    // leaves the dialog open. Equal limits pass: 0.5 and 0.5 are accepted, SD Max 0.2 with SD Min
    // 0.5 is not.
    double high = 0, low = 0;
    if (!ParseReal(max->text().trimmed().toStdString(), high) ||
        !ParseReal(min->text().trimmed().toStdString(), low) || low > high) {
      QMessageBox::warning(&dialog, "QA Limits", "Enter two numbers, SD Min not above SD Max.");
      return;
    }
    dialog.accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  if (on_limits_dialog) on_limits_dialog(dialog);
  if (dialog.exec() != QDialog::Accepted) return;
  // The dialog lives on the stack, so its widgets can still be read after exec() returns. The
  // limits are handed on as trimmed text, not as the parsed numbers.
  const int k = channel->currentData().toInt() - 1;
  if (context_.set_limits)
    context_.set_limits(k, max->text().trimmed().toStdString(),
                        min->text().trimmed().toStdString());
  DataUpdate();
}

void TMDILastSD::StaleTick() {
  logic_.StalePass(context_.store, context_.clock.NowLocal(), context_.cycle.StaleThresholdMs());
}

}  // namespace hl
