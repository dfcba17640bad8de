#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/BackgroundJob.h"
#include "tides/StationDatums.h"
#include "tides/ui/TTideSourceFields.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace hl {

// "Tide Datums…": the tidal datums of this station over an epoch, from a constants file, a
// reference station of the TCD file or an analysis of the station's own records, as a table with
// the epoch and the source; which of MHHW, MHW, MSL, MLW and MLLW the prediction and graph windows
// draw as reference lines, and whether the levels shown are referred to chart datum LAT. "Save"
// hands the datums to on_saved, which keeps them with the station. The work runs on a worker
// thread with a progress bar and a Cancel button.
class TTideDatumsDlg final : public QDialog {
 public:
  enum class Source { kConstantsFile = 0, kTcdStation = 1, kRecords = 2 };

  // current: what the station keeps now (shown until new datums are worked out).
  TTideDatumsDlg(Scheduler& scheduler, std::vector<std::string> channels, std::string record_folder,
                 int utc_year, const std::optional<tides::StationDatums>& current,
                 QWidget* parent = nullptr);
  ~TTideDatumsDlg() override;

  void SelectSource(Source source);
  // Starts the work with what the fields hold.
  void Compute();
  bool Busy() const { return job_.Running(); }
  // The table shown, with the lines and datum chosen; nullopt before any.
  std::optional<tides::StationDatums> Shown() const;
  // Hands what is shown to on_saved.
  void Save();

  std::function<void(const tides::StationDatums&)> on_saved;

  // The fields, for the program's own tests.
  QLineEdit* ConstantsEdit() const { return source_->constants(); }
  QLineEdit* StationEdit() const { return source_->station(); }
  QComboBox* ChannelBox() const { return source_->channel(); }
  QLineEdit* RecordsEdit() const { return source_->records(); }
  QLineEdit* ReferenceEdit() const { return source_->reference(); }
  QSpinBox* FromBox() const { return from_year_; }
  QSpinBox* ToBox() const { return to_year_; }
  QTableWidget* Table() const { return table_; }
  QLabel* SourceLabel() const { return source_label_; }
  QLabel* StatusLabel() const { return status_; }
  QCheckBox* LineBox(const std::string& datum) const;
  QCheckBox* ReferToLatBox() const { return refer_to_lat_; }
  QPushButton* ComputeButton() const { return compute_; }
  QPushButton* SaveButton() const { return save_; }

 private:
  void Show(const tides::StationDatums& datums);
  void Finished(std::optional<std::string> error, tides::StationDatums datums);
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

  std::unique_ptr<TTideSourceFields> source_;
  QSpinBox* from_year_;
  QSpinBox* to_year_;
  QTableWidget* table_;
  QLabel* source_label_;
  QLabel* status_;
  std::vector<QCheckBox*> lines_;
  QCheckBox* refer_to_lat_;
  QProgressBar* progress_;
  QPushButton* compute_;
  QPushButton* cancel_;
  QPushButton* save_;

  int utc_year_;
  std::optional<tides::StationDatums> shown_;
  // The work's thread; declared last, so it has ended before the widgets it reports to go.
  BackgroundJob job_;
};

}  // namespace hl
