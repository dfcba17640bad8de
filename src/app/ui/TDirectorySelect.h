#pragma once

#include <QDialog>
#include <functional>
#include <string>

class QFileSystemModel;
class QTreeView;

namespace hl {

// The folder dialog of the three location commands: a tree of the computer's folders and "OK".
// Not modal and on top; "OK" hands the chosen folder, with a trailing separator, to on_ok and
// hides the dialog. Closing it by its close box changes nothing.
class TDirectorySelect final : public QDialog {
 public:
  explicit TDirectorySelect(QWidget* parent = nullptr);
  // Selects a folder in the tree, as a click does.
  void SelectFolder(const QString& path);
  QString SelectedFolder() const;
  void Accept();

  std::function<void(const std::string& directory)> on_ok;

 private:
  QFileSystemModel* model_;
  QTreeView* tree_;
};

}  // namespace hl
