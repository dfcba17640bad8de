/*
 * Builds the tabbed settings dialog and moves values between its widgets, an editable draft and
 * the running station. Reload() copies the station into draft_ and then into the fields. Station
 * names and channel cells are written back to draft_ as they change, while the other drafted
 * fields stay in their widgets until Collect() reads them. Each edit leads to Revalidate(), which
 * runs Collect() and switches the buttons; Apply() runs Collect() again and hands the result to
 * ApplySettings(). The flag filling_ keeps the table and the station list from storing values
 * while code fills them. The Web page bypasses the draft and changes the station directly.
 */
#include "app/ui/SettingsWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/Station.h"
#include "app/StationWeb.h"
#include "base/ui/ScrollPage.h"
#include "warning/ui/WarningUi.h"

namespace hl {
namespace {

// The values are the table's column indexes and must keep the order of the header labels set in
// StationsPage(). kColumns stays last, since it serves as the column count.
enum Column { kFitted, kLabel, kUnits, kMax, kMin, kColumns };

// Q and S both convert as UTF-8, so a unit such as a degree sign comes back from a field as the
// same bytes that went in.
QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

std::string S(const QString& s) {
  return s.toStdString();
}

// A folder as the field shows it: without the separator the setting ends with.
QString FolderShown(const std::string& dir) {
  // The loop stops at one character, so a lone "/" stays the root folder instead of turning into
  // an empty field, which would mean no folder. "/data//" is shown as "/data".
  QString shown = Q(dir);
  while (shown.size() > 1 && shown.endsWith('/')) shown.chop(1);
  return shown;
}

QLabel* RangeLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setEnabled(false);  // drawn as a hint
  return label;
}

// An empty style sheet takes the mark off again, so this has to be called for a correct field too,
// not just for a wrong one.
void MarkField(QLineEdit* edit, bool wrong) {
  edit->setStyleSheet(wrong ? "QLineEdit { background: #ffd8d8; }" : QString());
}

}  // namespace

// The pages come first, then the problem list and the buttons, and Reload() last: it fills the
// page widgets and ends in Revalidate(), which uses problems_, ok_ and apply_. Those pointers have
// no initial value, so calling either method earlier would follow an unset pointer.
SettingsWindow::SettingsWindow(Station& station, QWidget* parent)
    : QDialog(parent), station_(station) {
  setObjectName("Settings");
  setWindowTitle("Settings");
  auto* tabs = new QTabWidget(this);
  tabs->setObjectName("SettingsTabs");
  // Each page scrolls, so that the window fits a small screen or a large display scale with its
  // buttons in sight.
  const auto add_page = [tabs](QWidget* page, const QString& caption) {
    tabs->addTab(new ScrollPage(page, tabs), caption);
  };
  add_page(GeneralPage(), "&General");
  add_page(StationsPage(), "&Stations");
  add_page(PredictionsPage(), "&Predictions");
  add_page(QualityPage(), "&Quality");
  add_page(NetworkPage(), "&Network");
  // Applied and written by its own button, as the Warning tab: the server restarts at once.
  add_page(WebPage(), "W&eb");
  // Applied and written by its own button: the detector and the routes take effect at once.
  add_page(new WarningSettingsPage(station_, this), "&Warning");

  problems_ = new QLabel(this);
  problems_->setObjectName("Problems");
  problems_->setWordWrap(true);
  problems_->setStyleSheet("QLabel { color: #b00000; }");
  restart_note_ = new QLabel(
      "Fitted channels and View Points take effect when live mode starts again (after the Comms "
      "Wizard, or at the next start).",
      this);
  restart_note_->setObjectName("RestartNote");
  restart_note_->setWordWrap(true);
  restart_note_->hide();

  auto* buttons = new QDialogButtonBox(this);
  ok_ = buttons->addButton(QDialogButtonBox::Ok);
  ok_->setObjectName("OK");
  apply_ = buttons->addButton(QDialogButtonBox::Apply);
  apply_->setObjectName("Apply");
  QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
  cancel->setObjectName("Cancel");
  // The window closes only when Apply() returns true. After a wrong field or a failed write it
  // stays open with what was typed.
  connect(ok_, &QPushButton::clicked, this, [this] {
    if (Apply()) accept();
  });
  connect(apply_, &QPushButton::clicked, this, [this] { Apply(); });
  // Cancel rolls nothing back: settings put in use by an earlier Apply stay in use, and edits not
  // yet applied remain in draft_ and the fields until Reload() replaces them.
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs);
  layout->addWidget(problems_);
  layout->addWidget(restart_note_);
  layout->addWidget(buttons);
  resize(720, 560);
  Reload();
}

