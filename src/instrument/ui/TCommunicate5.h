#pragma once

#include <QDialog>

class QLabel;

namespace hl {

// "Instrument Error!": what the instrument reported wrong, and where to get help.
class TCommunicate5 final : public QDialog {
 public:
  explicit TCommunicate5(QWidget* parent = nullptr);
  void SetErrorText(const QString& text);
  QString ErrorText() const;

 private:
  QLabel* error_;
};

}  // namespace hl
