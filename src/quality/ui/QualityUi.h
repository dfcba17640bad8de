#pragma once
// The quality control and alarms of the main window: the "Quality" menu with its "Quality
// Control" settings window and "Alarms" window, the alarm banner across the top of the window,
// and the bell (or the configured sound file) for each new alarm.

#include <QDialog>
#include <QFrame>
#include <functional>
#include <string>
#include <vector>

#include "quality/Alarms.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QMainWindow;
class QPushButton;
class QTabWidget;
class QTableWidget;

namespace hl {

class Station;

// The banner: the newest alarm that waits for acknowledgement, red while it is active, amber once
// it has cleared; hidden when none waits.
class AlarmBanner final : public QFrame {
 public:
  AlarmBanner(Station& station, QWidget* parent);
  void Refresh();
  QString Text() const;
  bool Red() const { return red_; }
  QPushButton* AcknowledgeButton() const { return acknowledge_; }

  std::function<void()> show_alarms;

 private:
  Station& station_;
  QLabel* text_;
  QPushButton* acknowledge_;
  bool red_ = false;
};

// Active and recent alarms, with acknowledgement and shelving, and the alarm history with its
// filters.
class AlarmsWindow final : public QDialog {
 public:
  static constexpr double kMaxShelveHours = 168;  // a week

  AlarmsWindow(Station& station, QWidget* parent);
  void Refresh();
  QTableWidget* Table() const { return table_; }
  QTableWidget* History() const { return history_; }
  QComboBox* HistoryKind() const { return history_kind_; }
  QComboBox* HistoryEvent() const { return history_event_; }
  QLineEdit* HistoryText() const { return history_text_; }
  QTabWidget* Tabs() const { return tabs_; }
  void AcknowledgeSelected();
  // Shelves the selected alarms; the reason it could not, or empty when done.
  QString ShelveSelected(double hours, const QString& reason);

 private:
  void AskShelve();
  void RefreshHistory();
  AlarmHistoryFilter Filter() const;
  std::vector<std::string> SelectedIds() const;

  Station& station_;
  QTabWidget* tabs_;
  QTableWidget* table_;
  QTableWidget* history_;
  QComboBox* history_kind_;
  QComboBox* history_event_;
  QLineEdit* history_text_;
  QLabel* history_count_;
};

// Per channel, the tests' thresholds and the alarms, as the [QC <channel>] keys write them.
class QualityControlWindow final : public QDialog {
 public:
  QualityControlWindow(Station& station, QWidget* parent);
  // Shows the settings of channel k (0-based).
  void ShowChannel(int channel);
  // Checks every field; writes the channel's section to the configuration file and hands the
  // settings to the station. False (and the reasons shown) when a field does not read or the
  // file cannot be written.
  bool Apply();
  QLineEdit* Field(int i) const { return fields_[i]; }
  QComboBox* Channels() const { return channels_; }
  QString Problems() const;

  enum FieldId {
    kGrossFail,
    kGrossSuspect,
    kSpike,
    kRate,
    kFlat,
    kGap,
    kHigh,
    kLow,
    kQcFail,
    kResidualFail,
    kResidualSuspect,
    kResidualRate,
    kShift,
    kTiming,
    kAttenuation,
    kFlatDistinct,
    kDifference,
    kDifferenceLimit,
    kDifferenceWindow,
    kDailyChecks,
    kDailyShift,
    kDailySpike,
    kAlarmDelays,
    kFields
  };
  // What the tests against the prediction see now: the lag, the range ratio and a level shift
  // waiting to be accepted; and the running difference from the partner sensor. Refreshed when
  // shown, on a channel change and by Accept level.
  void ShowResidualState();
  QLabel* ResidualState() const { return residual_state_; }
  QPushButton* AcceptLevelButton() const { return accept_level_; }

 private:
  Station& station_;
  QComboBox* channels_;
  QLabel* units_;
  QLineEdit* fields_[kFields];
  QLabel* problems_;
  QLabel* residual_state_;
  QPushButton* accept_level_;
};

class QualityUi {
 public:
  // Adds the menu and the banner to the window and follows the station's alarm board.
  QualityUi(QMainWindow& window, Station& station);
  ~QualityUi();

  AlarmBanner* Banner() const { return banner_; }
  AlarmsWindow* ShowAlarms();
  QualityControlWindow* ShowQualityControl();
  int BellsRung() const { return bells_; }

 private:
  void Ring();

  QMainWindow& window_;
  Station& station_;
  AlarmBanner* banner_ = nullptr;
  AlarmsWindow* alarms_window_ = nullptr;
  QualityControlWindow* qc_window_ = nullptr;
  int listener_ = 0;
  int bells_ = 0;
};

}  // namespace hl
