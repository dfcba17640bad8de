/*
 * Shows the alarms and the channels' test settings in a main window and hands the operator's
 * decisions back to the station. The alarm board's listener drives the display: a notification
 * redraws the banner and, once it has been opened, the alarms window, and rings when an alarm is
 * raised. The windows hold no alarm objects: a redraw reads the board again, and table rows refer
 * to alarms by id. Settings travel as text: typed fields become configuration keys, pass the
 * configuration reader's checks, are saved to the station's file and only then reach the running
 * tests.
 */
#include "quality/ui/QualityUi.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>

#include "app/Station.h"
#include "base/ui/ScrollPage.h"
#include "quality/QcConfig.h"

namespace hl {
namespace {

// The order is that of the field indices (kGrossFail, kGrossSuspect, ...) and of the keys in
// Apply: row i of the form takes label i, and its text is stored under key i. A label moved here
// alone would put the operator's numbers under another test's key.
const char* const kFieldLabels[] = {"Gross range fail (MIN,MAX)",
                                    "Gross range suspect (MIN,MAX)",
                                    "Spike (SUSPECT,FAIL)",
                                    "Rate of change per second (SUSPECT[,FAIL])",
                                    "Flat line (SUSPECT_S,FAIL_S,TOLERANCE)",
                                    "Gap (SECONDS)",
                                    "Alarm high (THRESHOLD,CLEAR[,SAMPLES])",
                                    "Alarm low (THRESHOLD,CLEAR[,SAMPLES])",
                                    "Alarm on QC fail (1 or 0)",
                                    "Residual range fail (MIN,MAX)",
                                    "Residual range suspect (MIN,MAX)",
                                    "Residual rate per second (SUSPECT[,FAIL])",
                                    "Level shift (WINDOW_S,MIN_STEP or on: 1800,0.05)",
                                    "Timing (SUSPECT_S,FAIL_S[,MIN_RANGE] or on: 120,600,0.3)",
                                    "Attenuation (SUSPECT,FAIL or on: 0.8,0.5)",
                                    "Flat line distinct values (N or on: 3)",
                                    "Difference with channel (NAME)",
                                    "Difference limit (SUSPECT[,FAIL]; 0.03)",
                                    "Difference median window (SECONDS; 86400)",
                                    "Daily checks (COMPLETENESS,DISTINCTNESS,RANGE_FACTOR)",
                                    "Daily shift (LOW,HIGH[,MIN_DAYS])",
                                    "Daily spike (WINDOW,MADS,SDS[,PASSES])",
                                    "Alarm delays (ON_S,OFF_S)"};

QString Iso(TDateTime utc) {
  return QString::fromStdString(FormatIsoUtc(utc));
}

}  // namespace

AlarmBanner::AlarmBanner(Station& station, QWidget* parent) : QFrame(parent), station_(station) {
  setObjectName("AlarmBanner");
  setAutoFillBackground(true);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(6, 3, 6, 3);
  text_ = new QLabel(this);
  QFont bold = text_->font();
  bold.setBold(true);
  text_->setFont(bold);
  acknowledge_ = new QPushButton("Acknowledge", this);
  acknowledge_->setObjectName("AlarmAcknowledge");
  auto* list = new QPushButton("Alarms...", this);
  layout->addWidget(text_, 1);
  layout->addWidget(acknowledge_);
  layout->addWidget(list);
  // The board is asked again at the click, so the alarm acknowledged is the one in front at that
  // moment; if the list has emptied meanwhile, the click does nothing.
  connect(acknowledge_, &QPushButton::clicked, this, [this] {
    const auto banner = station_.quality().alarms().Banner();
    if (!banner.empty()) station_.quality().alarms().Acknowledge(banner.front()->id);
  });
  connect(list, &QPushButton::clicked, this, [this] {
    if (show_alarms) show_alarms();
  });
  Refresh();
}

// Hides the banner when the board has nothing for it; otherwise shows the front alarm and how many
// stand behind it. Three alarms give the front one's text followed by (+2 more).
void AlarmBanner::Refresh() {
  const auto banner = station_.quality().alarms().Banner();
  if (banner.empty()) {
    hide();
    return;
  }
  const Alarm& newest = *banner.front();
  QString text = QString::fromStdString(newest.BannerText());
  if (banner.size() > 1) text += QString("   (+%1 more)").arg(banner.size() - 1);
  text_->setText(text);
  // An active alarm is white on red, one that has cleared but is still in the banner black on
  // amber. The colour follows the front alarm alone, so an active one further back does not turn
  // it red.
  red_ = newest.Active();
  QPalette p = palette();
  p.setColor(QPalette::Window, red_ ? QColor(0xD0, 0x00, 0x00) : QColor(0xFF, 0xBF, 0x00));
  p.setColor(QPalette::WindowText, red_ ? Qt::white : Qt::black);
  setPalette(p);
  text_->setPalette(p);
  show();
}

// isHidden tells of an explicit hide, so the text is also returned after show() while the main
// window itself is not yet on screen; isVisible would be false there.
QString AlarmBanner::Text() const {
  return isHidden() ? QString() : text_->text();
}

AlarmsWindow::AlarmsWindow(Station& station, QWidget* parent) : QDialog(parent), station_(station) {
  setWindowTitle("Alarms");
  setObjectName("AlarmsWindow");
  auto* layout = new QVBoxLayout(this);
  tabs_ = new QTabWidget(this);
  layout->addWidget(tabs_);

  auto* current = new QWidget(tabs_);
  auto* current_layout = new QVBoxLayout(current);
  table_ = new QTableWidget(0, 6, current);
  table_->setHorizontalHeaderLabels(
      {"State", "Alarm", "Raised", "Cleared", "Acknowledged", "Shelved"});
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->horizontalHeader()->setStretchLastSection(true);
  current_layout->addWidget(table_);
  auto* buttons = new QHBoxLayout();
  auto* ack = new QPushButton("Acknowledge", current);
  auto* ack_all = new QPushButton("Acknowledge All", current);
  auto* shelve = new QPushButton("Shelve...", current);
  shelve->setObjectName("AlarmShelve");
  shelve->setToolTip("Keep the selected alarm out of the banner for a time, with a reason");
  auto* unshelve = new QPushButton("Unshelve", current);
  buttons->addWidget(ack);
  buttons->addWidget(ack_all);
  buttons->addWidget(shelve);
  buttons->addWidget(unshelve);
  buttons->addStretch(1);
  current_layout->addLayout(buttons);
  tabs_->addTab(current, "Current");

  auto* past = new QWidget(tabs_);
  auto* past_layout = new QVBoxLayout(past);
  auto* filters = new QHBoxLayout();
  // The first entry of each filter box carries no data and stands for no restriction; the others
  // carry the enum value as an int, which Filter casts back. A kind or event left out of these
  // lists cannot be picked as a filter.
  history_kind_ = new QComboBox(past);
  history_kind_->setObjectName("HistoryKind");
  history_kind_->addItem("All kinds");
  for (AlarmKind k :
       {AlarmKind::kHigh, AlarmKind::kLow, AlarmKind::kQcFail, AlarmKind::kSilent,
        AlarmKind::kLogging, AlarmKind::kAnomaly, AlarmKind::kSurge, AlarmKind::kDispatch})
    history_kind_->addItem(QString::fromStdString(std::string(AlarmKindName(k))),
                           static_cast<int>(k));
  history_event_ = new QComboBox(past);
  history_event_->setObjectName("HistoryEvent");
  history_event_->addItem("All events");
  for (AlarmEvent e : {AlarmEvent::kRaised, AlarmEvent::kCleared, AlarmEvent::kAcknowledged,
                       AlarmEvent::kShelved, AlarmEvent::kUnshelved})
    history_event_->addItem(QString::fromStdString(std::string(AlarmEventName(e))),
                            static_cast<int>(e));
  history_text_ = new QLineEdit(past);
  history_text_->setObjectName("HistoryText");
  history_text_->setPlaceholderText("channel, station or text");
  history_text_->setClearButtonEnabled(true);
  filters->addWidget(new QLabel("Show", past));
  filters->addWidget(history_kind_);
  filters->addWidget(history_event_);
  filters->addWidget(history_text_, 1);
  past_layout->addLayout(filters);
  history_ = new QTableWidget(0, 5, past);
  history_->setObjectName("AlarmHistory");
  history_->setHorizontalHeaderLabels({"Time (UTC)", "Event", "Kind", "Alarm", "Details"});
  history_->setSelectionBehavior(QAbstractItemView::SelectRows);
  history_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  history_->horizontalHeader()->setStretchLastSection(true);
  past_layout->addWidget(history_);
  history_count_ = new QLabel(past);
  past_layout->addWidget(history_count_);
  tabs_->addTab(past, "History");

  auto* close_row = new QHBoxLayout();
  auto* close = new QPushButton("Close", this);
  close_row->addStretch(1);
  close_row->addWidget(close);
  layout->addLayout(close_row);
  connect(ack, &QPushButton::clicked, this, [this] { AcknowledgeSelected(); });
  connect(ack_all, &QPushButton::clicked, this,
          [this] { station_.quality().alarms().AcknowledgeAll(); });
  connect(shelve, &QPushButton::clicked, this, [this] { AskShelve(); });
  connect(unshelve, &QPushButton::clicked, this, [this] {
    for (const std::string& id : SelectedIds()) station_.quality().alarms().Unshelve(id);
  });
  connect(close, &QPushButton::clicked, this, &QDialog::close);
  // Connected after the boxes are filled: adding the first item to an empty combo box changes its
  // current index, and RefreshHistory would then run before the history table and its count label
  // exist.
  connect(history_kind_, &QComboBox::currentIndexChanged, this, [this] { RefreshHistory(); });
  connect(history_event_, &QComboBox::currentIndexChanged, this, [this] { RefreshHistory(); });
  connect(history_text_, &QLineEdit::textChanged, this, [this] { RefreshHistory(); });
  resize(820, 360);
  Refresh();
}

// Rebuilds the table from no rows, so a selection does not survive a refresh. The history tab is
// redone as well, so one call brings both tabs up to date.
void AlarmsWindow::Refresh() {
  const AlarmBoard& board = station_.quality().alarms();
  table_->setRowCount(0);
  const auto shelf_of = [&board](const std::string& id) -> const AlarmShelf* {
    for (const AlarmShelf& s : board.Shelves())
      if (s.id == id) return &s;
    return nullptr;
  };
  const auto add = [&](const Alarm& a) {
    const int row = table_->rowCount();
    table_->insertRow(row);
    const QString state = a.Active() ? "active" : "cleared";
    const AlarmShelf* shelf = shelf_of(a.id);
    const QString shelved =
        shelf ? "until " + Iso(shelf->until_utc) + ": " + QString::fromStdString(shelf->reason)
              : QString();
    const QString cells[] = {state,
                             QString::fromStdString(a.text),
                             Iso(a.raised_utc),
                             a.cleared_utc ? Iso(*a.cleared_utc) : QString(),
                             a.acknowledged ? "yes" : "no",
                             shelved};
    for (int c = 0; c < 6; ++c) {
      auto* item = new QTableWidgetItem(cells[c]);
      // The id sits in the cells of all six columns, so SelectedIds can take it from whichever
      // cell it is handed.
      item->setData(Qt::UserRole, QString::fromStdString(a.id));
      // Pink marks what still waits for the operator. Shelving or acknowledging takes the colour
      // away though the state column goes on saying active.
      if (a.Active() && !a.acknowledged && !shelf) item->setBackground(QColor(0xFF, 0xC0, 0xC0));
      table_->setItem(row, c, item);
    }
  };
  const auto& current = board.Current();
  for (auto it = current.rbegin(); it != current.rend(); ++it) add(*it);
  for (const Alarm& a : board.Recent()) add(a);
  table_->resizeColumnsToContents();
  RefreshHistory();
}

// Index 0 is the entry for all, so kind and event are set only above it and otherwise keep the
// filter's defaults. The text is trimmed, so blanks alone count as no text.
AlarmHistoryFilter AlarmsWindow::Filter() const {
  AlarmHistoryFilter f;
  if (history_kind_->currentIndex() > 0)
    f.kind = static_cast<AlarmKind>(history_kind_->currentData().toInt());
  if (history_event_->currentIndex() > 0)
    f.event = static_cast<AlarmEvent>(history_event_->currentData().toInt());
  f.contains = history_text_->text().trimmed().toStdString();
  return f;
}

void AlarmsWindow::RefreshHistory() {
  const AlarmBoard& board = station_.quality().alarms();
  const std::vector<AlarmHistoryEntry> entries = board.FilteredHistory(Filter());
  history_->setRowCount(0);
  // Newest first.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    const int row = history_->rowCount();
    history_->insertRow(row);
    const QString cells[] = {Iso(it->utc),
                             QString::fromStdString(std::string(AlarmEventName(it->event))),
                             QString::fromStdString(std::string(AlarmKindName(it->kind))),
                             QString::fromStdString(it->id), QString::fromStdString(it->text)};
    for (int c = 0; c < 5; ++c) history_->setItem(row, c, new QTableWidgetItem(cells[c]));
  }
  history_->resizeColumnsToContents();
  history_count_->setText(QString("%1 of %2 events (kept in %3)")
                              .arg(entries.size())
                              .arg(board.History().size())
                              .arg(QString::fromStdString(board.HistoryPath())));
}

