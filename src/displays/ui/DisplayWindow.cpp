/*
 * Implements the base shared by the display windows: numbered channel entries are built into
 * menus, and choosing one arrives at PerformAction with its number. The entries' object names let
 * a later rename find them again.
 */
#include "displays/ui/DisplayWindow.h"

#include <QFileDialog>
#include <QMenu>

namespace hl {

DisplayWindow::DisplayWindow(DisplayType type, DisplayContext& context, QWidget* parent)
    : QWidget(parent), context_(context), type_(type) {}

DisplayWindow::~DisplayWindow() {
  // The derived parts are already destroyed here, so the callback must not rely on their overrides
  // or members.
  if (on_destroyed) on_destroyed(this);
}

ActionFlags& DisplayWindow::Record() {
  return context_.table.Record(screen_number_);
}

void DisplayWindow::AddSensorLists(QMenu& menu, const SensorMenuModel& model, bool checkable) {
  for (int m = 1; m <= kSensorLists; ++m) {
    QMenu* list = menu.addMenu(QString::fromStdString(SensorMenuModel::ListCaption(m)));
    list->menuAction()->setVisible(model.list_visible[m - 1]);
    for (int b = 1; b <= kEntriesPerList; ++b) {
      // Numbers run from 1 across all lists, so the first entry of list 2 is kEntriesPerList + 1;
      // the model's arrays count from 0.
      const int n = kEntriesPerList * (m - 1) + b;
      QAction* entry = list->addAction(QString::fromStdString(model.captions[n - 1]));
      entry->setObjectName(QString::fromStdString(SensorMenuModel::EntryAction(n)));
      entry->setCheckable(checkable);
      entry->setVisible(model.entry_visible[n - 1]);
      QObject::connect(entry, &QAction::triggered, this, [this, n] { PerformAction(n); });
    }
  }
}

void DisplayWindow::ChannelsRenamed(const SensorMenuModel& model) {
  // Only texts change, which keeps check marks; entries not found beneath this window are skipped.
  for (int n = 1; n <= kSensorEntries; ++n)
    if (QAction* entry =
            findChild<QAction*>(QString::fromStdString(SensorMenuModel::EntryAction(n))))
      entry->setText(QString::fromStdString(model.captions[static_cast<size_t>(n - 1)]));
  TakeCaptions(model);
}

QString DisplayWindow::ChooseDataFile() {
  QFileDialog dialog(this, "Open", QString::fromStdString(context_.root + "/Data"),
                     "Data Files (*.txt)");
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setDefaultSuffix("txt");
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first();
}

}  // namespace hl