QWidget* SettingsWindow::GeneralPage() {
  auto* page = new QWidget(this);
  auto* form = new QFormLayout(page);
  // Makes one row of edit field and range hint. It captures by reference, which is fine because it
  // runs only inside this method; the slot connected within it outlives the method and therefore
  // captures just the window.
  const auto numeric = [&](const QString& caption, const QString& name, WholeRange range,
                           const QString& tip) {
    auto* edit = new QLineEdit(page);
    edit->setObjectName(name);
    edit->setToolTip(tip);
    edit->setMaximumWidth(120);
    auto* row = new QHBoxLayout;
    row->addWidget(edit);
    row->addWidget(RangeLabel(Q(range.Text()), page));
    row->addStretch();
    auto* label = new QLabel(caption, page);
    // The caption sits in a label made by hand, so the buddy is what lets its "&" shortcut move
    // the focus to the field.
    label->setBuddy(edit);
    form->addRow(label, row);
    connect(edit, &QLineEdit::textEdited, this, [this] { Revalidate(); });
    return edit;
  };
  view_points_ = numeric("&View Points:", "ViewPoints", kViewPointsRange,
                         "Samples of history kept for each channel and shown by the charts.");
  old_data_ = numeric("&Old Data Period (s):", "OldDataPeriod", kOldDataSecondsRange,
                      "Seconds after which a value counts as old and is shown as such.");
  period_ = new QComboBox(page);
  period_->setObjectName("FilePeriod");
  // The order must match the values of FilePeriod counted from 0: Reload() casts the period to an
  // index of this list, and Collect() casts the index back.
  period_->addItems({"Continuous", "Daily", "Weekly", "Monthly"});
  period_->setToolTip("How often a new backup file is begun.");
  form->addRow("File &Period:", period_);
  daily_ = AddFolderRow(form, "&Daily File Location:", "DailyDirectory");
  backup_ = AddFolderRow(form, "&Backup File Location:", "BackupDirectory");
  remote_ = AddFolderRow(form, "&Remote Data File Location:", "RemoteDirectory");
  return page;
}

QLineEdit* SettingsWindow::AddFolderRow(QFormLayout* form, const QString& caption,
                                        const QString& name) {
  // The form has to be installed on its page already, as GeneralPage() does by constructing it
  // with the page; otherwise there would be no parent for the new widgets.
  QWidget* page = form->parentWidget();
  auto* edit = new QLineEdit(page);
  edit->setObjectName(name);
  edit->setToolTip("An existing folder; empty for none.");
  auto* browse = new QPushButton("Browse…", page);
  browse->setObjectName(name + "Browse");
  auto* row = new QHBoxLayout;
  row->addWidget(edit, 1);
  row->addWidget(browse);
  auto* label = new QLabel(caption, page);
  label->setBuddy(edit);
  form->addRow(label, row);
  connect(edit, &QLineEdit::textEdited, this, [this] { Revalidate(); });
  connect(browse, &QPushButton::clicked, this, [this, edit, caption] {
    // Turns the row's caption into a dialog title: "&Daily File Location:" gives "Select Daily
    // File Location".
    QString what = caption;
    what.remove('&').remove(':');
    const QString dir = QFileDialog::getExistingDirectory(this, "Select " + what, edit->text());
    // An empty result means the dialog was cancelled, so the folder in the field is kept. To clear
    // a folder the operator empties the field by hand.
    if (dir.isEmpty()) return;
    // setText() does not emit textEdited, so the check connected to typing would not run; hence
    // the explicit Revalidate() after it.
    edit->setText(dir);
    Revalidate();
  });
  return edit;
}

