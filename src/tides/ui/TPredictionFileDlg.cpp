/*
 * Lets the operator choose a source of constants, a year and a slot, and has a prediction file
 * made from them in the background. The constructor builds the fields and wires them so that
 * suggested file names follow the channel, year and slot. Make copies the fields into a request
 * and hands it to the job. Progress and result come back as function calls, and the result ends in
 * Finished, which restores the buttons, writes the report and, on success, tells on_made. The
 * worker uses its own copy of the request and leaves the widgets alone.
 */
#include "tides/ui/TPredictionFileDlg.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cstdio>

namespace hl {
namespace {

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

// The analysis part appears only when the outcome holds an analysis; the closing line on the
// written file is there either way.
std::string FormatReport(const tides::PredictionFileRequest& request,
                         const tides::PredictionFileOutcome& outcome, int slot) {
  std::string text;
  char buf[200];
  if (outcome.analysis) {
    const tides::AnalysisResult& a = *outcome.analysis;
    std::snprintf(buf, sizeof buf, "%zu values over %.1f days\n%-6s %10s %8s %10s %8s\n", a.samples,
                  a.span_days, "name", "ampl_m", "se_m", "phase_deg", "se_deg");
    text += buf;
    std::snprintf(buf, sizeof buf, "%-6s %10.4f %8.4f\n", "Z0", a.constants.z0_m, a.z0_se);
    text += buf;
    for (const tides::ConstituentConstant& k : a.constants.constituents) {
      // A negative standard error marks a constituent that has none, so dashes take the place of
      // both errors.
      if (k.amplitude_se < 0)
        std::snprintf(buf, sizeof buf, "%-6s %10.4f %8s %10.2f %8s\n", k.name.c_str(),
                      k.amplitude_m, "-", k.phase_deg, "-");
      else
        std::snprintf(buf, sizeof buf, "%-6s %10.4f %8.4f %10.2f %8.2f\n", k.name.c_str(),
                      k.amplitude_m, k.amplitude_se, k.phase_deg, k.phase_se_deg);
      text += buf;
    }
    for (const std::string& note : a.notes) text += "note: " + note + "\n";
    for (const std::string& inferred : a.inferred) text += "inferred: " + inferred + "\n";
    std::snprintf(buf, sizeof buf, "residual RMS %.4f m\n%zu constituents left out\n\n",
                  a.residual_rms, a.left_out.size());
    text += buf;
  }
  std::snprintf(buf, sizeof buf,
                "Wrote %s for %d from %s: lowest %.3f m, highest %.3f m. Loaded into slot %d.\n",
                request.output.c_str(), request.year, outcome.source.c_str(), outcome.lowest_m,
                outcome.highest_m, slot);
  text += buf;
  return text;
}

}  // namespace

TPredictionFileDlg::TPredictionFileDlg(Scheduler& scheduler, std::vector<std::string> channels,
                                       std::string record_folder, std::string prediction_folder,
                                       int utc_year, QWidget* parent)
    : QDialog(parent),
      prediction_folder_(std::move(prediction_folder)),
      utc_year_(utc_year),
      job_(scheduler) {
  setWindowTitle("Make Prediction File");
  setObjectName("MakePredictionFileDialog");
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  layout->addLayout(form);
  source_ = std::make_unique<TTideSourceFields>(this, form, channels, record_folder);
  connect(source_->channel(), &QComboBox::currentIndexChanged, this,
          [this] { SuggestRecordFiles(); });
  from_ = new QDateTimeEdit;
  to_ = new QDateTimeEdit;
  for (QDateTimeEdit* edit : {from_, to_}) {
    edit->setTimeSpec(Qt::UTC);
    edit->setDisplayFormat("dd/MM/yyyy HH:mm");
  }
  // With utc_year 2025 the period runs from 01/01/2024 00:00 to 31/12/2025 23:59, two whole
  // calendar years.
  from_->setDateTime(QDateTime(QDate(utc_year - 1, 1, 1), QTime(0, 0), Qt::UTC));
  to_->setDateTime(QDateTime(QDate(utc_year, 12, 31), QTime(23, 59), Qt::UTC));
  auto* row = new QHBoxLayout;
  row->addWidget(from_);
  row->addWidget(to_);
  form->addRow("Period (UTC)", row);
  source_->reference()->setToolTip(
      "What a short record cannot resolve takes this station's ratios and phase differences "
      "instead of the equilibrium tide's");
  source_->AddReferenceRow(form);
  source_->Select(TTideSourceFields::Source::kConstantsFile);

  year_ = new QSpinBox;
  year_->setObjectName("Year");
  // The range goes first: a spin box starts with 0 to 99 and would clamp a four-digit year to 99.
  year_->setRange(1701, 2099);
  year_->setValue(utc_year + 1);
  form->addRow("Year", year_);
  slot_ = new QSpinBox;
  slot_->setObjectName("Slot");
  slot_->setRange(1, 5);
  form->addRow("Prediction slot", slot_);
  offset_ = new QDoubleSpinBox;
  offset_->setObjectName("DatumOffset");
  offset_->setRange(-100, 100);
  offset_->setDecimals(3);
  offset_->setSuffix(" m");
  chart_lat_ = new QCheckBox("Chart datum LAT");
  chart_lat_->setObjectName("ChartDatumLat");
  chart_lat_->setToolTip(
      "Heights above the lowest astronomical tide of 1983-2001, worked out from the constants: no "
      "hour is negative");
  row = new QHBoxLayout;
  row->addWidget(offset_);
  row->addWidget(chart_lat_);
  form->addRow("Datum offset", row);
  // The offset field is only disabled: its value stays and still goes into the request beside the
  // LAT flag.
  connect(chart_lat_, &QCheckBox::toggled, offset_, &QWidget::setDisabled);
  output_ = new QLineEdit;
  output_->setObjectName("OutputFile");
  auto* browse_output = new QPushButton("Browse…");
  row = new QHBoxLayout;
  row->addWidget(output_);
  row->addWidget(browse_output);
  form->addRow("Prediction file", row);
  connect(browse_output, &QPushButton::clicked, this, [this] {
    const QString path = QFileDialog::getSaveFileName(this, "Prediction file", output_->text(),
                                                      "Prediction Files (*.kp04)");
    if (!path.isEmpty()) output_->setText(path);
  });
  // Needs output_, slot_ and year_ to exist. Connecting the signals afterwards keeps the setup's
  // own setValue calls from reaching it too early.
  SuggestOutput();
  connect(year_, &QSpinBox::valueChanged, this, [this] { SuggestOutput(); });
  connect(slot_, &QSpinBox::valueChanged, this, [this] { SuggestOutput(); });

  report_ = new QPlainTextEdit;
  report_->setObjectName("Report");
  report_->setReadOnly(true);
  report_->setFont(QFont("Monospace"));
  // Small enough for the window to fit a full-HD screen at a display scale of 2.
  report_->setMinimumHeight(80);
  layout->addWidget(report_);
  progress_ = new QProgressBar;
  progress_->setRange(0, 1000);
  progress_->setValue(0);
  layout->addWidget(progress_);
  auto* buttons = new QHBoxLayout;
  make_ = new QPushButton("Make");
  make_->setObjectName("Make");
  cancel_ = new QPushButton("Cancel");
  cancel_->setObjectName("CancelWork");
  cancel_->setEnabled(false);
  auto* close = new QPushButton("Close");
  buttons->addStretch();
  buttons->addWidget(make_);
  buttons->addWidget(cancel_);
  buttons->addWidget(close);
  layout->addLayout(buttons);
  connect(make_, &QPushButton::clicked, this, [this] { Make(); });
  connect(cancel_, &QPushButton::clicked, this, [this] { job_.Cancel(); });
  connect(close, &QPushButton::clicked, this, [this] { reject(); });
}

TPredictionFileDlg::~TPredictionFileDlg() {
  // Asks a running job to stop, so that the wait for its thread when job_ is destroyed need not
  // last for the whole work.
  job_.Cancel();
}

void TPredictionFileDlg::SelectSource(Source source) {
  // The cast carries over the bare number, so both enums must give the same source the same value.
  source_->Select(static_cast<TTideSourceFields::Source>(source));
  if (source == Source::kRecords) SuggestRecordFiles();
}

void TPredictionFileDlg::SuggestRecordFiles() {
  QComboBox* channel = source_->channel();
  QLineEdit* records = source_->records();
  // Without the callback or a chosen channel there is nothing to suggest.
  if (!record_files_of || channel->currentIndex() < 0) return;
  // Text that differs from the last suggestion was typed by the operator and stays. Once the field
  // is emptied, the next channel change fills it again.
  if (!records->text().isEmpty() && records->text() != suggested_records_) return;
  QStringList files;
  for (const std::string& f : record_files_of(channel->currentText().toStdString()))
    files.push_back(Q(f));
  suggested_records_ = files.join(";");
  records->setText(suggested_records_);
}

void TPredictionFileDlg::showEvent(QShowEvent* event) {
  // A job may still be winding down when the dialog is opened again; its bar is left alone.
  if (!Busy()) progress_->setValue(0);
  QDialog::showEvent(event);
}

void TPredictionFileDlg::SuggestOutput() {
  // Only a name this dialog suggested is replaced.
  static const QString kMarker = "/Slot";
  if (!output_->text().isEmpty() && !output_->text().contains(kMarker)) return;
  // Slot 2 and year 2026 give "Slot2_2026.kp04" in the prediction folder, and the "/Slot" in that
  // path is what the check above recognises next time.
  output_->setText(QString("%1/Slot%2_%3.kp04")
                       .arg(Q(prediction_folder_))
                       .arg(slot_->value())
                       .arg(year_->value()));
}

void TPredictionFileDlg::Make() {
  if (Busy()) return;
  tides::PredictionFileRequest request;
  source_->Fill(request);
  request.from = static_cast<double>(from_->dateTime().toSecsSinceEpoch());
  request.to = static_cast<double>(to_->dateTime().toSecsSinceEpoch());
  request.current_year = utc_year_;
  request.year = year_->value();
  request.datum_offset_m = offset_->value();
  request.chart_datum_lat = chart_lat_->isChecked();
  request.output = output_->text().trimmed().toStdString();
  if (station_of) request.station_name = station_of(slot_->value());
  // Only the records source gets a constants file, named after the prediction file:
  // "Slot2_2026.kp04" puts it in "Slot2_2026.csv" beside it.
  if (request.source == TTideSourceFields::Source::kRecords && !request.output.empty())
    request.constants_output = request.output.substr(0, request.output.rfind('.')) + ".csv";

  QString missing;
  if (request.output.empty()) missing = "Choose the prediction file.";
  // A gap in the source fields overrides the missing output name, so one message shows at a time.
  if (const QString lacking = TTideSourceFields::Missing(request); !lacking.isEmpty())
    missing = lacking;
  if (!missing.isEmpty()) {
    report_->setPlainText(missing);
    return;
  }

  // Taken now, because the operator can change the spin box while the work runs; the result
  // belongs to the slot chosen at the start.
  const int slot = slot_->value();
  if (job_.Running()) return;
  make_->setEnabled(false);
  cancel_->setEnabled(true);
  progress_->setValue(0);
  report_->setPlainText("Working…");
  // The bar follows the work's share done; the result comes back through the logic's scheduler.
  job_.Start(
      [this, request, slot](BackgroundJob::Control& control) -> std::function<void()> {
        // This body runs on the worker thread. It must keep to its copies of the request and the
        // slot, because Qt allows widgets to be touched only on the GUI thread.
        tides::PredictionFileOutcome outcome;
        // The callback serves both ways: it sends the progress out, and its false return is how a
        // pressed Cancel reaches the work.
        auto error = tides::MakePredictionFile(request, outcome, [&](double share) {
          control.Progress(static_cast<int>(share * 1000));
          return !control.Cancelled();
        });
        // The returned function owns the error and the outcome, since the worker's locals are gone
        // by the time it runs.
        return [this, error = std::move(error), outcome = std::move(outcome), request, slot] {
          Finished(error, outcome, request, slot);
        };
      },
      [this](int per_mille) { progress_->setValue(per_mille); });
}

void TPredictionFileDlg::Finished(std::optional<std::string> error,
                                  tides::PredictionFileOutcome outcome,
                                  tides::PredictionFileRequest request, int slot) {
  make_->setEnabled(true);
  cancel_->setEnabled(false);
  if (error) {
    progress_->setValue(0);
    // The comparison relies on the work returning exactly this text when it was stopped.
    report_->setPlainText(
        Q(*error == "cancelled" ? "Cancelled: nothing was written." : "Not made: " + *error));
    return;
  }
  progress_->setValue(1000);
  report_->setPlainText(Q(FormatReport(request, outcome, slot)));
  // Comes last, with the buttons free again, and uses the request's path, not the field, which may
  // have changed meanwhile.
  if (on_made) on_made(slot, request.output);
}

void TPredictionFileDlg::closeEvent(QCloseEvent* event) {
  job_.Cancel();
  QDialog::closeEvent(event);
}

void TPredictionFileDlg::reject() {
  // Closing asks the work to stop; its result still arrives and is then only shown.
  job_.Cancel();
  QDialog::reject();
}

}  // namespace hl
