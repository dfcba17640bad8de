/*
 * Turns what the dialog's controls show into export files and reports how that went. Choice()
 * reads the widgets into an ExportChoice, StartExport() plans jobs from it, and the worker of job_
 * runs them one after another. The worker fills an Outcome and hands back a closure that passes it
 * to Finished(), which words the result and logs it. The widgets are the only record of what is
 * chosen, and Choice() matches channel items to listed_, so lists and listed_ have to be filled
 * together, as Refresh() does.
 */
#include "export/ui/TExportDialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTimeZone>
#include <QVBoxLayout>
#include <cmath>

#include "app/Station.h"
#include "base/DateTime.h"
#include "base/IniDocument.h"
#include "export/ArchiveMetadata.h"
#include "export/ProductFiles.h"
#include "prediction/PredictionSeries.h"

namespace hl {
namespace {

// Holds the station number on station items and channel items alike; it is what ties a channel to
// its station.
constexpr int kStationRole = Qt::UserRole + 1;

// The product list's entries after "Samples as logged", in order.
constexpr ProductKind kProducts[] = {ProductKind::kHourly, ProductKind::kDaily,
                                     ProductKind::kMonthly, ProductKind::kSkew,
                                     ProductKind::kHighLow};

// Swaps the ending for that of the format: "a.nc" becomes "a.csv" for CSV. The match is
// case-sensitive, and any other ending is kept, so "a.txt" becomes "a.txt.nc" for NetCDF.
QString WithExtension(const QString& path, ExportFormat format) {
  const QString ext = format == ExportFormat::kNetcdf ? ".nc" : ".csv";
  QString base = path;
  if (base.endsWith(".nc")) base.chop(3);
  if (base.endsWith(".csv")) base.chop(4);
  return base + ext;
}

}  // namespace

// The widgets are made without a parent; the layout set on the dialog adopts them, so Qt deletes
// them with it.
TExportDialog::TExportDialog(Station& station, QWidget* parent)
    : QDialog(parent), station_(station), job_(station.scheduler()) {
  setWindowTitle("Export");
  setObjectName("ExportDialog");
  stations_ = new QListWidget;
  stations_->setObjectName("ExportStations");
  channels_ = new QListWidget;
  channels_->setObjectName("ExportChannels");
  all_samples_ = new QCheckBox("Every sample");
  all_samples_->setChecked(true);
  from_ = new QDateTimeEdit;
  to_ = new QDateTimeEdit;
  for (QDateTimeEdit* edit : {from_, to_}) {
    // UTC in the editors keeps the computer's time zone out of the seconds that Choice() takes
    // from them.
    edit->setTimeSpec(Qt::UTC);
    edit->setDisplayFormat("dd/MM/yyyy HH:mm:ss 'UTC'");
    edit->setCalendarPopup(true);
  }
  format_ = new QComboBox;
  format_->setObjectName("ExportFormat");
  // Choice() and SetFormat() go by position: index 0 is NetCDF, index 1 is CSV.
  format_->addItem("NetCDF (CF-1.8)");
  format_->addItem("CSV");
  product_ = new QComboBox;
  product_->setObjectName("ExportProduct");
  // Entry 0 stands for no product and entry n for kProducts[n - 1], so a new product has to go
  // into both lists at the same place.
  for (const char* text :
       {"Samples as logged", "Hourly values (low-pass filtered)",
        "Daily means (119-hour filter and Doodson X0)", "Monthly means (7 missing days at most)",
        "Skew surges (needs the station's prediction)", "High and low waters"})
    product_->addItem(text);
  output_ = new QLineEdit;
  output_->setObjectName("ExportFile");
  browse_ = new QPushButton("Browse...");
  export_ = new QPushButton("Export");
  export_->setObjectName("ExportStart");
  export_->setDefault(true);
  cancel_ = new QPushButton("Close");
  cancel_->setObjectName("ExportCancel");
  progress_ = new QProgressBar;
  progress_->setRange(0, 100);
  progress_->setValue(0);
  result_ = new QLabel;
  result_->setObjectName("ExportResult");
  result_->setWordWrap(true);
  result_->setTextInteractionFlags(Qt::TextSelectableByMouse);

  auto* lists = new QHBoxLayout;
  auto* station_box = new QVBoxLayout;
  station_box->addWidget(new QLabel("Stations"));
  station_box->addWidget(stations_);
  auto* channel_box = new QVBoxLayout;
  channel_box->addWidget(new QLabel("Channels"));
  channel_box->addWidget(channels_);
  lists->addLayout(station_box, 1);
  lists->addLayout(channel_box, 2);
  auto* form = new QFormLayout;
  form->addRow("Period", all_samples_);
  form->addRow("From", from_);
  form->addRow("To (not included)", to_);
  form->addRow("Export", product_);
  form->addRow("Format", format_);
  auto* file_row = new QHBoxLayout;
  file_row->addWidget(output_, 1);
  file_row->addWidget(browse_);
  form->addRow("File", file_row);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(export_);
  buttons->addWidget(cancel_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(lists);
  layout->addLayout(form);
  layout->addWidget(progress_);
  layout->addWidget(result_);
  layout->addLayout(buttons);
  resize(640, 520);

  // Signals are connected only now because their handlers reach UpdateControls(), which touches
  // nearly every widget made above.
  connect(stations_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
    // Setting a channel's box below fires the channel list's itemChanged too; updating_ holds that
    // back so that UpdateControls() runs once at the end, not once per channel.
    if (updating_) return;
    // A station's box chooses or leaves all its channels.
    updating_ = true;
    const int station = item->data(kStationRole).toInt();
    for (int i = 0; i < channels_->count(); ++i) {
      QListWidgetItem* c = channels_->item(i);
      if (c->data(kStationRole).toInt() == station) c->setCheckState(item->checkState());
    }
    updating_ = false;
    UpdateControls();
  });
  connect(channels_, &QListWidget::itemChanged, this, [this] {
    if (!updating_) UpdateControls();
  });
  connect(all_samples_, &QCheckBox::toggled, this, [this] { UpdateControls(); });
  // Where the new ending changes the text, textChanged follows and brings UpdateControls() with
  // it.
  connect(format_, &QComboBox::currentIndexChanged, this,
          [this] { output_->setText(WithExtension(output_->text(), Choice().format)); });
  connect(output_, &QLineEdit::textChanged, this, [this] { UpdateControls(); });
  connect(browse_, &QPushButton::clicked, this, [this] { Browse(); });
  connect(export_, &QPushButton::clicked, this, [this] { StartExport(); });
  // One button with two roles, decided when it is clicked: it cancels a running export and leaves
  // the dialog open, else it closes the dialog.
  connect(cancel_, &QPushButton::clicked, this, [this] {
    if (Running()) {
      CancelExport();
    } else {
      close();
    }
  });

  // The period starts out as the last whole UTC day by the scheduler's clock: at 14:30 on 10 May
  // it runs from 9 May 00:00 up to 10 May 00:00.
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(
      std::llround(ToUnixSeconds(station_.scheduler().clock().NowUtc()) * 1000), QTimeZone::utc());
  const QDateTime today(now.date(), QTime(0, 0), QTimeZone::utc());
  from_->setDateTime(today.addDays(-1));
  to_->setDateTime(today);
  output_->setText(QString::fromStdString(station_.Root()) + "/export.nc");
  Refresh();
}

TExportDialog::~TExportDialog() = default;

void TExportDialog::Refresh() {
  // Adding and ticking items fires itemChanged; without this flag the handlers would work on
  // half-filled lists.
  updating_ = true;
  stations_->clear();
  channels_->clear();
  listed_ = ExportableStations(station_.store(), station_.stations());
  for (const ExportStationChoice& s : listed_) {
    auto* item = new QListWidgetItem(QString::fromStdString(s.name), stations_);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Checked);
    item->setData(kStationRole, s.station);
    for (const std::string& c : s.channels) {
      auto* ci = new QListWidgetItem(QString::fromStdString(c), channels_);
      ci->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
      ci->setCheckState(Qt::Checked);
      ci->setData(kStationRole, s.station);
    }
  }
  updating_ = false;
  UpdateControls();
}

