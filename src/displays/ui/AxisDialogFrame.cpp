/*
 * Builds the shared dialog shell and ties each way of closing it to a decision. A derived class
 * puts its fields in the box and supplies three hooks: Prepare runs on each show, before the
 * dialog is centred, while Accept or Auto runs before the dialog closes.
 */
#include "displays/ui/AxisDialogFrame.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace hl {

AxisDialogFrame::AxisDialogFrame(const char* name, const char* caption, const char* auto_hint,
                                 QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint |
                          Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setObjectName(name);
  setWindowTitle(caption);
  setModal(true);
  auto* box = new QGroupBox(this);
  fields_ = new QVBoxLayout(box);
  ok_ = new QPushButton("OK", this);
  ok_->setObjectName("OKBtn");
  ok_->setToolTip("Click to accept.");
  ok_->setDefault(true);
  auto_ = new QPushButton("Auto", this);
  auto_->setObjectName("AutoBtn");
  auto_->setToolTip(auto_hint);
  auto* buttons = new QHBoxLayout();
  buttons->addWidget(ok_);
  buttons->addWidget(auto_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(box);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  connect(ok_, &QPushButton::clicked, this, [this] {
    Accept();
    accept();
  });
  connect(auto_, &QPushButton::clicked, this, [this] {
    Auto();
    // Calls the base version directly, because the override below would run Auto a second time.
    QDialog::reject();
  });
}

void AxisDialogFrame::showEvent(QShowEvent* event) {
  Prepare();
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  QDialog::showEvent(event);
}

void AxisDialogFrame::reject() {
  // Escape answers "Auto"; the close box comes through closeEvent and decides nothing.
  if (!closing_by_box_) Auto();
  QDialog::reject();
}

void AxisDialogFrame::closeEvent(QCloseEvent* event) {
  // QDialog answers a close event on a visible dialog by calling reject(), so the flag has to be
  // up before that call and down again after it.
  closing_by_box_ = true;
  QDialog::closeEvent(event);
  closing_by_box_ = false;
}

}  // namespace hl
