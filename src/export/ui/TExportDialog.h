#pragma once
// "Export...": the stations and channels, the period, the format and the file of an export. The
// export runs on a thread of its own, with a progress bar and Cancel; its result, read back from
// the file written, is shown in the dialog ("12,345 samples of 4 channels written") and entered
// in the message log.

#include <QDialog>
#include <optional>
#include <string>
#include <vector>

#include "base/BackgroundJob.h"
#include "export/ExportPlan.h"

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;

namespace hl {

class Station;

class TExportDialog final : public QDialog {
 public:
  TExportDialog(Station& station, QWidget* parent = nullptr);
  ~TExportDialog() override;

  // Lists the store's stations and channels afresh, every channel chosen.
  void Refresh();

  // What the controls choose, and setting them as a person would.
  ExportChoice Choice() const;
  void SetFormat(ExportFormat format);
  // The samples as logged (nullopt) or a sea-level product of each station's water level.
  void SetProduct(std::optional<ProductKind> product);
  void SetOutput(const QString& path);
  void SetChannelChosen(const QString& full_name, bool chosen);
  void SetStationChosen(const QString& name, bool chosen);

  // Starts the export (the "Export" button); Cancel stops it at its next slice.
  void StartExport();
  void CancelExport();
  bool Running() const { return job_.Running(); }
  QString ResultText() const;
  int ProgressValue() const;
  QListWidget* ChannelList() const { return channels_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  struct Outcome {
    bool ok = true;
    bool cancelled = false;
    int64_t samples = 0;
    int channels = 0;
    int64_t product_rows = 0;
    std::optional<ProductKind> product;
    std::vector<std::string> files, errors, warnings;
  };
  void Finished(const Outcome& outcome);
  void Browse();
  void UpdateControls();

  Station& station_;
  QListWidget* stations_;
  QListWidget* channels_;
  QCheckBox* all_samples_;
  QDateTimeEdit* from_;
  QDateTimeEdit* to_;
  QComboBox* format_;
  QComboBox* product_;
  QLineEdit* output_;
  QPushButton* browse_;
  QPushButton* export_;
  QPushButton* cancel_;
  QProgressBar* progress_;
  QLabel* result_;

  std::vector<ExportStationChoice> listed_;
  bool updating_ = false;
  // The export's thread; declared last, so it has ended before the widgets it reports to go.
  BackgroundJob job_;
};

}  // namespace hl
