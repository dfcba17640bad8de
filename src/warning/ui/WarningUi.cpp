/*
 * Provides the anomaly chart window, the warning settings page and the menu entry that opens the
 * chart. The chart window redraws from the station's recent points whenever the sample callback or
 * a channel choice asks for it, and keeps no samples beyond what the chart shows. The settings
 * page moves text between its widgets and the field structs, and leaves parsing and checking to
 * Collect; nothing reaches the station until Apply finds no problems. In both channel lists the
 * item data holds the station's channel number, and the code goes by that, not by the row.
 */
#include "warning/ui/WarningUi.h"

#include <QAction>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimeZone>
#include <QVBoxLayout>
#include <QValueAxis>
#include <cmath>

#include "app/Station.h"
#include "warning/WarningConfig.h"

namespace hl {
namespace {

// Rounds to the nearest millisecond, because a time held as a floating-point number may fall just
// short: 59.9999999 s becomes 60000 ms, not 59999.
QDateTime ToQt(TDateTime utc) {
  return QDateTime::fromMSecsSinceEpoch(
      static_cast<qint64>(std::llround(ToUnixSeconds(utc) * 1000)), QTimeZone::utc());
}

// A value that is not known yet shows as a dash instead of "nan m".
QString Metres(double v) {
  return std::isfinite(v) ? QString::number(v, 'f', 3) + " m" : QString("–");
}

}  // namespace

// Builds the list, chart and labels, then shows the first watched channel. The list's signal is
// connected last, since ShowChannel ends in Refresh, which needs the series, axes and labels to
// exist.
AnomalyWindow::AnomalyWindow(Station& station, QWidget* parent)
    : QDialog(parent), station_(station) {
  setWindowTitle("Sea-level Anomaly");
  setObjectName("SeaLevelAnomaly");
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel("&Channel:", this));
  channels_ = new QComboBox(this);
  channels_->setObjectName("AnomalyChannel");
  top->addWidget(channels_, 1);
  layout->addLayout(top);
  // Unwatched channels are skipped, so rows and channel numbers can differ: with channels 0 and 2
  // watched, row 1 carries channel 2 as its data.
  for (int k = 0; k < station_.warning().ChannelCount(); ++k)
    if (station_.warning().Watched(k))
      channels_->addItem(QString::fromStdString(station_.warning().ChannelName(k)), k);
  // The label was the first item added to the row. Its shortcut works only with a buddy, and the
  // list did not exist when the label was made.
  qobject_cast<QLabel*>(top->itemAt(0)->widget())->setBuddy(channels_);

  chart_ = new QChart;
  level_ = new QLineSeries;
  level_->setName("Level");
  long_ = new QLineSeries;
  long_->setName("Long forecast");
  short_ = new QLineSeries;
  short_->setName("Short forecast");
  signal_ = new QLineSeries;
  signal_->setName("Signal");
  alert_ = new QLineSeries;
  alert_->setName("Alert level / 10");
  for (QLineSeries* s : {level_, long_, short_, signal_, alert_}) chart_->addSeries(s);
  time_axis_ = new QDateTimeAxis;
  time_axis_->setFormat("HH:mm");
  time_axis_->setTitleText("UTC");
  level_axis_ = new QValueAxis;
  level_axis_->setTitleText("Level (m)");
  signal_axis_ = new QValueAxis;
  signal_axis_->setTitleText("Signal (m), alert level / 10");
  chart_->addAxis(time_axis_, Qt::AlignBottom);
  chart_->addAxis(level_axis_, Qt::AlignLeft);
  chart_->addAxis(signal_axis_, Qt::AlignRight);
  // A series can be attached to an axis only once both belong to the chart, so these loops follow
  // addSeries and addAxis. Levels use the left axis; the much smaller signal gets its own on the
  // right.
  for (QLineSeries* s : {level_, long_, short_}) {
    s->attachAxis(time_axis_);
    s->attachAxis(level_axis_);
  }
  for (QLineSeries* s : {signal_, alert_}) {
    s->attachAxis(time_axis_);
    s->attachAxis(signal_axis_);
  }
  auto* view = new QChartView(chart_, this);
  view->setMinimumSize(640, 360);
  layout->addWidget(view, 1);
  state_ = new QLabel(this);
  state_->setObjectName("AnomalyState");
  outlook_ = new QLabel(this);
  outlook_->setObjectName("SurgeOutlook");
  outlook_->setWordWrap(true);
  layout->addWidget(state_);
  layout->addWidget(outlook_);
  connect(channels_, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (index >= 0) ShowChannel(channels_->itemData(index).toInt());
  });
  // The first row became current before the signal was connected, so the first channel has to be
  // shown by hand.
  if (channels_->count() > 0)
    ShowChannel(channels_->itemData(0).toInt());
  else
    state_->setText("No channel is watched: the detector runs on the tide channels.");
}

