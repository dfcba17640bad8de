#pragma once

#include <QString>
#include <string>
#include <vector>

#include "tides/PredictionFileJob.h"

class QButtonGroup;
class QComboBox;
class QFormLayout;
class QLineEdit;
class QRadioButton;
class QWidget;

namespace hl {

// Where a tide dialog takes its constants from: a constants file (with a browse button), a
// reference station of the TCD file, or an analysis of this station's records (the channel, the
// record files with a browse button and an optional reference station). The rows go into the
// owner's form; the widgets belong to the owner.
class TTideSourceFields {
 public:
  using Source = tides::PredictionFileRequest::Source;

  // Adds every row but the reference station's, which AddReferenceRow places, so an owner can put
  // rows of its own between them.
  TTideSourceFields(QWidget* owner, QFormLayout* form, const std::vector<std::string>& channels,
                    const std::string& record_folder);
  void AddReferenceRow(QFormLayout* form);

  void Select(Source source);
  Source Selected() const;
  // The chosen source, the fields as typed (trimmed) and the record files split at ";".
  void Fill(tides::PredictionFileRequest& request) const;
  // What the chosen source still lacks in a filled request, in words; empty when nothing.
  static QString Missing(const tides::PredictionFileRequest& request);

  QLineEdit* constants() const { return constants_; }
  QLineEdit* station() const { return station_; }
  QComboBox* channel() const { return channel_; }
  QLineEdit* records() const { return records_; }
  QLineEdit* reference() const { return reference_; }

 private:
  QButtonGroup* group_;
  QLineEdit* constants_;
  QLineEdit* station_;
  QComboBox* channel_;
  QLineEdit* records_;
  QLineEdit* reference_;
};

}  // namespace hl