// Only the channels' boxes count here, not the station's own. A station with no ticked channel is
// left out, so an empty stations list means that nothing is chosen.
ExportChoice TExportDialog::Choice() const {
  ExportChoice choice;
  for (const ExportStationChoice& s : listed_) {
    ExportStationChoice chosen{s.station, s.name, {}};
    for (int i = 0; i < channels_->count(); ++i) {
      const QListWidgetItem* c = channels_->item(i);
      if (c->data(kStationRole).toInt() == s.station && c->checkState() == Qt::Checked)
        chosen.channels.push_back(c->text().toStdString());
    }
    if (!chosen.channels.empty()) choice.stations.push_back(std::move(chosen));
  }
  // Both bounds are set here or neither is; UpdateControls() relies on that when it reads the end
  // after testing only the start.
  if (!all_samples_->isChecked()) {
    choice.from = from_->dateTime().toSecsSinceEpoch();
    choice.to = to_->dateTime().toSecsSinceEpoch();
  }
  choice.format = format_->currentIndex() == 1 ? ExportFormat::kCsv : ExportFormat::kNetcdf;
  choice.output = output_->text().toStdString();
  if (product_->currentIndex() > 0)
    choice.product = kProducts[static_cast<size_t>(product_->currentIndex() - 1)];
  return choice;
}