QWidget* SettingsWindow::StationsPage() {
  auto* page = new QWidget(this);
  auto* layout = new QVBoxLayout(page);
  auto* top = new QFormLayout;
  station_choice_ = new QComboBox(page);
  station_choice_->setObjectName("Station");
  top->addRow("S&tation:", station_choice_);
  station_name_ = new QLineEdit(page);
  station_name_->setObjectName("StationName");
  station_name_->setToolTip("The name begins the names of the station's channels and files.");
  top->addRow("&Name:", station_name_);
  layout->addLayout(top);
  channels_ = new QTableWidget(kSlotsPerStation, kColumns, page);
  channels_->setObjectName("Channels");
  channels_->setHorizontalHeaderLabels({"Fitted", "Label", "Units", "SD Max", "SD Min"});
  channels_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  channels_->setToolTip(
      "SD Max and SD Min: the spread a reading may have in the last-data window before it is "
      "marked bad; both 0 for none.");
  QStringList rows;
  // Row i stands for slot i of the station shown, here as in ShowStation() and StoreChannels().
  for (int i = 0; i < kSlotsPerStation; ++i) rows << Q(SlotKindName(i));
  channels_->setVerticalHeaderLabels(rows);
  layout->addWidget(channels_);
  layout->addWidget(RangeLabel(Q("SD Max and SD Min, the spread limits of the Last Data window: " +
                                 SpreadLimitRange() + ", both 0 for none."),
                               page));

  // The order matters: StoreChannels() saves the table under shown_station_, which still names the
  // station being left, and ShowStation() then moves it on to k. The other way round, the old
  // station's edits would be lost. An index below 0 means that the list is empty, as after
  // clear().
  connect(station_choice_, &QComboBox::currentIndexChanged, this, [this](int k) {
    if (filling_ || k < 0) return;
    StoreChannels();
    ShowStation(k);
  });
  // The name goes straight into the draft, which is why StoreChannels() leaves it alone. The list
  // entry and the prediction caption follow at each keystroke: with shown_station_ at 1 and "Pier"
  // typed, the entry reads "2: Pier".
  connect(station_name_, &QLineEdit::textEdited, this, [this](const QString& name) {
    draft_.stations[static_cast<size_t>(shown_station_)].name = S(name);
    station_choice_->setItemText(shown_station_,
                                 QString("%1: %2").arg(shown_station_ + 1).arg(name));
    UpdatePredictionCaptions();
    Revalidate();
  });
  // This signal comes for ticks in the first column as well as for text, and also when code puts
  // an item into the table, which the filling_ test keeps out.
  connect(channels_, &QTableWidget::itemChanged, this, [this] {
    if (filling_) return;
    StoreChannels();
    Revalidate();
  });
  return page;
}

QWidget* SettingsWindow::PredictionsPage() {
  auto* page = new QWidget(this);
  auto* form = new QFormLayout(page);
  // Slots count from 1, in the object names too, while the arrays count from 0: PredictionFile1 is
  // prediction_files_[0]. The arrays have five places, so kSlots must not exceed that.
  for (int n = 1; n <= Predictions::kSlots; ++n) {
    auto* caption = new QLabel(page);
    auto* edit = new QLineEdit(page);
    edit->setObjectName(QString("PredictionFile%1").arg(n));
    edit->setToolTip("The station's prediction file; empty for none.");
    auto* browse = new QPushButton("Browse…", page);
    browse->setObjectName(QString("PredictionFile%1Browse").arg(n));
    auto* row = new QHBoxLayout;
    row->addWidget(edit, 1);
    row->addWidget(browse);
    form->addRow(caption, row);
    prediction_captions_[static_cast<size_t>(n - 1)] = caption;
    prediction_files_[static_cast<size_t>(n - 1)] = edit;
    connect(edit, &QLineEdit::textEdited, this, [this] { Revalidate(); });
    connect(browse, &QPushButton::clicked, this, [this, edit] {
      const QString path =
          QFileDialog::getOpenFileName(this, "Prediction File", Q(station_.Root() + "/Prediction"),
                                       "Prediction Files (*.kp04);;All Files (*)");
      if (path.isEmpty()) return;
      edit->setText(path);
      Revalidate();
    });
  }
  return page;
}

