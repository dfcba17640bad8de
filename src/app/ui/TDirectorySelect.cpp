#include "app/ui/TDirectorySelect.h"

#include <QDir>
#include <QFileSystemModel>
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
  tree_->setToolTip("Select network directory.");
  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("OKBtn");
  ok->setToolTip("Click to accept.");
  connect(ok, &QPushButton::clicked, this, [this] { Accept(); });
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tree_);
  layout->addWidget(ok, 0, Qt::AlignRight);
  resize(360, 420);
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
  if (folder.isEmpty()) return;
  std::string directory = folder.toStdString();
  if (directory.empty() || directory.back() != '/') directory += '/';
  hide();
  if (on_ok) on_ok(directory);
}

}  // namespace hl