void TExportDialog::SetFormat(ExportFormat format) {
  format_->setCurrentIndex(format == ExportFormat::kCsv ? 1 : 0);
}

// Without a product the loop does not run and index 0, the samples as logged, is chosen. kMonthly
// sits at kProducts[2] and so gives index 3.
void TExportDialog::SetProduct(std::optional<ProductKind> product) {
  int index = 0;
  for (size_t i = 0; product && i < std::size(kProducts); ++i)
    if (kProducts[i] == *product) index = static_cast<int>(i) + 1;
  product_->setCurrentIndex(index);
}

void TExportDialog::SetOutput(const QString& path) {
  output_->setText(path);
}

void TExportDialog::SetChannelChosen(const QString& full_name, bool chosen) {
  for (int i = 0; i < channels_->count(); ++i)
    if (channels_->item(i)->text() == full_name)
      channels_->item(i)->setCheckState(chosen ? Qt::Checked : Qt::Unchecked);
}

// Changes only the station's box; the itemChanged handler then passes the state on to its
// channels. A box already in that state sends no signal, so its channels stay as they are.
void TExportDialog::SetStationChosen(const QString& name, bool chosen) {
  for (int i = 0; i < stations_->count(); ++i)
    if (stations_->item(i)->text() == name)
      stations_->item(i)->setCheckState(chosen ? Qt::Checked : Qt::Unchecked);
}

void TExportDialog::UpdateControls() {
  const bool running = Running();
  const ExportChoice choice = Choice();
  // Without a start there is no period to check. The end is not included, so equal bounds would
  // hold no rows and do not pass.
  const bool period_ok = !choice.from || *choice.to > *choice.from;
  export_->setEnabled(!running && !choice.stations.empty() && !choice.output.empty() && period_ok);
  from_->setEnabled(!running && !all_samples_->isChecked());
  to_->setEnabled(!running && !all_samples_->isChecked());
  for (QWidget* w : std::initializer_list<QWidget*>{stations_, channels_, all_samples_, format_,
                                                    product_, output_, browse_})
    w->setEnabled(!running);
  cancel_->setText(running ? "Cancel" : "Close");
  if (!period_ok) result_->setText("The end of the period must come after its start.");
}

void TExportDialog::Browse() {
  const bool netcdf = Choice().format == ExportFormat::kNetcdf;
  const QString path = QFileDialog::getSaveFileName(
      this, "Export to", output_->text(), netcdf ? "NetCDF files (*.nc)" : "CSV files (*.csv)");
  // Cancelling the file dialog gives an empty path, and the old name stays. A name typed without
  // the format's ending gets it here.
  if (!path.isEmpty()) output_->setText(WithExtension(path, Choice().format));
}

