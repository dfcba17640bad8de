/*
 * Shows the computer's folders in a tree and reports the chosen one through on_ok. Choose sets the
 * purpose and the starting folder and shows the dialog; SelectFolder and SelectedFolder translate
 * between paths and the tree's current index; Accept delivers the result. OK and Cancel only hide
 * the dialog, so one instance can serve again. The callback gets just the path, so its owner has
 * to know which location was being chosen.
 */
#include "app/ui/TDirectorySelect.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace hl {

TDirectorySelect::TDirectorySelect(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Select Directory");
  setModal(false);
  setWindowFlag(Qt::WindowStaysOnTopHint);
  model_ = new QFileSystemModel(this);
  model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  model_->setRootPath(QDir::rootPath());
  tree_ = new QTreeView(this);
  tree_->setObjectName("FolderTree");
  tree_->setModel(model_);
  tree_->setRootIndex(model_->index(QDir::rootPath()));
  for (int column = 1; column < model_->columnCount(); ++column) tree_->hideColumn(column);
  tree_->setHeaderHidden(true);
  tree_->setToolTip("Select the folder.");
  purpose_ = new QLabel(this);
  purpose_->setObjectName("Purpose");
  purpose_->setWordWrap(true);
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = buttons->addButton(QDialogButtonBox::Ok);
  ok->setObjectName("OKBtn");
  ok->setToolTip("Use the selected folder.");
  QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
  cancel->setObjectName("CancelBtn");
  cancel->setToolTip("Close without changing the folder.");
  connect(ok, &QPushButton::clicked, this, [this] { Accept(); });
  connect(cancel, &QPushButton::clicked, this, [this] { hide(); });
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(purpose_);
  layout->addWidget(tree_);
  layout->addWidget(buttons);
  resize(360, 420);
}

// Trailing slashes are cut, so "/data/daily/" is shown as "/data/daily", while a lone "/" stays.
// An empty path, or one that is not a folder, leads to the home folder and leaves out the "Now:"
// part.
void TDirectorySelect::Choose(const QString& what, const QString& current) {
  setWindowTitle("Select Directory: " + what);
  QString start = current;
  while (start.size() > 1 && start.endsWith('/')) start.chop(1);
  const bool exists = !start.isEmpty() && QFileInfo(start).isDir();
  purpose_->setText(exists ? QString("Choose the folder for the %1. Now: %2").arg(what, start)
                           : QString("Choose the folder for the %1.").arg(what));
  SelectFolder(exists ? start : QDir::homePath());
  tree_->expand(tree_->currentIndex());
  show();
  raise();
  tree_->setFocus();
}

QString TDirectorySelect::Purpose() const {
  return purpose_->text();
}

void TDirectorySelect::SelectFolder(const QString& path) {
  const QModelIndex index = model_->index(path);
  tree_->setCurrentIndex(index);
  tree_->scrollTo(index);
}

QString TDirectorySelect::SelectedFolder() const {
  const QModelIndex index = tree_->currentIndex();
  return index.isValid() ? model_->filePath(index) : QString();
}

void TDirectorySelect::Accept() {
  const QString folder = SelectedFolder();
  // With nothing selected the dialog stays open and on_ok is not called.
  if (folder.isEmpty()) return;
  std::string directory = folder.toStdString();
  // "/data" becomes "/data/", while the root "/" already ends in its separator.
  if (directory.empty() || directory.back() != '/') directory += '/';
  // The dialog is hidden before the callback runs, so a callback that calls Choose again leaves it
  // visible.
  hide();
  if (on_ok) on_ok(directory);
}

}  // namespace hl