QWidget* SettingsWindow::QualityPage() {
  auto* page = new QWidget(this);
  auto* layout = new QVBoxLayout(page);
  auto* note = new QLabel(
      "The quality limits of each channel and the alarm rules are set in their own windows.", page);
  note->setWordWrap(true);
  layout->addWidget(note);
  auto* qc = new QPushButton("&Quality Control…", page);
  qc->setObjectName("OpenQualityControl");
  auto* alarms = new QPushButton("&Alarms…", page);
  alarms->setObjectName("OpenAlarms");
  // The callback is tested at the click and not when the page is built, because the owner can set
  // it only after the constructor has returned. While it is unset the button does nothing.
  connect(qc, &QPushButton::clicked, this, [this] {
    if (show_quality_control) show_quality_control();
  });
  connect(alarms, &QPushButton::clicked, this, [this] {
    if (show_alarms) show_alarms();
  });
  layout->addWidget(qc, 0, Qt::AlignLeft);
  layout->addWidget(alarms, 0, Qt::AlignLeft);
  layout->addStretch();
  return page;
}

QWidget* SettingsWindow::NetworkPage() {
  auto* page = new QWidget(this);
  auto* layout = new QVBoxLayout(page);
  auto* note = new QLabel(
      "The broker, what is published and the stations followed are set in the Network window.",
      page);
  note->setWordWrap(true);
  layout->addWidget(note);
  auto* network = new QPushButton("&Network…", page);
  network->setObjectName("OpenNetwork");
  connect(network, &QPushButton::clicked, this, [this] {
    if (show_network) show_network();
  });
  layout->addWidget(network, 0, Qt::AlignLeft);
  layout->addStretch();
  return page;
}

