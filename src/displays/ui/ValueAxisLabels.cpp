/*
 * Listens to a value axis's change signals and reruns Adjust, which works out a label format from
 * the axis's own format and its ticks. The own format and a busy flag are dynamic properties of
 * the axis, so they last exactly as long as it does.
 */
#include "displays/ui/ValueAxisLabels.h"

#include <QValueAxis>
#include <QVariant>

#include "displays/AxisLabels.h"

namespace hl {
namespace {

constexpr const char* kOwnFormat = "hlOwnLabelFormat";
constexpr const char* kAdjusting = "hlAdjustingLabels";

void Adjust(QValueAxis* axis) {
  if (axis->property(kAdjusting).toBool()) return;
  const QString own = OwnLabelFormat(*axis);
  AxisTicks ticks;
  ticks.min = axis->min();
  ticks.max = axis->max();
  ticks.count = axis->tickCount();
  // Interval and anchor are filled in for dynamic ticks only; otherwise they keep the AxisTicks
  // defaults.
  if (axis->tickType() == QValueAxis::TicksDynamic) {
    ticks.interval = axis->tickInterval();
    ticks.anchor = axis->tickAnchor();
  }
  const QString shown = QString::fromStdString(DistinctLabelFormat(own.toStdString(), ticks));
  if (shown == axis->labelFormat()) return;
  // setLabelFormat emits labelFormatChanged at once; without the flag the handler would store the
  // adjusted format as the axis's own.
  axis->setProperty(kAdjusting, true);
  axis->setLabelFormat(shown);
  axis->setProperty(kAdjusting, false);
}

}  // namespace

QString OwnLabelFormat(const QValueAxis& axis) {
  const QVariant own = axis.property(kOwnFormat);
  return own.isValid() ? own.toString() : axis.labelFormat();
}

void KeepLabelsDistinct(QValueAxis* axis) {
  // Has to be stored before the first Adjust, since from then on labelFormat() may return the
  // adjusted format.
  axis->setProperty(kOwnFormat, axis->labelFormat());
  QObject::connect(axis, &QValueAxis::labelFormatChanged, axis, [axis](const QString& format) {
    if (axis->property(kAdjusting).toBool()) return;
    axis->setProperty(kOwnFormat, format);
    Adjust(axis);
  });
  QObject::connect(axis, &QValueAxis::rangeChanged, axis, [axis] { Adjust(axis); });
  QObject::connect(axis, &QValueAxis::tickCountChanged, axis, [axis] { Adjust(axis); });
  QObject::connect(axis, &QValueAxis::tickTypeChanged, axis, [axis] { Adjust(axis); });
  QObject::connect(axis, &QValueAxis::tickIntervalChanged, axis, [axis] { Adjust(axis); });
  QObject::connect(axis, &QValueAxis::tickAnchorChanged, axis, [axis] { Adjust(axis); });
  Adjust(axis);
}

}  // namespace hl