// The table selects whole rows but hands over their cells one by one, so an id met before is
// skipped: two selected rows give twelve cells and at most two ids. The ids are copies, so callers
// can go on with them after the table has been rebuilt.
std::vector<std::string> AlarmsWindow::SelectedIds() const {
  std::vector<std::string> ids;
  for (const QTableWidgetItem* item : table_->selectedItems()) {
    const std::string id = item->data(Qt::UserRole).toString().toStdString();
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  }
  return ids;
}

void AlarmsWindow::AcknowledgeSelected() {
  for (const std::string& id : SelectedIds()) station_.quality().alarms().Acknowledge(id);
}

// Returns an empty string when the alarms were shelved, otherwise the sentence to show the
// operator. The selection, reason and hours are checked before the first Shelve, so a refused call
// changes nothing.
QString AlarmsWindow::ShelveSelected(double hours, const QString& reason) {
  const std::vector<std::string> ids = SelectedIds();
  if (ids.empty()) return "Select the alarm to shelve first.";
  if (reason.trimmed().isEmpty()) return "Say why the alarm is shelved.";
  if (!(hours > 0) || hours > kMaxShelveHours)
    return QString("Shelve for 1 minute to %1 hours.").arg(kMaxShelveHours);
  // TDateTime counts days, so 6 hours add 0.25. The end is worked out once and is the same for the
  // alarms selected together.
  const TDateTime until = station_.scheduler().clock().NowUtc() + hours / 24.0;
  for (const std::string& id : ids)
    station_.quality().alarms().Shelve(id, until, reason.trimmed().toStdString());
  return {};
}

