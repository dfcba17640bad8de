/*
 * Edits the earliest and latest time of a time axis with two date-time pickers. Offer takes the
 * pair to show from the shared outcome, and Accept reads the pickers back into it. Times cross
 * between TDateTime and QDateTime field by field, so neither direction shifts them between zones.
 */
#include "displays/ui/TChartTimeDlg.h"

#include <QDateTimeEdit>
#include <QLabel>
#include <QVBoxLayout>

namespace hl {

// UTC has no daylight-saving gaps: 02:30 on the night the clocks go forward stays 02:30, where a
// local-time QDateTime could be invalid or moved.
QDateTime ToQDateTime(TDateTime value) {
  const CivilDateTime c = Decode(value);
  return QDateTime(QDate(c.year, c.month, c.day), QTime(c.hour, c.minute, c.second, c.msec),
                   Qt::UTC);
}

// Takes the date and time fields as they stand and not seconds since an epoch, so the machine's
// own zone has no part in the result.
TDateTime FromQDateTime(const QDateTime& value) {
  const QDate d = value.date();
  const QTime t = value.time();
  return EncodeDateTime({d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec()});
}

TChartTimeDlg::TChartTimeDlg(AxisDialogOutcome& outcome, const Clock& clock, QWidget* parent)
    : AxisDialogFrame("ChartTimeDlg", "Chart Time", "Click to auto-scalechart date / time axis.",
                      parent),
      outcome_(outcome),
      clock_(clock) {
  auto add_picker = [&](const char* label, const char* name, const char* hint) {
    Fields()->addWidget(new QLabel(label));
    auto* picker = new QDateTimeEdit();
    picker->setObjectName(name);
    picker->setToolTip(hint);
    // The values are the station's local times as they stand, with no zone to shift them.
    picker->setTimeSpec(Qt::UTC);
    picker->setDisplayFormat("dd/MM/yyyy HH:mm:ss");
    picker->setCalendarPopup(true);
    Fields()->addWidget(picker);
    return picker;
  };
  minimum_ =
      add_picker("Minimum Value", "MinPicker", "Enter earliest chart axis date / time value.");
  maximum_ = add_picker("Maximum Value", "MaxPicker", "Enter latest chart axis date / time value.");
}

void TChartTimeDlg::Offer(const AxisRange& current) {
  const auto [earliest, latest] = outcome_.OfferTime(current, clock_.NowLocal());
  minimum_->setDateTime(ToQDateTime(earliest));
  maximum_->setDateTime(ToQDateTime(latest));
}

void TChartTimeDlg::Prepare() {}

void TChartTimeDlg::Accept() {
  outcome_.AcceptTime(FromQDateTime(minimum_->dateTime()), FromQDateTime(maximum_->dateTime()));
}

}  // namespace hl