// Whatever is needed from station_ is read here, before the worker starts. The worker has its own
// copies of the jobs and uses the dialog only in the closure it returns.
void TExportDialog::StartExport() {
  if (Running()) return;
  // Read once, so that the history line, the creation date and the current year agree even if
  // midnight passes while the jobs are planned.
  const TDateTime now = station_.scheduler().clock().NowUtc();
  const ExportChoice choice = Choice();
  const std::string history = FormatIsoUtc(now) + " Harbourline Export";
  // The station's codes, position and datum from the configuration's [Archive] section.
  IniDocument ini;
  const ArchiveMetadata archive =
      ini.Load(station_.IniPath()) ? ArchiveMetadata{} : ReadArchiveKeys(ini);
  std::vector<ExportJob> jobs;
  std::vector<ProductJob> products;
  if (choice.product) {
    // Indexed by station number, which starts at 1, so slot 0 stays empty. An empty slot elsewhere
    // means that the station has no prediction file.
    std::vector<std::optional<TimedSeries>> predicted(kStations + 1);
    for (int n = 1; n <= kStations; ++n) {
      if (station_.predictions().FileName(n).empty()) continue;
      const int year = station_.predictions().prediction_year;
      const int64_t start = std::llround(ToUnixSeconds(EncodeDate(year, 1, 1)));
      // Counting from one 1 January to the next takes care of leap years: 525,600 minutes in 2023,
      // 527,040 in 2024.
      const int64_t minutes =
          (std::llround(ToUnixSeconds(EncodeDate(year + 1, 1, 1))) - start) / 60;
      // Entry m is the value m minutes into the year, so entry 90 belongs to 01:30 on 1 January.
      // The loop reads an entry for every minute, so the table has to cover the whole prediction
      // year.
      const double* table = station_.predictions().MinuteTable(n);
      TimedSeries series;
      series.reserve(static_cast<size_t>(minutes));
      for (int64_t m = 0; m < minutes; ++m) series.push_back({start + 60 * m, table[m]});
      predicted[static_cast<size_t>(n)] = std::move(series);
    }
    products = PlanProducts(choice, station_.app(), station_.instrument(), history, predicted);
    for (ProductJob& p : products) {
      p.netcdf.archive = archive;
      p.station.latitude = archive.latitude;
      p.station.longitude = archive.longitude;
      p.netcdf.date_created = FormatIsoUtc(now);
    }
    // Returning before job_.Start() leaves the dialog idle, with its controls still usable.
    if (products.empty()) {
      result_->setText("No station chosen has a water level to make the product of.");
      return;
    }
  } else {
    jobs = PlanExport(choice, station_.app(), station_.instrument(), history);
    for (ExportJob& j : jobs) {
      j.request.qc_directory = station_.Root() + "/Data/QC/";
      j.netcdf.archive = archive;
      j.station.latitude = archive.latitude;
      j.station.longitude = archive.longitude;
      j.netcdf.date_created = FormatIsoUtc(now);
    }
    if (jobs.empty()) return;
  }
  const int current_year = Decode(now).year;
  progress_->setValue(0);
  result_->setText("Exporting...");
  // Captured by value, since StartExport() returns while the worker may still be using the jobs.
  const auto work = [this, jobs, products, current_year,
                     product = choice.product](BackgroundJob::Control& control) {
    Outcome outcome;
    outcome.product = product;
    // Only one of the two lists was filled; product tells which, here and in the loop.
    const size_t count = product ? products.size() : jobs.size();
    for (size_t j = 0; j < count && outcome.ok; ++j) {
      // For products this is the only place where a cancel takes hold: RunProduct() is given no
      // progress callback, so a product under way is finished first.
      if (control.Cancelled()) {
        outcome.ok = false;
        outcome.cancelled = true;
        break;
      }
      if (product) {
        // Products report only where each one starts: the second of four shows 25.
        control.Progress(static_cast<int>(100 * j / count));
        const ProductResult r = RunProduct(products[j], current_year);
        outcome.warnings.insert(outcome.warnings.end(), r.warnings.begin(), r.warnings.end());
        if (!r.written) {
          outcome.ok = false;
          outcome.errors.push_back(r.error);
          break;
        }
        outcome.product_rows += r.rows;
        outcome.files.push_back(products[j].output);
        continue;
      }
      // Spreads each job's own 0 to 1 over its share of the bar: halfway through the second of
      // four jobs, (1 + 0.5) / 4 gives 37. The returned value tells RunExport() whether to carry
      // on.
      const auto progress = [&](double part) {
        control.Progress(
            static_cast<int>(100 * (static_cast<double>(j) + part) / static_cast<double>(count)));
        return !control.Cancelled();
      };
      const ExportResult r = RunExport(jobs[j], current_year, progress);
      outcome.warnings.insert(outcome.warnings.end(), r.warnings.begin(), r.warnings.end());
      if (!r.Written()) {
        outcome.ok = false;
        outcome.cancelled = r.outcome == ExportResult::Outcome::kCancelled;
        // A cancelled export adds its error as well, but Finished() tests cancelled first and does
        // not show it.
        outcome.errors.push_back(r.error);
        break;
      }
      outcome.samples += r.samples;
      outcome.channels += r.channels;
      outcome.files.push_back(jobs[j].output);
    }
    // Returned, not called: Finished() changes widgets, which Qt allows only on the GUI thread.
    // The closure carries its own copy of the outcome.
    return std::function<void()>([this, outcome] { Finished(outcome); });
  };
  job_.Start(work, [this](int percent) { progress_->setValue(percent); });
  // Comes after Start() so that Running() is seen as true: the choices are locked and the button
  // reads "Cancel".
  UpdateControls();
}