// Switches the window to a watched channel and redraws; for an unwatched one it leaves the window
// as it was.
void AnomalyWindow::ShowChannel(int channel) {
  if (!station_.warning().Watched(channel)) return;
  channel_ = channel;
  const int index = channels_->findData(channel);
  // Changing the row emits the signal that calls ShowChannel again. That inner call finds the row
  // already right and goes no deeper, which is what ends the recursion.
  if (index >= 0 && channels_->currentIndex() != index) channels_->setCurrentIndex(index);
  Refresh();
}

// Rebuilds the series from the station's recent points, fits the axes and rewrites both texts.
// Doing it whole each time means points the station has dropped vanish from the chart too.
void AnomalyWindow::Refresh() {
  if (channel_ < 0) return;
  const auto& points = station_.warning().Recent(channel_);
  QList<QPointF> level, lf, sf, sig, alert;
  // Infinite starting values let the first finite level set both ends. If there is none, low stays
  // infinite and the level axis keeps its range.
  double low = INFINITY, high = -INFINITY, top = 0.1;
  for (const warn::AnomalyPoint& p : points) {
    const double x = static_cast<double>(ToQt(p.utc).toMSecsSinceEpoch());
    if (std::isfinite(p.value)) {
      level.append({x, p.value});
      low = std::min(low, p.value);
      high = std::max(high, p.value);
    }
    // Each series takes only its finite values, so a forecast line may start later than the level
    // line; the shared time on x keeps them aligned.
    if (std::isfinite(p.step.long_forecast)) lf.append({x, p.step.long_forecast});
    if (std::isfinite(p.step.short_forecast)) sf.append({x, p.step.short_forecast});
    if (std::isfinite(p.step.signal)) {
      sig.append({x, p.step.signal});
      top = std::max(top, p.step.signal);
    }
    // Divided by ten to share the signal's axis: level 3 draws at 0.3.
    alert.append({x, p.step.level / 10.0});
  }
  // replace swaps a whole series in one step, where appending to it point by point would notify
  // the chart each time.
  level_->replace(level);
  long_->replace(lf);
  short_->replace(sf);
  signal_->replace(sig);
  alert_->replace(alert);
  if (!points.empty()) {
    time_axis_->setRange(ToQt(points.front().utc), ToQt(points.back().utc));
    // A margin of 5 cm keeps the axis from collapsing when the level is constant: 3.10 to 3.40 m
    // shows as 3.05 to 3.45.
    if (std::isfinite(low)) level_axis_->setRange(low - 0.05, high + 0.05);
    // The axis reaches at least 1.1, so alert level 10, drawn at 1.0, still fits. A signal of 2 m
    // stretches it to 2.2.
    signal_axis_->setRange(0, std::max(top, 1.0) * 1.1);
  }
  state_->setText(StateText());
  outlook_->setText(OutlookText());
}

