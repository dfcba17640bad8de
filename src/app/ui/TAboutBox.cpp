/*
 * Lays out an icon beside a column of labels, with an OK button below. The constructor leaves the
 * labels empty; SetAboutTexts and SetDirectories fill separate groups of them and may be called
 * again, each call replacing the earlier text. The widgets belong to the dialog through Qt's
 * parent links, so the stored pointers need no deletion.
 */
#include "app/ui/TAboutBox.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

namespace hl {

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
  setWindowTitle("About");
  setModal(true);
  auto* icon = new QLabel(this);
  // With no application icon set, the style's computer icon takes its place at the same 48 pixels.
  icon->setPixmap(QApplication::windowIcon().isNull()
                      ? style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(48, 48)
                      : QApplication::windowIcon().pixmap(48, 48));
  auto* texts = new QVBoxLayout;
  // The order of this list is the order on screen, since each label joins the column as it is
  // created.
  for (QLabel** label : {&product_, &version_, &serial_, &backup_, &daily_, &remote_, &comments_}) {
    *label = new QLabel(this);
    texts->addWidget(*label);
  }
  comments_->setWordWrap(true);
  auto* top = new QHBoxLayout;
  top->addWidget(icon, 0, Qt::AlignTop);
  top->addLayout(texts, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(buttons);
}

void TAboutBox::SetAboutTexts(const QString& product, const QString& version, const QString& serial,
                              const QString& comments) {
  product_->setText(product);
  version_->setText(version);
  serial_->setText(serial);
  comments_->setText(comments);
}

void TAboutBox::SetDirectories(const std::string& backup, const std::string& daily,
                               const std::string& remote) {
  backup_->setText("Backup File Dir : " + QString::fromStdString(backup));
  daily_->setText("Daily File Dir : " + QString::fromStdString(daily));
  remote_->setText("Remote File Dir : " + QString::fromStdString(remote));
}

}  // namespace hl