// Asks for hours and reason in a modal dialog and leaves the checks to ShelveSelected. An empty
// reason is therefore found only after OK, when the dialog has closed and the answer comes up as a
// warning.
void AlarmsWindow::AskShelve() {
  QDialog ask(this);
  ask.setWindowTitle("Shelve Alarm");
  auto* form = new QFormLayout(&ask);
  auto* hours = new QDoubleSpinBox(&ask);
  // The lower bound is one minute, 0.0167 h, which the box rounds to its two decimals: the
  // smallest entry is 0.02 h, or 72 s.
  hours->setRange(1.0 / 60, kMaxShelveHours);
  hours->setDecimals(2);
  hours->setValue(1);
  hours->setSuffix(" h");
  auto* reason = new QLineEdit(&ask);
  reason->setPlaceholderText("gauge maintenance, known fault, ...");
  form->addRow("For", hours);
  form->addRow("Reason", reason);
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &ask);
  form->addRow(box);
  connect(box, &QDialogButtonBox::accepted, &ask, &QDialog::accept);
  connect(box, &QDialogButtonBox::rejected, &ask, &QDialog::reject);
  if (ask.exec() != QDialog::Accepted) return;
  const QString problem = ShelveSelected(hours->value(), reason->text());
  if (!problem.isEmpty()) QMessageBox::warning(this, "Shelve Alarm", problem);
}

