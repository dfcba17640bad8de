#pragma once

#include <QWidget>
#include <functional>
#include <vector>

#include "core/InstrumentSettings.h"

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace hl {

class CommsWizard;

// The content of "Upload Screen": the instrument's file table, the upload of the highlighted files
// with its progress, and the memory figures. What uploading does is the wizard's; this only draws
// and forwards.
class TUploadScreen final : public QWidget {
 public:
  TUploadScreen(CommsWizard& wizard, QWidget* parent = nullptr);

  // "Upload Files".
  void UploadSelectedFiles();
  // "Erase Memory"; the screen is done afterwards (on_done).
  void EraseInstrumentMemory();
  QTableWidget* FileTable() const { return table_; }

  // The erase's Yes/No questions; a message box unless replaced.
  std::function<bool(const QString&)> confirm;
  // Called when the screen has done its work and should close (after an erase).
  std::function<void()> on_done;

 private:
  CommsWizard& wizard_;
  std::vector<FileLogEntry> rows_;
  QTableWidget* table_;
  QLabel* site_info_;
  QPushButton* upload_;
  QPushButton* erase_;
  QComboBox* translate_;
  QProgressBar* progress_;
  QLabel* free_;
};

}  // namespace hl
