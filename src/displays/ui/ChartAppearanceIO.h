#pragma once
// Between the Qt chart objects and the ChartAppearance they are saved as. Ranges are left to the
// window, which knows whether an axis is automatic and how its time axis is labelled.

#include <QColor>
#include <QFont>

#include "displays/ChartAppearance.h"

class QChart;
class QValueAxis;
class QXYSeries;

namespace hl {

QColor ToQColorArgb(Argb colour);
Argb FromQColorArgb(const QColor& colour);
QFont ToQFont(const FontAppearance& font, const QFont& base);
FontAppearance FontLook(const QFont& font);
Qt::PenStyle ToPenStyle(LineStyle style);
LineStyle FromPenStyle(Qt::PenStyle style);

// Title, legend, margins and background.
void CaptureChartLook(const QChart& chart, ChartAppearance& appearance);
void ApplyChartLook(QChart& chart, const ChartAppearance& appearance);

// Everything of an axis but automatic, min and max. A time axis draws labels the window computes,
// so its increment and label format are neither kept nor applied.
AxisAppearance CaptureAxisLook(const QValueAxis& axis, bool time_axis);
void ApplyAxisLook(QValueAxis& axis, const AxisAppearance& look, bool time_axis);

// Whether a line is listed in the legend. The legend's own markers cannot tell before the legend
// has been laid out, so the choice is kept on the line; a line never set is listed while shown.
void SetInLegend(QChart& chart, QXYSeries& series, bool listed);
bool InLegend(const QXYSeries& series);

SeriesAppearance CaptureSeries(const QXYSeries& series);
void ApplySeries(QChart& chart, QXYSeries& series, const SeriesAppearance& look);

}  // namespace hl