QualityControlWindow::QualityControlWindow(Station& station, QWidget* parent)
    : QDialog(parent), station_(station) {
  setWindowTitle("Quality Control");
  setObjectName("QualityControlWindow");
  auto* layout = new QVBoxLayout(this);
  // The fields scroll, so that the window fits a small screen with its buttons in sight.
  auto* page = new QWidget(this);
  page->setObjectName("QcFields");
  auto* form = new QFormLayout(page);
  channels_ = new QComboBox(this);
  // An entry's position in this box is the channel's index throughout the window: ShowChannel,
  // Apply and AcceptLevel take it as it is. Sorting or filtering the box would break that.
  for (int k = 0; k < station_.quality().ChannelCount(); ++k)
    channels_->addItem(QString::fromStdString(station_.quality().ChannelName(k)));
  form->addRow("Channel", channels_);
  units_ = new QLabel(this);
  form->addRow("Units", units_);
  for (int i = 0; i < kFields; ++i) {
    fields_[i] = new QLineEdit(this);
    fields_[i]->setObjectName(QString("QcField%1").arg(i));
    // An empty delays field means the defaults, not off.
    fields_[i]->setPlaceholderText(i == kAlarmDelays ? "0,60" : "off");
    form->addRow(kFieldLabels[i], fields_[i]);
  }
  layout->addWidget(new ScrollPage(page, this), 1);
  problems_ = new QLabel(this);
  problems_->setStyleSheet("color: #c00000");
  problems_->setWordWrap(true);
  layout->addWidget(problems_);
  auto* residual = new QHBoxLayout();
  residual_state_ = new QLabel(this);
  residual_state_->setObjectName("ResidualState");
  residual_state_->setWordWrap(true);
  accept_level_ = new QPushButton("Accept &level", this);
  accept_level_->setObjectName("AcceptLevel");
  accept_level_->setToolTip(
      "Take the channel's present level as right: the shift found is written to the message log "
      "and the samples after it pass the level-shift test again");
  residual->addWidget(residual_state_, 1);
  residual->addWidget(accept_level_);
  layout->addLayout(residual);
  auto* buttons = new QHBoxLayout();
  auto* apply = new QPushButton("Apply", this);
  auto* close = new QPushButton("Close", this);
  buttons->addStretch(1);
  buttons->addWidget(apply);
  buttons->addWidget(close);
  layout->addLayout(buttons);
  connect(apply, &QPushButton::clicked, this, [this] { Apply(); });
  connect(close, &QPushButton::clicked, this, &QDialog::close);
  // Connected once the box is filled, since adding the first channel already changes the index and
  // the fields did not exist then; ShowChannel(0) below fills the form for the first time.
  connect(channels_, &QComboBox::currentIndexChanged, this, [this](int k) { ShowChannel(k); });
  connect(accept_level_, &QPushButton::clicked, this, [this] {
    station_.quality().AcceptLevel(channels_->currentIndex());
    ShowResidualState();
  });
  ShowChannel(0);
}