// Describes the newest point only, together with the windows and interval it is judged by.
QString AnomalyWindow::StateText() const {
  if (channel_ < 0) return {};
  const auto& points = station_.warning().Recent(channel_);
  const warn::ChannelDetector* d = station_.warning().Detector(channel_);
  if (points.empty() || !d) return "Waiting for samples";
  const warn::AnomalyPoint& p = points.back();
  // The channel's detector object can exist before its inner detector does; default parameters
  // stand in until then.
  const warn::AnomalyParams& params =
      d->Detector() ? d->Detector()->Params() : warn::AnomalyParams{};
  // The call with four strings fills %1 to %4 in one pass, which leaves %5 for the alert level.
  QString text = QString("%1 UTC  level %2  signal %3  RMS %4  alert level %5")
                     .arg(QString::fromStdString(FormatIsoUtc(p.utc)), Metres(p.value),
                          Metres(p.step.signal), Metres(p.step.rms))
                     .arg(p.step.level);
  text += QString("  (windows %1 and %2 samples of %3 s)")
              .arg(params.long_window)
              .arg(params.short_window)
              .arg(d->IntervalSeconds());
  if (p.step.alert) text += "  ANOMALY";
  return text;
}

// Gives the surge now, the expected peak and a line per surge class. Without an outlook or a
// configuration it gives a hint instead.
QString AnomalyWindow::OutlookText() const {
  if (channel_ < 0) return {};
  const auto& outlook = station_.warning().Outlook(channel_);
  const warn::ChannelWarningConfig* config = station_.warning().Config(channel_);
  if (!outlook || !config) return "No surge outlook: give the channel a datum height.";
  QString text =
      QString(
          "Surge %1 (observed %2, predicted %3); next 6 h on persistence: peak %4 "
          "at %5 UTC.")
          .arg(Metres(outlook->surge), Metres(outlook->observed), Metres(outlook->predicted),
               Metres(outlook->peak), QString::fromStdString(FormatIsoUtc(outlook->peak_time)));
  // The classes come from the configuration and the times from the outlook, matched by position,
  // so the shorter of the two sets the end.
  for (size_t k = 0; k < config->classes.size() && k < outlook->reached.size(); ++k) {
    // Both arguments go into one arg call, so a class name that happens to contain "%2" is left as
    // it is.
    text += QString("\n%1 (%2): ")
                .arg(QString::fromStdString(config->classes[k].name),
                     Metres(warn::ClassLevel(*config, k)));
    // An empty entry means the class is not reached within the outlook.
    text += outlook->reached[k]
                ? QString::fromStdString("reached at " + FormatIsoUtc(*outlook->reached[k]))
                : QString("not within 6 h");
  }
  return text;
}