QWidget* SettingsWindow::WebPage() {
  auto* page = new QWidget(this);
  page->setObjectName("WebSettings");
  auto* form = new QFormLayout(page);
  // This reference is read only while the page is built. The click handler fetches the settings
  // again, so that it starts from those in force at that time.
  const web::WebSettings& now = station_.web_settings();
  auto* enabled = new QCheckBox("Serve the status page and the data API", page);
  enabled->setObjectName("WebEnabled");
  enabled->setChecked(now.enabled);
  form->addRow(enabled);
  // Unlike the fields of the other pages, these are not connected to Revalidate(): they are
  // checked when the page's own button is pressed, and a mistake here does not turn off OK or
  // Apply.
  auto field = [&](const QString& caption, const QString& name, const std::string& value,
                   const QString& tip) {
    auto* edit = new QLineEdit(Q(value), page);
    edit->setObjectName(name);
    edit->setToolTip(tip);
    auto* label = new QLabel(caption, page);
    label->setBuddy(edit);
    form->addRow(label, edit);
    return edit;
  };
  QLineEdit* address =
      field("&Address:", "WebAddress", now.address,
            "127.0.0.1 serves this computer only; 0.0.0.0 every network interface");
  QLineEdit* port = field("P&ort:", "WebPort", std::to_string(now.port), "1 to 65535");
  QLineEdit* passwords =
      field("Pass&word file:", "WebPasswordFile", now.password_file,
            "Lines made with harbourline-tool web-password; readable by its owner only");
  QLineEdit* certificate = field("&Certificate (PEM):", "WebCertificate", now.certificate_file,
                                 "With the key: HTTPS instead of HTTP");
  QLineEdit* key = field("&Key (PEM):", "WebKey", now.key_file, "The certificate's private key");
  QLineEdit* public_url =
      field("Public &URL:", "WebPublicUrl", now.public_url,
            "The address the station is reached at from outside, for notification links");
  auto* state = new QLabel(page);
  state->setObjectName("WebState");
  state->setWordWrap(true);
  // The fields show the configuration; the line below them what is in force, which a port given
  // on the command line may make differ.
  auto show_state = [this, state] {
    state->setText(Q(station_.web().StateText()));
    state->setStyleSheet(QString());
  };
  show_state();
  auto* apply = new QPushButton("Apply &Web Settings", page);
  apply->setObjectName("WebApply");
  // The handler runs long after this method has returned, so it holds copies of the widget
  // pointers and of show_state; captures by reference would dangle.
  connect(
      apply, &QPushButton::clicked, this,
      [this, enabled, address, port, passwords, certificate, key, public_url, state, show_state] {
        // Starting from a copy of the current settings keeps the value of any setting that has no
        // field on this page.
        web::WebSettings s = station_.web_settings();
        s.enabled = enabled->isChecked();
        s.address = address->text().trimmed().toStdString();
        // Text that is not a whole number, such as "80a" or an empty field, becomes port 0, which
        // lies outside the range given in the tooltip, and the decision is left to
        // CheckWebSettings().
        bool number = false;
        s.port = port->text().trimmed().toInt(&number);
        if (!number) s.port = 0;
        s.password_file = passwords->text().trimmed().toStdString();
        s.certificate_file = certificate->text().trimmed().toStdString();
        s.key_file = key->text().trimmed().toStdString();
        s.public_url = public_url->text().trimmed().toStdString();
        if (auto problem = web::CheckWebSettings(s)) {
          state->setText(Q("Not applied: " + *problem));
          state->setStyleSheet("QLabel { color: #b00000; }");
          return;
        }
        if (!station_.ChangeWeb(s)) {
          // ChangeWeb() returns only a yes or no, so the newest entry of the message log is shown
          // as the reason, with a fixed sentence when the log is empty.
          const auto& recent = station_.messages().Recent();
          state->setText(Q(recent.empty() ? std::string("The web server did not start.")
                                          : recent.back().text));
          state->setStyleSheet("QLabel { color: #b00000; }");
        } else {
          show_state();
        }
        // Reached after a failed ChangeWeb() too; only settings refused by CheckWebSettings()
        // return before the write. Edits pending on the drafted pages are not part of it, since
        // the station does not have them until Apply().
        if (auto failure = station_.WriteIniFile()) station_.ReportWriteFailure(*failure);
      });
  form->addRow(apply);
  form->addRow(state);
  return page;
}

// Replaces whatever was typed and not applied, on every page that holds fields, and goes back to
// the first station.
void SettingsWindow::Reload() {
  if (auto* warning = dynamic_cast<WarningSettingsPage*>(findChild<QWidget*>("WarningSettings")))
    warning->Reload();
  // The Web tab: the configuration's settings as read since the window was made, and what is in
  // force.
  const web::WebSettings& web = station_.web_settings();
  if (auto* enabled = findChild<QCheckBox*>("WebEnabled")) enabled->setChecked(web.enabled);
  // The widgets of the Web page have no members and are found by the object names given in
  // WebPage(). A name changed in one place only would be skipped here without notice, leaving the
  // old text in the field.
  const std::pair<const char*, std::string> web_fields[] = {
      {"WebAddress", web.address},
      {"WebPort", std::to_string(web.port)},
      {"WebPasswordFile", web.password_file},
      {"WebCertificate", web.certificate_file},
      {"WebKey", web.key_file},
      {"WebPublicUrl", web.public_url}};
  for (const auto& [name, value] : web_fields)
    if (auto* edit = findChild<QLineEdit*>(name)) edit->setText(Q(value));
  if (auto* state = findChild<QLabel*>("WebState")) {
    state->setText(Q(station_.web().StateText()));
    // Drops the red left by an earlier refused change, as the text is now the server's state and
    // no longer an error.
    state->setStyleSheet(QString());
  }
  draft_ = SettingsDraft::From(station_);
  // Adding the first entry to the emptied station list selects it and emits currentIndexChanged.
  // Without the flag, the table's old cells would then be stored over the draft just loaded.
  filling_ = true;
  view_points_->setText(QString::number(draft_.view_points));
  old_data_->setText(QString::number(draft_.old_data_seconds));
  period_->setCurrentIndex(static_cast<int>(draft_.period));
  daily_->setText(FolderShown(draft_.daily_directory));
  backup_->setText(FolderShown(draft_.backup_directory));
  remote_->setText(FolderShown(draft_.remote_directory));
  station_choice_->clear();
  for (int k = 0; k < kStations; ++k)
    station_choice_->addItem(
        QString("%1: %2").arg(k + 1).arg(Q(draft_.stations[static_cast<size_t>(k)].name)));
  for (int n = 1; n <= Predictions::kSlots; ++n)
    prediction_files_[static_cast<size_t>(n - 1)]->setText(
        Q(draft_.prediction_files[static_cast<size_t>(n - 1)]));
  // Lowered before ShowStation(), which raises and lowers the flag itself. It is a plain flag and
  // not a counter, so a nested use would end the outer guard early.
  filling_ = false;
  ShowStation(0);
  UpdatePredictionCaptions();
  restart_note_->hide();
  Revalidate();
}