// Describes the channel's residual and difference tests and sets the accept button to match. It
// reads the tests once per call, so the text is a snapshot and stands still between calls.
void QualityControlWindow::ShowResidualState() {
  const int channel = channels_->currentIndex();
  const ChannelQc* qc = station_.quality().Tests(channel);
  QString difference;
  if (const DifferenceQc* d = station_.quality().Difference(channel)) {
    const QString partner = QString::fromStdString(
        station_.quality().ChannelName(station_.quality().DifferencePartner(channel)));
    difference = d->Difference() && d->Median()
                     ? QString("\nDifference from %1: %2, its running median %3")
                           .arg(partner)
                           .arg(*d->Difference(), 0, 'f', 3)
                           .arg(*d->Median(), 0, 'f', 3)
                     : QString("\nDifference from %1: no pair of samples yet").arg(partner);
  }
  // There is nothing to judge against the tide when the channel has no tests, no prediction, or no
  // residual test switched on. The difference line does not depend on these and is still shown.
  if (!qc || !qc->Prediction() || !qc->Config().AnyResidualTest()) {
    residual_state_->setText("No tests against the predicted tide on this channel." + difference);
    accept_level_->setEnabled(false);
    return;
  }
  QStringList parts;
  parts << (qc->Lag() ? QString("Lag behind the prediction over the last tidal day: %1 s")
                            .arg(*qc->Lag(), 0, 'f', 0)
                      : QString("Lag: not known yet (a tidal day of samples is needed)"));
  // Gain is a ratio, shown in percent: 0.87 reads as 87 %. While unknown it is left out, whereas
  // an unknown lag is said to be so.
  if (qc->Gain())
    parts << QString("tidal range %1 % of the predicted").arg(*qc->Gain() * 100, 0, 'f', 0);
  const double shift = qc->PendingShift();
  parts << (shift != 0 ? QString("level shift of %1 waiting to be accepted").arg(shift, 0, 'f', 3)
                       : QString("no level shift"));
  residual_state_->setText(parts.join("; ") + difference);
  accept_level_->setEnabled(shift != 0);
}

