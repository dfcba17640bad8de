/*
 * Builds the form rows where a user picks the source of tidal constants and turns them into a
 * PredictionFileRequest. The constructor makes three radio buttons whose group ids are the Source
 * values, so Select and Selected convert between button and enum by a cast. Fill copies the fields
 * into a request, and Missing then judges that request rather than the widgets, so Fill comes
 * first.
 */
#include "tides/ui/TTideSourceFields.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace hl {

TTideSourceFields::TTideSourceFields(QWidget* owner, QFormLayout* form,
                                     const std::vector<std::string>& channels,
                                     const std::string& record_folder)
    : group_(new QButtonGroup(owner)) {
  auto* from_file = new QRadioButton("Constants file");
  constants_ = new QLineEdit;
  constants_->setObjectName("ConstantsFile");
  auto* browse_constants = new QPushButton("Browse…");
  auto* row = new QHBoxLayout;
  row->addWidget(constants_);
  row->addWidget(browse_constants);
  form->addRow(from_file, row);
  QLineEdit* constants = constants_;
  // Captures the line edit itself rather than this, so the slot does not depend on this object's
  // lifetime; with owner as the context, the connection ends when owner is destroyed.
  QObject::connect(browse_constants, &QPushButton::clicked, owner, [owner, constants] {
    const QString path = QFileDialog::getOpenFileName(owner, "Constants file", constants->text(),
                                                      "Constants (*.csv);;All files (*)");
    if (!path.isEmpty()) constants->setText(path);
  });

  auto* from_tcd = new QRadioButton("TCD station");
  station_ = new QLineEdit;
  station_->setObjectName("TcdStation");
  station_->setPlaceholderText("name of a reference station");
  form->addRow(from_tcd, station_);

  auto* from_records = new QRadioButton("This station's records");
  channel_ = new QComboBox;
  channel_->setObjectName("RecordChannel");
  for (const std::string& c : channels) channel_->addItem(QString::fromStdString(c));
  form->addRow(from_records, channel_);
  records_ = new QLineEdit;
  records_->setObjectName("RecordFiles");
  records_->setToolTip("Daily, backup or time,value files, separated by \";\"");
  auto* browse_records = new QPushButton("Browse…");
  row = new QHBoxLayout;
  row->addWidget(records_);
  row->addWidget(browse_records);
  form->addRow("Record files", row);
  QLineEdit* records = records_;
  const QString folder = QString::fromStdString(record_folder);
  // Unlike the constants dialog, this one opens in the record folder whatever the field holds, and
  // a new choice replaces the list instead of adding to it.
  QObject::connect(browse_records, &QPushButton::clicked, owner, [owner, records, folder] {
    const QStringList files = QFileDialog::getOpenFileNames(owner, "Record files", folder,
                                                            "Records (*.txt *.csv);;All files (*)");
    if (!files.isEmpty()) records->setText(files.join(";"));
  });

  reference_ = new QLineEdit;
  reference_->setObjectName("ReferenceStation");
  reference_->setPlaceholderText("optional: a TCD station nearby, for records under six months");

  group_->addButton(from_file, static_cast<int>(Source::kConstantsFile));
  group_->addButton(from_tcd, static_cast<int>(Source::kTcdStation));
  group_->addButton(from_records, static_cast<int>(Source::kRecords));
}

// The field is created without a parent and gets one through the form, so an owner has to call
// this once for it to be shown and owned.
void TTideSourceFields::AddReferenceRow(QFormLayout* form) {
  form->addRow("Reference station", reference_);
}

void TTideSourceFields::Select(Source source) {
  group_->button(static_cast<int>(source))->setChecked(true);
}

// Needs a checked button: with none, checkedId gives -1, which is no Source value.
TTideSourceFields::Source TTideSourceFields::Selected() const {
  return static_cast<Source>(group_->checkedId());
}

void TTideSourceFields::Fill(tides::PredictionFileRequest& request) const {
  request.source = Selected();
  request.constants_path = constants_->text().trimmed().toStdString();
  request.station = station_->text().trimmed().toStdString();
  request.channel = channel_->currentText().toStdString();
  // Appends, so the request should arrive with an empty list. "a.txt; b.csv;" gives "a.txt" and
  // "b.csv": the empty part at the end is dropped and the space trimmed.
  for (const QString& f : records_->text().split(';', Qt::SkipEmptyParts))
    request.record_files.push_back(f.trimmed().toStdString());
  request.reference_station = reference_->text().trimmed().toStdString();
}

// Looks just at what the chosen source uses, so a blank station does not matter for a constants
// file. The reference station is optional and is not asked for.
QString TTideSourceFields::Missing(const tides::PredictionFileRequest& request) {
  switch (request.source) {
    case Source::kConstantsFile:
      if (request.constants_path.empty()) return "Choose the constants file.";
      break;
    case Source::kTcdStation:
      if (request.station.empty()) return "Name the TCD station.";
      break;
    case Source::kRecords:
      if (request.channel.empty() || request.record_files.empty())
        return "Choose the channel and its record files.";
      break;
  }
  return {};
}

}  // namespace hl
