#pragma once
// The early-warning windows: "Sea-level Anomaly" (a channel's level with the two forecasts, the
// signal and the alert level, and the surge outlook) and the Settings window's Warning tab. They
// draw what the station's warning logic holds and hand edits back to it.

#include <QDialog>
#include <QWidget>
#include <array>

#include "warning/WarningDraft.h"

class QCheckBox;
class QChart;
class QComboBox;
class QLabel;
class QLineEdit;
class QLineSeries;
class QMainWindow;
class QPlainTextEdit;
class QValueAxis;
class QDateTimeAxis;

namespace hl {

class Station;

class AnomalyWindow final : public QDialog {
 public:
  AnomalyWindow(Station& station, QWidget* parent = nullptr);
  // Shows channel k (0-based) when the detector watches it.
  void ShowChannel(int channel);
  int Channel() const { return channel_; }
  // Draws the channel's points again (a new point came).
  void Refresh();
  // For the tests: the series as drawn.
  const QLineSeries* Level() const { return level_; }
  const QLineSeries* Signal() const { return signal_; }
  QString StateText() const;
  QString OutlookText() const;

 private:
  Station& station_;
  int channel_ = -1;
  QComboBox* channels_;
  QChart* chart_;
  QLineSeries* level_;
  QLineSeries* long_;
  QLineSeries* short_;
  QLineSeries* signal_;
  QLineSeries* alert_;
  QDateTimeAxis* time_axis_;
  QValueAxis* level_axis_;
  QValueAxis* signal_axis_;
  QLabel* state_;
  QLabel* outlook_;
};

// The Warning tab: one channel's detector and surge settings, and the alert routes. "Apply"
// checks every field, hands the settings to the station and writes them with the configuration.
class WarningSettingsPage final : public QWidget {
 public:
  WarningSettingsPage(Station& station, QWidget* parent = nullptr);
  void Reload();
  // False (and the problems shown) when a field is wrong or the configuration was not written.
  bool Apply();
  QString Problems() const;

 private:
  void ShowChannel(int channel);
  warn::ChannelFields ChannelFieldsNow() const;
  warn::AlertFields AlertFieldsNow() const;

  Station& station_;
  int channel_ = -1;
  QComboBox* channels_;
  QCheckBox* enabled_;
  std::array<QLineEdit*, 6> detector_{};  // long, short, ratio, add, threshold, raise level
  std::array<QLabel*, 6> defaults_{};
  QLineEdit* datum_;
  QLineEdit* datum_height_;
  QPlainTextEdit* classes_;
  QLineEdit* skew_;
  QLineEdit* hold_off_;
  QLineEdit* area_;
  QLineEdit* latitude_;
  QLineEdit* longitude_;
  QCheckBox* mqtt_;
  QCheckBox* email_;
  QLineEdit* smtp_url_;
  QLineEdit* smtp_from_;
  QLineEdit* smtp_to_;
  QLineEdit* smtp_credentials_;
  QCheckBox* starttls_;
  QCheckBox* webhook_;
  QLineEdit* webhook_urls_;
  QCheckBox* webhook_json_;
  QLabel* problems_;
};

class WarningUi {
 public:
  // Adds the Warning menu to the window and follows the detector's points.
  WarningUi(QMainWindow& window, Station& station);
  ~WarningUi();
  AnomalyWindow* ShowAnomaly();

 private:
  QMainWindow& window_;
  Station& station_;
  AnomalyWindow* anomaly_ = nullptr;
};

}  // namespace hl