// Writes the channel's present configuration into the fields as text, the form in which Apply
// reads them. Text typed but not applied is overwritten.
void QualityControlWindow::ShowChannel(int channel) {
  problems_->clear();
  const ChannelQcConfig* c = station_.quality().Config(channel);
  if (!c) {
    for (QLineEdit* f : fields_) f->clear();
    return;
  }
  const std::string& full = station_.store().Channel(channel).full_name;
  // The units follow the first semicolon of the full name: a name ending in ;m shows m, and one
  // without a semicolon leaves the units blank.
  const size_t semi = full.find(';');
  units_->setText(semi == std::string::npos ? QString()
                                            : QString::fromStdString(full.substr(semi + 1)));
  // make runs only when the setting is on, so the lambdas below may dereference optionals and
  // pointers that would otherwise be empty or null. Passing the finished text instead would
  // dereference them before the test.
  const auto text = [](bool on, auto make) {
    return on ? QString::fromStdString(make()) : QString();
  };
  // Null stands for no gross range test, which lets one condition cover both the test and its fail
  // or suspect span; either span can be set without the other.
  const GrossRangeTest* g = c->gross ? &*c->gross : nullptr;
  fields_[kGrossFail]->setText(text(g && g->fail, [&] { return SpanText(*g->fail); }));
  fields_[kGrossSuspect]->setText(text(g && g->suspect, [&] { return SpanText(*g->suspect); }));
  fields_[kSpike]->setText(text(c->spike.has_value(), [&] { return SpikeText(*c->spike); }));
  fields_[kRate]->setText(text(c->rate.has_value(), [&] { return RateText(*c->rate); }));
  fields_[kFlat]->setText(text(c->flat.has_value(), [&] { return FlatLineText(*c->flat); }));
  fields_[kGap]->setText(text(c->gap.has_value(), [&] { return GapText(*c->gap); }));
  fields_[kHigh]->setText(text(c->high.has_value(), [&] { return ThresholdAlarmText(*c->high); }));
  fields_[kLow]->setText(text(c->low.has_value(), [&] { return ThresholdAlarmText(*c->low); }));
  fields_[kQcFail]->setText(c->qc_fail_alarm ? "1" : "");
  const GrossRangeTest* rr = c->residual_range ? &*c->residual_range : nullptr;
  fields_[kResidualFail]->setText(text(rr && rr->fail, [&] { return SpanText(*rr->fail); }));
  fields_[kResidualSuspect]->setText(
      text(rr && rr->suspect, [&] { return SpanText(*rr->suspect); }));
  fields_[kResidualRate]->setText(
      text(c->residual_rate.has_value(), [&] { return RateText(*c->residual_rate); }));
  fields_[kShift]->setText(text(c->shift.has_value(), [&] { return LevelShiftText(*c->shift); }));
  fields_[kTiming]->setText(text(c->timing.has_value(), [&] { return TimingText(*c->timing); }));
  fields_[kAttenuation]->setText(
      text(c->attenuation.has_value(), [&] { return AttenuationText(*c->attenuation); }));
  fields_[kFlatDistinct]->setText(
      text(c->flat_distinct.has_value(), [&] { return std::to_string(*c->flat_distinct); }));
  const DifferenceTest* d = c->difference ? &*c->difference : nullptr;
  fields_[kDifference]->setText(text(d, [&] { return d->partner; }));
  // The fail limit is optional: suspect 0.03 alone gives one number, and with a fail limit of 0.05
  // the field holds 0.03,0.05.
  fields_[kDifferenceLimit]->setText(text(d, [&] {
    return NumberText(d->suspect) + (d->fail ? "," + NumberText(*d->fail) : std::string());
  }));
  fields_[kDifferenceWindow]->setText(text(d, [&] { return NumberText(d->window_seconds); }));
  fields_[kDailyChecks]->setText(QString::fromStdString(DailyChecksText(c->daily)));
  fields_[kDailyShift]->setText(QString::fromStdString(DailyShiftText(c->daily)));
  fields_[kDailySpike]->setText(QString::fromStdString(DailySpikeText(c->daily)));
  // Delays equal to the defaults are shown as an empty field, so that the placeholder appears in
  // their place.
  fields_[kAlarmDelays]->setText(
      text(c->alarm_delays != AlarmDelays{}, [&] { return AlarmDelaysText(c->alarm_delays); }));
  ShowResidualState();
}

