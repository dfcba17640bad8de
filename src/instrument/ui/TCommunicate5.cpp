/*
 * The dialog builds its widgets once; SetErrorText then fills the label, and ErrorText reads back
 * from that label, which is the text's one store here. The dialog owns its child widgets.
 */
#include "instrument/ui/TCommunicate5.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "instrument/ui/WizardTexts.h"

namespace hl {

TCommunicate5::TCommunicate5(QWidget* parent) : QDialog(parent) {
  setObjectName("TCommunicate5");
  setWindowTitle("Instrument Error!");
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  error_ = new QLabel(this);
  error_->setObjectName("ErrorText");
  layout->addWidget(error_);
  layout->addWidget(new QLabel(kSupportLine, this));
  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("OK");
  layout->addWidget(ok);
  // accept() hides the dialog with the Accepted result.
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

void TCommunicate5::SetErrorText(const QString& text) {
  error_->setText(text);
}

QString TCommunicate5::ErrorText() const {
  return error_->text();
}

}  // namespace hl
