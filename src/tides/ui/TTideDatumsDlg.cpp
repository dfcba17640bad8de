/*
 * Works out a station's tide datums in the background, shows them in a table and hands them to
 * on_saved with the reference lines the operator ticked. The last result is kept in shown_; Show
 * copies it to the widgets, and Shown returns it with the tick boxes as they now stand, which is
 * what saving uses. Compute checks the fields, starts the job and locks its button; Finished
 * unlocks it and shows a new result with the earlier ticks. Datums passed to the constructor also
 * go through Show, so they can be saved without computing anything.
 */
#include "tides/ui/TTideDatumsDlg.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace hl {
namespace {

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

// Heights above the datum; the differences and ranges are named so.
const char* Meaning(const std::string& datum) {
  if (datum == "DHQ") return "MHHW - MHW";
  if (datum == "DLQ") return "MLW - MLLW";
  if (datum == "GT") return "MHHW - MLLW";
  if (datum == "MN") return "MHW - MLW";
  // Other datums are plain heights, so their third cell stays empty.
  return "";
}

}  // namespace

TTideDatumsDlg::TTideDatumsDlg(Scheduler& scheduler, std::vector<std::string> channels,
                               std::string record_folder, int utc_year,
                               const std::optional<tides::StationDatums>& current, QWidget* parent)
    : QDialog(parent), utc_year_(utc_year), job_(scheduler) {
  setWindowTitle("Tide Datums");
  setObjectName("TideDatumsDialog");
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  layout->addLayout(form);
  source_ = std::make_unique<TTideSourceFields>(this, form, channels, record_folder);
  source_->AddReferenceRow(form);
  source_->Select(TTideSourceFields::Source::kTcdStation);

  from_year_ = new QSpinBox;
  from_year_->setObjectName("EpochFrom");
  to_year_ = new QSpinBox;
  to_year_->setObjectName("EpochTo");
  // Set before the values, because a spin box starts with 0 to 99 and clamps what lies outside.
  for (QSpinBox* box : {from_year_, to_year_}) box->setRange(1701, 2099);
  from_year_->setValue(tides::kDatumEpochFrom);
  to_year_->setValue(tides::kDatumEpochTo);
  auto* row = new QHBoxLayout;
  row->addWidget(from_year_);
  row->addWidget(new QLabel("to"));
  row->addWidget(to_year_);
  row->addStretch();
  form->addRow("Epoch (UTC years)", row);

  auto* buttons = new QHBoxLayout;
  compute_ = new QPushButton("Compute");
  compute_->setObjectName("Compute");
  cancel_ = new QPushButton("Cancel");
  cancel_->setObjectName("CancelWork");
  cancel_->setEnabled(false);
  progress_ = new QProgressBar;
  progress_->setRange(0, 1000);
  progress_->setValue(0);
  buttons->addWidget(progress_, 1);
  buttons->addWidget(compute_);
  buttons->addWidget(cancel_);
  layout->addLayout(buttons);
  connect(compute_, &QPushButton::clicked, this, [this] { Compute(); });
  connect(cancel_, &QPushButton::clicked, this, [this] { job_.Cancel(); });

  source_label_ = new QLabel;
  source_label_->setObjectName("DatumSource");
  source_label_->setWordWrap(true);
  source_label_->setMinimumHeight(3 * source_label_->fontMetrics().lineSpacing());
  source_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(source_label_);
  table_ = new QTableWidget(0, 3);
  table_->setObjectName("DatumTable");
  table_->setHorizontalHeaderLabels({"Datum", "Metres", ""});
  table_->verticalHeader()->hide();
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Small enough for the window to fit a full-HD screen at a display scale of 2.
  table_->setMinimumHeight(120);
  layout->addWidget(table_);

  auto* lines = new QHBoxLayout;
  lines->addWidget(new QLabel("Reference lines:"));
  // The label doubles as the key: LineBox, Show and Shown match a box to a datum by its text, so
  // changing the wording changes what is saved.
  for (const char* datum : tides::kReferenceLineDatums) {
    auto* box = new QCheckBox(datum);
    box->setObjectName(QString("Line") + datum);
    box->setChecked(true);
    lines_.push_back(box);
    lines->addWidget(box);
  }
  lines->addStretch();
  layout->addLayout(lines);
  refer_to_lat_ = new QCheckBox("Levels shown are referred to chart datum (LAT)");
  refer_to_lat_->setObjectName("ReferToLat");
  refer_to_lat_->setToolTip(
      "As a prediction file made with chart datum LAT is: the lines are drawn LAT lower");
  layout->addWidget(refer_to_lat_);

  status_ = new QLabel;
  status_->setObjectName("Status");
  status_->setWordWrap(true);
  layout->addWidget(status_);
  auto* bottom = new QHBoxLayout;
  save_ = new QPushButton("Save with the Station");
  save_->setObjectName("Save");
  // There is nothing to save until Show has run.
  save_->setEnabled(false);
  auto* close = new QPushButton("Close");
  bottom->addStretch();
  bottom->addWidget(save_);
  bottom->addWidget(close);
  layout->addLayout(bottom);
  connect(save_, &QPushButton::clicked, this, [this] { Save(); });
  connect(close, &QPushButton::clicked, this, [this] { reject(); });

  // Must follow the building of the widgets, as Show writes to the table, the source label, the
  // boxes and the Save button.
  if (current) Show(*current);
  resize(620, 780);
}