QString QualityControlWindow::Problems() const {
  return problems_->text();
}

// Checks, saves and then starts the new settings, in that order, and returns true only when all of
// it succeeded. A bad field, a refusal or a failed load or save is told in the problems label and
// leaves the running tests as they were, so they do not get ahead of the file.
bool QualityControlWindow::Apply() {
  const int channel = channels_->currentIndex();
  if (channel < 0) return false;
  // The fields are read as the keys are: the same text, the same checks.
  IniDocument typed;
  const std::string section = QcSectionName(station_.quality().ChannelName(channel));
  // Key i belongs to field i. The static_assert below catches a missing or extra key, but not two
  // in the wrong order.
  const char* const keys[] = {"Gross Range Fail",
                              "Gross Range Suspect",
                              "Spike",
                              "Rate Of Change",
                              "Flat Line",
                              "Gap",
                              "Alarm High",
                              "Alarm Low",
                              "Alarm QC Fail",
                              "Residual Range Fail",
                              "Residual Range Suspect",
                              "Residual Rate",
                              "Level Shift",
                              "Timing",
                              "Attenuation",
                              "Flat Line Distinct",
                              "Difference",
                              "Difference Limit",
                              "Difference Window",
                              "Daily Checks",
                              "Daily Shift",
                              "Daily Spike",
                              "Alarm Delays"};
  static_assert(std::size(keys) == kFields);
  for (int i = 0; i < kFields; ++i) {
    // An empty field writes no key, so the reader meets an absent setting rather than an empty
    // value. A gap field of 600 becomes the key Gap with the value 600 in the channel's section.
    const std::string value = fields_[i]->text().trimmed().toStdString();
    if (!value.empty()) typed.WriteString(section, keys[i], value);
  }
  std::vector<QcConfigProblem> problems;
  const ChannelQcConfig config =
      ReadChannelQc(typed, station_.quality().ChannelName(channel), &problems);
  // The problems are gathered before returning, so the operator sees them together; a single one
  // keeps the whole form from being saved.
  QStringList reasons;
  for (const QcConfigProblem& p : problems)
    reasons << QString::fromStdString(p.key + ": " + p.value + ": " + p.reason);
  if (!reasons.isEmpty()) {
    problems_->setText(reasons.join("\n"));
    return false;
  }
  if (station_.WriteRefusal()) {
    problems_->setText("Not saved: " + QString::fromStdString(*station_.WriteRefusal()));
    return false;
  }
  // The file is loaded afresh and this channel's settings are put into it, so that saving carries
  // along what else it holds now. An empty failure means success. The save is tried only after a
  // good load, since saving after a failed one could replace the file with this channel alone.
  IniDocument ini;
  std::optional<std::string> failure = ini.Load(station_.IniPath());
  if (!failure) {
    WriteChannelQc(ini, station_.quality().ChannelName(channel), config);
    failure = ini.Save(station_.IniPath());
  }
  if (failure) {
    problems_->setText("Not saved: " + QString::fromStdString(*failure));
    return false;
  }
  // This starts the channel's tests again, so the residual state shown before no longer holds and
  // is read anew below.
  station_.quality().SetChannelConfig(channel, config);
  problems_->setText("");
  ShowResidualState();
  return true;
}

