#pragma once
// Keeps the labels of a chart's value axis telling its ticks apart (DistinctLabelFormat): after
// every change of the axis's range, ticks or label format the labels are printed with more
// decimals when the format's own would repeat, and with the format's own again when those do
// not. The format the axis was given stays its own: it is what an appearance keeps.

#include <QString>

class QValueAxis;

namespace hl {

void KeepLabelsDistinct(QValueAxis* axis);
// The label format the axis was given, whatever it prints with at the moment.
QString OwnLabelFormat(const QValueAxis& axis);

}  // namespace hl
