/*
 * Lets the user type a minimum and a maximum for a value axis and hands both texts to the shared
 * outcome_, which answers with an error message when it refuses them. Offer fills the two fields
 * with texts the outcome prepares from the current range. Accept sends back whatever the fields
 * then hold.
 */
#include "displays/ui/TChartScaleDlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace hl {

TChartScaleDlg::TChartScaleDlg(AxisDialogOutcome& outcome, QWidget* parent)
    : AxisDialogFrame("ChartScaleDlg", "Chart Scale", "Click to auto-scale chart axis.", parent),
      outcome_(outcome) {
  // Numbers with up to six decimals: a level is read in metres and centimetres.
  auto* validator =
      new QRegularExpressionValidator(QRegularExpression("-?[0-9]{0,6}(\\.[0-9]{0,6})?"), this);
  // Both fields share one validator owned by the dialog. Its pattern also matches an empty text or
  // a lone "-", so AcceptScale can receive texts that are not numbers.
  auto add_edit = [&](const char* label, const char* name, const char* hint, const char* text) {
    Fields()->addWidget(new QLabel(label));
    auto* edit = new QLineEdit(text);
    edit->setObjectName(name);
    edit->setToolTip(hint);
    edit->setValidator(validator);
    Fields()->addWidget(edit);
    return edit;
  };
  minimum_ = add_edit("Minimum Value", "MinEdit", "Enter chart axis minimum value.", "-9999");
  maximum_ = add_edit("Maximum Value", "MaxEdit", "Enter chart axis maximum value.", "25");
}

void TChartScaleDlg::Offer(const AxisRange& current, int decimals) {
  const ScaleTexts texts = outcome_.OfferScale(current, decimals);
  minimum_->setText(QString::fromStdString(texts.minimum));
  maximum_->setText(QString::fromStdString(texts.maximum));
}

void TChartScaleDlg::Prepare() {
  // With the old minimum selected, the first key typed replaces it.
  minimum_->setFocus();
  minimum_->selectAll();
}

void TChartScaleDlg::Accept() {
  // A failed "OK" still closes the dialog, leaving the earlier outcome in force.
  const auto failure =
      outcome_.AcceptScale(minimum_->text().toStdString(), maximum_->text().toStdString());
  if (failure) QMessageBox::critical(this, "Chart Scale", QString::fromStdString(*failure));
}

}  // namespace hl