QualityUi::QualityUi(QMainWindow& window, Station& station) : window_(window), station_(station) {
  // The banner goes across the top, above the child windows.
  QWidget* old_central = window_.takeCentralWidget();
  // The old central widget was taken out first because setCentralWidget deletes the one it
  // replaces; once taken, it can move into the new layout under the banner.
  auto* central = new QWidget(&window_);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  banner_ = new AlarmBanner(station_, central);
  banner_->show_alarms = [this] { ShowAlarms(); };
  layout->addWidget(banner_);
  if (old_central) layout->addWidget(old_central, 1);
  window_.setCentralWidget(central);

  QMenu* menu = new QMenu("&Quality", window_.menuBar());
  QAction* qc = menu->addAction("Quality &Control...");
  qc->setObjectName("QualityControl");
  QObject::connect(qc, &QAction::triggered, &window_, [this] { ShowQualityControl(); });
  QAction* alarms = menu->addAction("&Alarms...");
  alarms->setObjectName("Alarms");
  QObject::connect(alarms, &QAction::triggered, &window_, [this] { ShowAlarms(); });
  // insertMenu with a null action appends, so without a menu titled exactly &Window the Quality
  // menu goes to the end of the bar.
  QAction* before = nullptr;
  for (QAction* a : window_.menuBar()->actions())
    if (a->text() == "&Window") before = a;
  window_.menuBar()->insertMenu(before, menu);

  // A notification redraws the banner and the alarms window, if one has been built, even while
  // that is closed; the bell follows only a raise. The returned handle is kept for the destructor.
  listener_ = station_.quality().alarms().AddListener([this](const Alarm&, bool raised) {
    banner_->Refresh();
    if (alarms_window_) alarms_window_->Refresh();
    if (raised) Ring();
  });
}

// The listener captures this, so it has to leave the board before the object is gone; the board
// belongs to the station and may go on notifying.
QualityUi::~QualityUi() {
  station_.quality().alarms().RemoveListener(listener_);
}

// Built at the first call and kept: closing the dialog only hides it, and a later call brings the
// same window back, refreshed.
AlarmsWindow* QualityUi::ShowAlarms() {
  if (!alarms_window_) alarms_window_ = new AlarmsWindow(station_, &window_);
  alarms_window_->Refresh();
  alarms_window_->show();
  alarms_window_->raise();
  return alarms_window_;
}

QualityControlWindow* QualityUi::ShowQualityControl() {
  // The channels may have changed with the configuration: built anew each time.
  delete qc_window_;
  qc_window_ = new QualityControlWindow(station_, &window_);
  qc_window_->show();
  return qc_window_;
}

// Plays the configured sound file, or beeps when the settings file does not load, names no sound,
// or the player cannot be started. The settings are read at each ring, so a changed sound file
// counts from the next one.
void QualityUi::Ring() {
  ++bells_;
  IniDocument ini;
  if (!ini.Load(station_.IniPath())) {
    const AlarmSettings settings = ReadAlarmSettings(ini);
    // startDetached does not wait for the sound to end, so the interface stays responsive; its
    // result tells only whether the player started.
    if (!settings.sound_file.empty() &&
        QProcess::startDetached("paplay", {QString::fromStdString(settings.sound_file)}))
      return;
  }
  QApplication::beep();
}

}  // namespace hl
