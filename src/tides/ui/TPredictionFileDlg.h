#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/BackgroundJob.h"
#include "tides/PredictionFileJob.h"
#include "tides/ui/TTideSourceFields.h"

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QDoubleSpinBox;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;

namespace hl {

// "Make Prediction File…": the constants from a file, from a reference station of the TCD file or
// from an analysis of this station's own records; the year, the slot and the file. The work runs
// on a worker thread with a progress bar and a Cancel button; when the file is written, on_made
// loads it into the slot.
class TPredictionFileDlg final : public QDialog {
 public:
  enum class Source { kConstantsFile = 0, kTcdStation = 1, kRecords = 2 };

  // channels: the station's channel names ("Pier Tide;M"); record_folder: where the daily files
  // are; prediction_folder: where prediction files go; utc_year: the current UTC year.
  // scheduler: the logic's, through which the work hands back its progress and result.
  TPredictionFileDlg(Scheduler& scheduler, std::vector<std::string> channels,
                     std::string record_folder, std::string prediction_folder, int utc_year,
                     QWidget* parent = nullptr);
  ~TPredictionFileDlg() override;

  void SelectSource(Source source);
  // Puts the chosen channel's files into the record files, unless the operator typed others.
  void SuggestRecordFiles();
  // Starts the work with what the fields hold.
  void Make();
  bool Busy() const { return job_.Running(); }

  std::function<void(int slot, const std::string& path)> on_made;
  // The name of the station a slot belongs to, written into the file's header.
  std::function<std::string(int slot)> station_of;
  // The files that hold a channel's record (its daily file and its station's backup files):
  // suggested as the record files when the channel is chosen.
  std::function<std::vector<std::string>(const std::string& channel)> record_files_of;

  // The fields, for the program's own tests.
  QLineEdit* ConstantsEdit() const { return source_->constants(); }
  QLineEdit* StationEdit() const { return source_->station(); }
  QComboBox* ChannelBox() const { return source_->channel(); }
  QLineEdit* RecordsEdit() const { return source_->records(); }
  QLineEdit* ReferenceEdit() const { return source_->reference(); }
  QSpinBox* YearBox() const { return year_; }
  QSpinBox* SlotBox() const { return slot_; }
  QDoubleSpinBox* OffsetBox() const { return offset_; }
  QCheckBox* ChartDatumLatBox() const { return chart_lat_; }
  QLineEdit* OutputEdit() const { return output_; }
  QPlainTextEdit* Report() const { return report_; }
  QPushButton* MakeButton() const { return make_; }
  QPushButton* CancelButton() const { return cancel_; }
  QProgressBar* Progress() const { return progress_; }

 private:
  void Finished(std::optional<std::string> error, tides::PredictionFileOutcome outcome,
                tides::PredictionFileRequest request, int slot);
  void SuggestOutput();
  void closeEvent(QCloseEvent* event) override;
  // A dialog opened again starts with an empty bar, not the last run's full one.
  void showEvent(QShowEvent* event) override;
  void reject() override;

  std::string prediction_folder_;
  QString suggested_records_;  // the record files last suggested
  std::unique_ptr<TTideSourceFields> source_;
  QDateTimeEdit* from_;
  QDateTimeEdit* to_;
  QSpinBox* year_;
  QSpinBox* slot_;
  QDoubleSpinBox* offset_;
  QCheckBox* chart_lat_;
  QLineEdit* output_;
  QPlainTextEdit* report_;
  QProgressBar* progress_;
  QPushButton* make_;
  QPushButton* cancel_;

  int utc_year_;
  // The work's thread; declared last, so it has ended before the widgets it reports to go.
  BackgroundJob job_;
};

}  // namespace hl