TTideDatumsDlg::~TTideDatumsDlg() {
  job_.Cancel();
}

void TTideDatumsDlg::SelectSource(Source source) {
  // Passes the bare number on, so the two enums have to agree value for value.
  source_->Select(static_cast<TTideSourceFields::Source>(source));
}

QCheckBox* TTideDatumsDlg::LineBox(const std::string& datum) const {
  for (QCheckBox* box : lines_)
    if (box->text().toStdString() == datum) return box;
  return nullptr;
}

void TTideDatumsDlg::Show(const tides::StationDatums& d) {
  // Kept whole, since the table holds only rounded text: a height of 1.23456 shows as 1.235 but is
  // saved in full.
  shown_ = d;
  const auto rows = tides::DatumRows(d.datums);
  table_->setRowCount(static_cast<int>(rows.size()));
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    const auto& [name, value] = rows[static_cast<std::size_t>(r)];
    // setItem takes ownership and deletes the cell's former item, so no delete is needed when a
    // second result is shown.
    table_->setItem(r, 0, new QTableWidgetItem(Q(name)));
    auto* height = new QTableWidgetItem(QString::number(value, 'f', 3));
    height->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    table_->setItem(r, 1, height);
    table_->setItem(r, 2, new QTableWidgetItem(Meaning(name)));
  }
  source_label_->setText(QString("Epoch %1-%2, heights in metres above the constants' datum.\n"
                                 "Source: %3")
                             .arg(d.datums.from_year)
                             .arg(d.datums.to_year)
                             .arg(Q(d.source)));
  // Ticks a box exactly when the list names it, so an empty list clears them all.
  for (QCheckBox* box : lines_)
    box->setChecked(std::find(d.lines.begin(), d.lines.end(), box->text().toStdString()) !=
                    d.lines.end());
  refer_to_lat_->setChecked(d.refer_to_lat);
  save_->setEnabled(true);
}

std::optional<tides::StationDatums> TTideDatumsDlg::Shown() const {
  if (!shown_) return std::nullopt;
  tides::StationDatums d = *shown_;
  // Rebuilt from the boxes, in the order they stand; shown_ itself is left as it was.
  d.lines.clear();
  for (QCheckBox* box : lines_)
    if (box->isChecked()) d.lines.push_back(box->text().toStdString());
  d.refer_to_lat = refer_to_lat_->isChecked();
  return d;
}

void TTideDatumsDlg::Save() {
  const auto d = Shown();
  if (!d) return;
  if (on_saved) on_saved(*d);
  status_->setText("Saved with the station.");
}

void TTideDatumsDlg::Compute() {
  // The disabled button does not stop a direct call to this method, so a running job is checked
  // for here too.
  if (Busy()) return;
  tides::DatumsRequest request;
  source_->Fill(request.constants);
  request.constants.current_year = utc_year_;
  request.from_year = from_year_->value();
  request.to_year = to_year_->value();
  QString missing = TTideSourceFields::Missing(request.constants);
  // A single year is allowed, such as 2001 to 2001. This message replaces one about the source
  // fields.
  if (request.to_year < request.from_year) missing = "The epoch ends before it starts.";
  if (!missing.isEmpty()) {
    status_->setText(missing);
    return;
  }
  compute_->setEnabled(false);
  cancel_->setEnabled(true);
  progress_->setValue(0);
  status_->setText("Working…");
  // The first function runs on the worker with its own copy of the request, the function it
  // returns calls Finished later, and the last one moves the bar.
  job_.Start(
      [this, request](BackgroundJob::Control& control) -> std::function<void()> {
        tides::StationDatums datums;
        // A share of 0.25 moves the bar to 250 of 1000. The false returned after Cancel tells the
        // computation to stop.
        auto error = tides::ComputeStationDatums(request, datums, [&](double share) {
          control.Progress(static_cast<int>(share * 1000));
          return !control.Cancelled();
        });
        // The results move into the function, because the worker's locals end before it is called.
        return [this, error = std::move(error), datums = std::move(datums)] {
          Finished(error, datums);
        };
      },
      [this](int per_mille) { progress_->setValue(per_mille); });
}

void TTideDatumsDlg::Finished(std::optional<std::string> error, tides::StationDatums datums) {
  // Done before the error check, so that both ways out leave the dialog ready for another run.
  compute_->setEnabled(true);
  cancel_->setEnabled(false);
  if (error) {
    // After an error or a cancel the table keeps the earlier datums, and they can still be saved.
    progress_->setValue(0);
    status_->setText(Q(*error == "cancelled" ? "Cancelled." : "No datums: " + *error));
    return;
  }
  progress_->setValue(1000);
  // The lines and the datum chosen so far stay.
  if (const auto kept = Shown()) {
    datums.lines = kept->lines;
    datums.refer_to_lat = kept->refer_to_lat;
  }
  Show(datums);
  status_->setText("Worked out; \"Save with the Station\" keeps them.");
}

void TTideDatumsDlg::closeEvent(QCloseEvent* event) {
  job_.Cancel();
  QDialog::closeEvent(event);
}

void TTideDatumsDlg::reject() {
  // The Esc key arrives here as well as the Close button, so both ask the job to stop.
  job_.Cancel();
  QDialog::reject();
}

}  // namespace hl
