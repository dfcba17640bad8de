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
  QTableWidget* FileTable() const { return table_; }

 private:
  CommsWizard& wizard_;
  std::vector<FileLogEntry> rows_;
  QTableWidget* table_;
  QLabel* site_info_;
  QPushButton* upload_;
  QComboBox* translate_;
  QProgressBar* progress_;
};

}  // namespace hl
