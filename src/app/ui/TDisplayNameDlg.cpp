/*
 * Asks for one line of text and hands it to on_ok exactly as typed, even when it is empty. The
 * callback runs before the dialog closes, and Cancel does not call it. Edit exposes the field, so
 * a caller can put a starting text there.
 */
#include "app/ui/TDisplayNameDlg.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace hl {

TDisplayNameDlg::TDisplayNameDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Display Name Dialog");
  setModal(false);
  setWindowFlag(Qt::WindowStaysOnTopHint);
  edit_ = new QLineEdit(this);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    if (on_ok) on_ok(edit_->text());
    accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("Enter New Display Name:", this));
  layout->addWidget(edit_);
  layout->addWidget(buttons);
}

}  // namespace hl