// Lays out the channel's fields above the alert routes, then lets Reload fill them. The widgets
// must all exist before Reload runs, as it writes to them without checking.
WarningSettingsPage::WarningSettingsPage(Station& station, QWidget* parent)
    : QWidget(parent), station_(station) {
  setObjectName("WarningSettings");
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  channels_ = new QComboBox(this);
  channels_->setObjectName("WarningChannel");
  form->addRow("&Channel:", channels_);
  enabled_ = new QCheckBox("&Watch this channel for anomalies", this);
  enabled_->setObjectName("WarningEnabled");
  form->addRow(enabled_);
  // The order of these labels is shared by the object names below, the values and defaults in
  // ShowChannel, and the values in ChannelFieldsNow. A field added or moved in one must change in
  // all of them, or a number lands under the wrong label.
  const char* names[] = {"&Long window (samples):",
                         "&Short window (samples):",
                         "&Ratio:",
                         "A&dd (m):",
                         "&Threshold (m):",
                         "Raise le&vel:"};
  const char* objects[] = {"LongWindow", "ShortWindow", "Ratio", "Add", "Threshold", "RaiseLevel"};
  for (size_t i = 0; i < detector_.size(); ++i) {
    auto* row = new QHBoxLayout;
    detector_[i] = new QLineEdit(this);
    detector_[i]->setObjectName(objects[i]);
    defaults_[i] = new QLabel(this);
    row->addWidget(detector_[i]);
    row->addWidget(defaults_[i]);
    // A row of two widgets takes no buddy of its own: the label names the field's shortcut.
    auto* label = new QLabel(names[i], this);
    label->setBuddy(detector_[i]);
    form->addRow(label, row);
  }
  datum_ = new QLineEdit(this);
  datum_height_ = new QLineEdit(this);
  datum_height_->setObjectName("DatumHeight");
  classes_ = new QPlainTextEdit(this);
  classes_->setObjectName("SurgeClasses");
  classes_->setPlaceholderText("minor flooding,0.5");
  classes_->setMaximumHeight(70);
  skew_ = new QLineEdit(this);
  form->addRow("Dat&um:", datum_);
  form->addRow("Datum &height (m):", datum_height_);
  form->addRow("Surge classes (name,m above):", classes_);
  form->addRow("Sk&ew surge (m):", skew_);
  layout->addLayout(form);

  auto* alerts = new QFormLayout;
  hold_off_ = new QLineEdit(this);
  hold_off_->setObjectName("HoldOff");
  area_ = new QLineEdit(this);
  latitude_ = new QLineEdit(this);
  longitude_ = new QLineEdit(this);
  mqtt_ = new QCheckBox("Retained CAP message on the alert &topic", this);
  email_ = new QCheckBox("&E-mail", this);
  email_->setObjectName("EmailOn");
  smtp_url_ = new QLineEdit(this);
  smtp_url_->setObjectName("SmtpUrl");
  smtp_url_->setPlaceholderText("smtp://mail.example.org:587");
  smtp_from_ = new QLineEdit(this);
  smtp_to_ = new QLineEdit(this);
  smtp_credentials_ = new QLineEdit(this);
  starttls_ = new QCheckBox("Require STARTTLS", this);
  webhook_ = new QCheckBox("&Web hook", this);
  webhook_urls_ = new QLineEdit(this);
  webhook_urls_->setObjectName("WebhookUrls");
  webhook_json_ = new QCheckBox("Send JSON instead of CAP XML", this);
  alerts->addRow("Hold-off (s):", hold_off_);
  alerts->addRow("Area:", area_);
  // The lambda is called at once; it only serves to put two fields in one form row.
  alerts->addRow("Latitude, longitude:", [&] {
    auto* row = new QHBoxLayout;
    row->addWidget(latitude_);
    row->addWidget(longitude_);
    return row;
  }());
  alerts->addRow(mqtt_);
  alerts->addRow(email_);
  alerts->addRow("SMTP URL:", smtp_url_);
  alerts->addRow("From:", smtp_from_);
  alerts->addRow("To (comma between):", smtp_to_);
  alerts->addRow("Credentials file:", smtp_credentials_);
  alerts->addRow(starttls_);
  alerts->addRow(webhook_);
  alerts->addRow("URLs (comma between):", webhook_urls_);
  alerts->addRow(webhook_json_);
  layout->addLayout(alerts);

  problems_ = new QLabel(this);
  problems_->setObjectName("WarningProblems");
  problems_->setWordWrap(true);
  layout->addWidget(problems_);
  auto* apply = new QPushButton("Apply &warning settings", this);
  apply->setObjectName("ApplyWarning");
  layout->addWidget(apply, 0, Qt::AlignLeft);
  layout->addStretch();
  connect(channels_, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (index >= 0) ShowChannel(channels_->itemData(index).toInt());
  });
  connect(apply, &QPushButton::clicked, this, [this] { Apply(); });
  Reload();
}

// Refills the channel list and the alert fields from the station, then shows a channel. Text typed
// but not applied is replaced.
void WarningSettingsPage::Reload() {
  // The channels as the configuration last read made them.
  const QString shown = channels_->currentText();
  {
    // Clearing and refilling the list changes its current row, which would call ShowChannel for
    // channels nobody chose. With signals blocked, the one call at the end does the work.
    const QSignalBlocker block(channels_);
    channels_->clear();
    for (int k = 0; k < station_.warning().ChannelCount(); ++k)
      channels_->addItem(QString::fromStdString(station_.warning().ChannelName(k)), k);
    // The channel is found again by name because its number may have changed with the
    // configuration. If the name is gone, the first row is taken.
    const int again = channels_->findText(shown);
    channels_->setCurrentIndex(again >= 0 ? again : 0);
  }
  const warn::AlertFields a = warn::FieldsOf(station_.alerts().Settings());
  hold_off_->setText(QString::fromStdString(a.hold_off));
  area_->setText(QString::fromStdString(a.area));
  latitude_->setText(QString::fromStdString(a.latitude));
  longitude_->setText(QString::fromStdString(a.longitude));
  mqtt_->setChecked(a.mqtt);
  email_->setChecked(a.email);
  smtp_url_->setText(QString::fromStdString(a.smtp_url));
  smtp_from_->setText(QString::fromStdString(a.smtp_from));
  smtp_to_->setText(QString::fromStdString(a.smtp_to));
  smtp_credentials_->setText(QString::fromStdString(a.smtp_credentials));
  starttls_->setChecked(a.smtp_starttls);
  webhook_->setChecked(a.webhook);
  webhook_urls_->setText(QString::fromStdString(a.webhook_urls));
  webhook_json_->setChecked(a.webhook_json);
  if (channels_->count() > 0) ShowChannel(channels_->currentData().toInt());
}

