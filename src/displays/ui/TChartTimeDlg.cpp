#include "displays/ui/TChartTimeDlg.h"

#include <QCloseEvent>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <cmath>

namespace hl {

QDateTime ToQDateTime(TDateTime value) {
  const CivilDateTime c = Decode(value);
  return QDateTime(QDate(c.year, c.month, c.day), QTime(c.hour, c.minute, c.second), Qt::UTC);
}

TDateTime FromQDateTime(const QDateTime& value) {
  const QDate d = value.date();
  const QTime t = value.time();
  return EncodeDate(d.year(), d.month(), d.day()) + EncodeTime(t.hour(), t.minute(), t.second());
}

TChartTimeDlg::TChartTimeDlg(AxisDialogOutcome& outcome, const Clock& clock, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint |
                          Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      outcome_(outcome),
      clock_(clock) {
  setObjectName("ChartTimeDlg");
  setWindowTitle("Chart Time");
  setModal(true);
  auto* box = new QGroupBox(this);
  auto* fields = new QVBoxLayout(box);
  auto add_picker = [&](const char* label, const char* name, const char* hint) {
    fields->addWidget(new QLabel(label, box));
    auto* picker = new QDateTimeEdit(box);
    picker->setObjectName(name);
    picker->setToolTip(hint);
    // The values are the station's local times as they stand, with no zone to shift them.
    picker->setTimeSpec(Qt::UTC);
    picker->setDisplayFormat("dd/MM/yyyy HH:mm:ss");
    picker->setCalendarPopup(true);
    fields->addWidget(picker);
    return picker;
  };
  minimum_ =
      add_picker("Minimum Value", "MinPicker", "Enter earliest chart axis date / time value.");
  maximum_ = add_picker("Maximum Value", "MaxPicker", "Enter latest chart axis date / time value.");
  ok_ = new QPushButton("OK", this);
  ok_->setObjectName("OKBtn");
  ok_->setToolTip("Click to accept.");
  ok_->setDefault(true);
  auto_ = new QPushButton("Auto", this);
  auto_->setObjectName("AutoBtn");
  auto_->setToolTip("Click to auto-scalechart date / time axis.");
  auto* buttons = new QHBoxLayout();
  buttons->addWidget(ok_);
  buttons->addWidget(auto_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(box);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  connect(ok_, &QPushButton::clicked, this, [this] { Ok(); });
  connect(auto_, &QPushButton::clicked, this, [this] {
    outcome_.AutoTime();
    QDialog::reject();
  });
}

void TChartTimeDlg::Run() {
  exec();
}

void TChartTimeDlg::showEvent(QShowEvent* event) {
  // Whole seconds, as the pickers show them.
  const TDateTime now = FromMilliseconds(ToMilliseconds(clock_.NowLocal()) / 1000 * 1000);
  minimum_->setDateTime(ToQDateTime(now));
  maximum_->setDateTime(ToQDateTime(now));
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  QDialog::showEvent(event);
}

void TChartTimeDlg::Ok() {
  outcome_.AcceptTime(FromQDateTime(minimum_->dateTime()), FromQDateTime(maximum_->dateTime()));
  accept();
}

void TChartTimeDlg::reject() {
  if (!closing_by_box_) outcome_.AutoTime();
  QDialog::reject();
}

void TChartTimeDlg::closeEvent(QCloseEvent* event) {
  closing_by_box_ = true;
  QDialog::closeEvent(event);
  closing_by_box_ = false;
}

}  // namespace hl
