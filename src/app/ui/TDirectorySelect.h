#pragma once

#include <QDialog>
#include <functional>
#include <string>

class QFileSystemModel;
class QLabel;
class QTreeView;

namespace hl {

// The folder dialog of the three location commands: a tree of the computer's folders, "OK" and
// "Cancel". Not modal and on top; it says which folder is being chosen and opens on the folder
// set now. "OK" hands the chosen folder, with a trailing separator, to on_ok and hides the
// dialog. "Cancel" and the close box change nothing.
class TDirectorySelect final : public QDialog {
 public:
  explicit TDirectorySelect(QWidget* parent = nullptr);
  // Shows the dialog for one location: what is being chosen ("Daily File Location") and the
  // folder set now (empty when none: the home folder is shown).
  void Choose(const QString& what, const QString& current);
  QString Purpose() const;
  // Selects a folder in the tree, as a click does.
  void SelectFolder(const QString& path);
  QString SelectedFolder() const;
  void Accept();

  std::function<void(const std::string& directory)> on_ok;

 private:
  QFileSystemModel* model_;
  QTreeView* tree_;
  QLabel* purpose_;
};

}  // namespace hl