void SettingsWindow::ShowStation(int k) {
  // Each setItem() below emits itemChanged. Unguarded, the first one would run StoreChannels() and
  // copy the previous station's remaining cells into slots of station k that have not been read
  // yet.
  filling_ = true;
  shown_station_ = k;
  station_choice_->setCurrentIndex(k);
  const StationRecord& st = draft_.stations[static_cast<size_t>(k)];
  station_name_->setText(Q(st.name));
  for (int i = 0; i < kSlotsPerStation; ++i) {
    const SensorSlot& slot = st.slots[static_cast<size_t>(i)];
    auto* fitted = new QTableWidgetItem;
    fitted->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    fitted->setCheckState(slot.IsFitted() ? Qt::Checked : Qt::Unchecked);
    channels_->setItem(i, kFitted, fitted);
    channels_->setItem(i, kLabel, new QTableWidgetItem(Q(slot.label)));
    channels_->setItem(i, kUnits, new QTableWidgetItem(Q(slot.units)));
    channels_->setItem(i, kMax, new QTableWidgetItem(Q(slot.max)));
    channels_->setItem(i, kMin, new QTableWidgetItem(Q(slot.min)));
  }
  filling_ = false;
}

// Copies all rows back, not just the changed cell. The texts are kept as typed, even when wrong,
// so that a half-finished limit survives a change of station and is judged later with the whole
// draft.
void SettingsWindow::StoreChannels() {
  StationRecord& st = draft_.stations[static_cast<size_t>(shown_station_)];
  for (int i = 0; i < kSlotsPerStation; ++i) {
    SensorSlot& slot = st.slots[static_cast<size_t>(i)];
    const auto text = [&](int column) {
      const QTableWidgetItem* item = channels_->item(i, column);
      // A cell that was never filled has no item and reads as empty text; a missing tick cell
      // instead leaves the slot's fitted value as it was.
      return item ? S(item->text()) : std::string();
    };
    if (const QTableWidgetItem* fitted = channels_->item(i, kFitted))
      slot.fitted = fitted->checkState() == Qt::Checked ? "1" : "0";
    slot.label = text(kLabel);
    slot.units = text(kUnits);
    slot.max = text(kMax);
    slot.min = text(kMin);
  }
}

void SettingsWindow::UpdatePredictionCaptions() {
  // Slot n predicts for station n: the operator sees the station, not the number.
  for (int n = 1; n <= Predictions::kSlots; ++n) {
    // The name is taken from the draft, so a caption shows a new name before it is applied. If the
    // third station has no name, its caption is "Station 3:".
    const std::string& name = draft_.stations[static_cast<size_t>(n - 1)].name;
    prediction_captions_[static_cast<size_t>(n - 1)]->setText(
        name.empty() ? QString("Station %1:").arg(n) : Q(name) + ":");
  }
}

