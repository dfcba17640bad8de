#include "displays/ui/TChartScaleDlg.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QVBoxLayout>

namespace hl {

TChartScaleDlg::TChartScaleDlg(AxisDialogOutcome& outcome, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint |
                          Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      outcome_(outcome) {
  setObjectName("ChartScaleDlg");
  setWindowTitle("Chart Scale");
  setModal(true);
  auto* box = new QGroupBox(this);
  auto* fields = new QVBoxLayout(box);
  // Whole numbers from -9999 to 9999; a decimal point can be typed and is refused on "OK".
  auto* validator =
      new QRegularExpressionValidator(QRegularExpression("-?[0-9]{0,4}(\\.[0-9]{0,4})?"), this);
  auto add_edit = [&](const char* label, const char* name, const char* hint, const char* text) {
    fields->addWidget(new QLabel(label, box));
    auto* edit = new QLineEdit(text, box);
    edit->setObjectName(name);
    edit->setToolTip(hint);
    edit->setValidator(validator);
    fields->addWidget(edit);
    return edit;
  };
  minimum_ = add_edit("Minimum Value", "MinEdit", "Enter chart axis minimum value.", "-9999");
  maximum_ = add_edit("Maximum Value", "MaxEdit", "Enter chart axis maximum value.", "25");
  ok_ = new QPushButton("OK", this);
  ok_->setObjectName("OKBtn");
  ok_->setToolTip("Click to accept.");
  ok_->setDefault(true);
  auto_ = new QPushButton("Auto", this);
  auto_->setObjectName("AutoBtn");
  auto_->setToolTip("Click to auto-scale chart axis.");
  auto* buttons = new QHBoxLayout();
  buttons->addWidget(ok_);
  buttons->addWidget(auto_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(box);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  connect(ok_, &QPushButton::clicked, this, [this] { Ok(); });
  connect(auto_, &QPushButton::clicked, this, [this] {
    outcome_.AutoScale();
    QDialog::reject();
  });
}

void TChartScaleDlg::Run() {
  exec();
}

void TChartScaleDlg::showEvent(QShowEvent* event) {
  minimum_->setText("0");
  minimum_->setFocus();
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  QDialog::showEvent(event);
}

void TChartScaleDlg::Ok() {
  const auto failure =
      outcome_.AcceptScale(minimum_->text().toStdString(), maximum_->text().toStdString());
  if (failure) QMessageBox::critical(this, "Chart Scale", QString::fromStdString(*failure));
  // The dialog closes either way; a failed "OK" leaves the earlier outcome in force.
  accept();
}

void TChartScaleDlg::reject() {
  if (!closing_by_box_) outcome_.AutoScale();
  QDialog::reject();
}

void TChartScaleDlg::closeEvent(QCloseEvent* event) {
  closing_by_box_ = true;
  QDialog::closeEvent(event);
  closing_by_box_ = false;
}

}  // namespace hl
