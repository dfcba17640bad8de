#pragma once

#include <QDialog>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "app/SettingsDraft.h"

class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace hl {

class Station;

// "Settings": what the configuration file holds for the operator to change without editing it.
// General (view points, old data period, file period and the three folders), the stations
// (names, and per channel fitted, label, units and the spread limits of the last-data window),
// the prediction file of each station's slot, and the way to the quality windows. Every field
// is checked as it is typed, with its range beside it; "OK" and "Apply" stay off while any
// field is wrong. Applying writes through the station's configuration write.
class SettingsWindow final : public QDialog {
 public:
  explicit SettingsWindow(Station& station, QWidget* parent = nullptr);

  // Fills every field from the station's settings now.
  void Reload();
  // "Apply": false when a field is wrong or the file could not be written.
  bool Apply();

  // After an accepted apply: the main window makes the files and loads the prediction slots.
  std::function<void(const SettingsApplied&)> on_applied;
  // The quality windows (and any other window of settings kept elsewhere).
  std::function<void()> show_quality_control;
  std::function<void()> show_alarms;
  std::function<void()> show_network;

 private:
  QWidget* GeneralPage();
  QWidget* StationsPage();
  QWidget* PredictionsPage();
  QWidget* QualityPage();
  QWidget* NetworkPage();
  QWidget* WebPage();
  QLineEdit* AddFolderRow(QFormLayout* form, const QString& caption, const QString& name);
  // The channel table into the draft's station shown now, and back.
  void StoreChannels();
  void ShowStation(int k);
  void UpdatePredictionCaptions();
  // Collects the draft from the fields and lists its problems.
  SettingsDraft Collect(std::vector<std::string>& problems) const;
  void Revalidate();

  Station& station_;
  SettingsDraft draft_;
  int shown_station_ = 0;  // 0..4
  bool filling_ = false;

  QLineEdit* view_points_;
  QLineEdit* old_data_;
  QComboBox* period_;
  QLineEdit* daily_;
  QLineEdit* backup_;
  QLineEdit* remote_;
  QComboBox* station_choice_;
  QLineEdit* station_name_;
  QTableWidget* channels_;
  std::array<QLabel*, 5> prediction_captions_{};
  std::array<QLineEdit*, 5> prediction_files_{};
  QLabel* problems_;
  QLabel* restart_note_;
  QPushButton* ok_;
  QPushButton* apply_;
};

}  // namespace hl