// Works on a copy, so draft_ is unchanged whatever the outcome, but it does recolour the fields
// although it is const. The problems are appended to the caller's list, which should start empty,
// because both callers take an empty list to mean that all is well.
SettingsDraft SettingsWindow::Collect(std::vector<std::string>& problems) const {
  SettingsDraft d = draft_;
  // Checks the typed text itself, which an int in the draft could not preserve: "12x" has to be
  // reported as typed.
  const auto whole = [&](QLineEdit* edit, const char* what, WholeRange range, int& value) {
    const auto problem = CheckWhole(what, S(edit->text()), range, value);
    MarkField(edit, problem.has_value());
    if (problem) problems.push_back(*problem);
  };
  // Messages of Problems(d) that begin with these two names are dropped at the end, so that a
  // numeric fault is not listed twice. Another numeric field checked here needs its name in that
  // filter as well if Problems() reports on it.
  whole(view_points_, "View Points", kViewPointsRange, d.view_points);
  whole(old_data_, "Old Data Period", kOldDataSecondsRange, d.old_data_seconds);
  d.period = static_cast<FilePeriod>(period_->currentIndex());
  d.daily_directory = S(daily_->text().trimmed());
  d.backup_directory = S(backup_->text().trimmed());
  d.remote_directory = S(remote_->text().trimmed());
  for (int n = 1; n <= Predictions::kSlots; ++n)
    d.prediction_files[static_cast<size_t>(n - 1)] =
        S(prediction_files_[static_cast<size_t>(n - 1)]->text().trimmed());
  // The folder and file checks are used here only to colour the fields, hence the empty names; the
  // text the operator reads comes from Problems(d).
  MarkField(daily_, CheckFolder("", d.daily_directory, d.root).has_value());
  MarkField(backup_, CheckFolder("", d.backup_directory, d.root).has_value());
  MarkField(remote_, CheckFolder("", d.remote_directory, d.root).has_value());
  for (int n = 1; n <= Predictions::kSlots; ++n)
    MarkField(prediction_files_[static_cast<size_t>(n - 1)],
              CheckPredictionFile("", d.prediction_files[static_cast<size_t>(n - 1)]).has_value());
  MarkField(station_name_,
            !StationNameProblem(d.stations[static_cast<size_t>(shown_station_)].name).empty());
  // The numeric fields are checked above with what was typed; the rest by the draft's checks.
  for (std::string& p : Problems(d))
    if (p.rfind("View Points", 0) != 0 && p.rfind("Old Data Period", 0) != 0)
      problems.push_back(std::move(p));
  return d;
}

// The collected draft is thrown away; what counts is the list of problems and the marks that
// Collect() sets along the way.
void SettingsWindow::Revalidate() {
  std::vector<std::string> problems;
  Collect(problems);
  QStringList lines;
  for (const std::string& p : problems) lines << Q(p);
  problems_->setText(lines.join('\n'));
  ok_->setEnabled(problems.empty());
  apply_->setEnabled(problems.empty());
}

bool SettingsWindow::Apply() {
  // Collected anew and not taken from the state of the buttons, since this method is public and
  // can be called while they are off.
  std::vector<std::string> problems;
  const SettingsDraft d = Collect(problems);
  if (!problems.empty()) {
    Revalidate();
    return false;
  }
  const SettingsApplied applied = ApplySettings(d, station_);
  // Never hidden here, so a later apply that needs no restart does not remove the note while an
  // earlier change still waits. Reload() hides it.
  if (applied.needs_restart) restart_note_->show();
  // Called before the write failure is looked at, because the settings are in use by then even if
  // the file could not be written.
  if (on_applied) on_applied(applied);
  if (applied.write_failure) {
    QMessageBox box(QMessageBox::Critical, "Settings",
                    "The settings are in use but could not be written to the configuration file.",
                    QMessageBox::Ok, this);
    box.setObjectName("SettingsNotWritten");
    box.setInformativeText(Q(*applied.write_failure));
    box.exec();
    return false;
  }
  // Later edits build on what the station now holds. The widgets are not refilled, so the fields
  // stay as typed.
  draft_ = SettingsDraft::From(station_);
  return true;
}

}  // namespace hl