// Fills the channel's fields from its configuration and makes it the channel that Apply writes to.
// Without a configuration both the fields and channel_ stay as they are.
void WarningSettingsPage::ShowChannel(int channel) {
  const warn::ChannelWarningConfig* config = station_.warning().Config(channel);
  if (!config) return;
  channel_ = channel;
  // Decides the check box when the configuration does not say: on for a tide channel, off for
  // others.
  const bool tide = station_.store().Channel(channel).slot == kSlotTide;
  const warn::ChannelFields f = warn::FieldsOf(*config, tide);
  enabled_->setChecked(f.enabled);
  const std::string* values[] = {&f.long_window, &f.short_window, &f.ratio,
                                 &f.add,         &f.threshold,    &f.raise_level};
  const warn::ChannelDetector* d = station_.warning().Detector(channel);
  // Defaults depend on the sampling interval; 60 s is assumed until the detector knows it.
  const double interval = d && d->IntervalSeconds() > 0 ? d->IntervalSeconds() : 60;
  const warn::AnomalyParams p = warn::DefaultAnomalyParams(interval);
  const QString defaults[] = {QString::number(p.long_window), QString::number(p.short_window),
                              QString::number(p.ratio),       QString::number(p.add),
                              QString::number(p.threshold),   QString::number(p.raise_level)};
  for (size_t i = 0; i < detector_.size(); ++i) {
    detector_[i]->setText(QString::fromStdString(*values[i]));
    // An unset option leaves the field empty, so the default shows through as the placeholder. The
    // label beside it keeps the default in view once something is typed.
    detector_[i]->setPlaceholderText(defaults[i]);
    defaults_[i]->setText(QString("default at %1 s: %2").arg(interval).arg(defaults[i]));
  }
  datum_->setText(QString::fromStdString(f.datum));
  datum_height_->setText(QString::fromStdString(f.datum_height));
  classes_->setPlainText(QString::fromStdString(f.classes));
  skew_->setText(QString::fromStdString(f.skew_surge));
}

// Collects the texts unparsed. They are trimmed because Number accepts leading blanks but refuses
// trailing ones, so "3 " would count as an error.
warn::ChannelFields WarningSettingsPage::ChannelFieldsNow() const {
  warn::ChannelFields f;
  f.enabled = enabled_->isChecked();
  std::string* values[] = {&f.long_window, &f.short_window, &f.ratio,
                           &f.add,         &f.threshold,    &f.raise_level};
  for (size_t i = 0; i < detector_.size(); ++i)
    *values[i] = detector_[i]->text().trimmed().toStdString();
  f.datum = datum_->text().trimmed().toStdString();
  f.datum_height = datum_height_->text().trimmed().toStdString();
  // Left untrimmed: Collect skips blank lines itself.
  f.classes = classes_->toPlainText().toStdString();
  f.skew_surge = skew_->text().trimmed().toStdString();
  return f;
}