// Only asks. The worker notices at its next check, and the dialog counts as running until then.
void TExportDialog::CancelExport() {
  job_.Cancel();
}

void TExportDialog::Finished(const Outcome& outcome) {
  QString text;
  if (outcome.ok) {
    if (outcome.product) {
      text = QString::fromStdString(GroupedNumber(outcome.product_rows) + " " +
                                    ProductKindName(*outcome.product) + " rows written");
    } else {
      // Borrows ExportResult for its wording, so that the totals of several files read like the
      // result of one.
      ExportResult summary;
      summary.samples = outcome.samples;
      summary.channels = outcome.channels;
      text = QString::fromStdString(summary.Summary());
    }
    QStringList files;
    for (const std::string& f : outcome.files) files << QString::fromStdString(f);
    text += " to " + files.join(", ");
    // The jobs' own reports may stop short of the end; the last of four products reports 75 at
    // most.
    progress_->setValue(100);
    station_.messages().Info("export", text.toStdString());
  } else if (outcome.cancelled) {
    text = "Export cancelled; no file was written.";
    progress_->setValue(0);
    station_.messages().Info("export", text.toStdString());
  } else {
    // front() needs an entry: each path in the worker that fails without a cancel check adds an
    // error before it leaves the loop.
    text = "Export failed: " + QString::fromStdString(outcome.errors.front());
    station_.messages().Error("export", text.toStdString());
  }
  // Warnings are shown after a failure or a cancel too, since the worker collects them before it
  // looks at whether the job succeeded.
  for (const std::string& w : outcome.warnings) {
    text += "\n" + QString::fromStdString(w);
    station_.messages().Warning("export", w);
  }
  result_->setText(text);
  UpdateControls();
}

QString TExportDialog::ResultText() const {
  return result_->text();
}

int TExportDialog::ProgressValue() const {
  return progress_->value();
}

void TExportDialog::closeEvent(QCloseEvent* event) {
  // Closing while it runs cancels; the dialog stays until the worker has stopped.
  if (Running()) {
    CancelExport();
    // Finished() does not close the dialog, so after the worker has stopped it has to be closed
    // again.
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

}  // namespace hl