// Trimming also turns a field of blanks into an empty one, which Collect takes as not given.
warn::AlertFields WarningSettingsPage::AlertFieldsNow() const {
  warn::AlertFields a;
  a.hold_off = hold_off_->text().trimmed().toStdString();
  a.area = area_->text().trimmed().toStdString();
  a.latitude = latitude_->text().trimmed().toStdString();
  a.longitude = longitude_->text().trimmed().toStdString();
  a.mqtt = mqtt_->isChecked();
  a.email = email_->isChecked();
  a.smtp_url = smtp_url_->text().trimmed().toStdString();
  a.smtp_from = smtp_from_->text().trimmed().toStdString();
  a.smtp_to = smtp_to_->text().trimmed().toStdString();
  a.smtp_credentials = smtp_credentials_->text().trimmed().toStdString();
  a.smtp_starttls = starttls_->isChecked();
  a.webhook = webhook_->isChecked();
  a.webhook_urls = webhook_urls_->text().trimmed().toStdString();
  a.webhook_json = webhook_json_->isChecked();
  return a;
}

// Works in two stages: both parts are parsed and checked first, and only if neither has a problem
// are they handed to the station and written to the file. One mistake in an alert field therefore
// holds back the channel's settings too. Returns true only when the file was written as well.
bool WarningSettingsPage::Apply() {
  std::vector<std::string> problems;
  const warn::ChannelWarningConfig* base = station_.warning().Config(channel_);
  warn::ChannelWarningConfig channel;
  // Without a channel configuration the channel part is skipped, here and below, and the alert
  // settings can still be applied.
  if (base) channel = warn::Collect(ChannelFieldsNow(), *base, problems);
  const warn::AlertSettings alerts =
      warn::Collect(AlertFieldsNow(), station_.alerts().Settings(), problems);
  QString text;
  // Channel and alert problems are listed together, so they can be corrected in one go.
  for (const std::string& p : problems) text += QString::fromStdString(p) + "\n";
  problems_->setText(text.trimmed());
  if (!problems.empty()) return false;
  const std::string name = station_.warning().ChannelName(channel_);
  // From here on base is only tested for null, not read, since the configuration it points to is
  // being replaced.
  if (base) station_.warning().SetChannelConfig(channel_, channel);
  station_.ApplyAlerts(alerts);
  const auto failure = station_.WriteIniFile([&](IniDocument& ini) {
    if (base) warn::WriteWarningKeys(ini, name, channel);
  });
  // The station has been given the new settings by now; a failed write does not take them back.
  if (failure) {
    problems_->setText("The configuration was not written: " + QString::fromStdString(*failure));
    return false;
  }
  problems_->setText("Applied and written.");
  return true;
}

// Returns the label's text as it stands, so after a successful Apply this is the success message
// and not an empty string.
QString WarningSettingsPage::Problems() const {
  return problems_->text();
}

// Adds the menu and subscribes to new samples. The menu bar must already hold the Window menu for
// the new one to be placed before it.
WarningUi::WarningUi(QMainWindow& window, Station& station) : window_(window), station_(station) {
  QMenu* menu = new QMenu("Warnin&g", window_.menuBar());
  QAction* anomaly = menu->addAction("Sea-level &Anomaly...");
  anomaly->setObjectName("SeaLevelAnomaly");
  QObject::connect(anomaly, &QAction::triggered, &window_, [this] { ShowAnomaly(); });
  // Stays null when no title matches, ampersand included; insertMenu then appends the menu at the
  // end.
  QAction* before = nullptr;
  for (QAction* a : window_.menuBar()->actions())
    if (a->text() == "&Window") before = a;
  window_.menuBar()->insertMenu(before, menu);
  // Redraws only for the channel on display and only while the window is visible. ShowAnomaly
  // refreshes on opening, which makes up for the samples skipped while it was hidden.
  station_.warning().on_point = [this](int channel) {
    if (anomaly_ && anomaly_->Channel() == channel && anomaly_->isVisible()) anomaly_->Refresh();
  };
}

// The callback captures this object, so it must be removed before the object goes; the station
// would otherwise call into freed memory at the next sample.
WarningUi::~WarningUi() {
  station_.warning().on_point = nullptr;
}

// Creates the window on first use and reuses it afterwards, so the chosen channel is still
// selected when it is opened again. The main window is its parent and owns it.
AnomalyWindow* WarningUi::ShowAnomaly() {
  if (!anomaly_) anomaly_ = new AnomalyWindow(station_, &window_);
  anomaly_->Refresh();
  anomaly_->show();
  anomaly_->raise();
  return anomaly_;
}

}  // namespace hl
