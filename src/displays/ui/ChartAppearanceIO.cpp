/*
 * Copies the look of Qt chart objects into plain appearance structs and back again. The capture
 * and apply functions mirror each other and share the small converters for colours, fonts, pen
 * styles and legend sides. Two choices, the text of a hidden title and whether a line is wanted in
 * the legend, travel as dynamic properties on the chart and on the line. Applying writes these
 * properties; capturing reads them first and falls back to what the object shows if they were
 * never set.
 */
#include "displays/ui/ChartAppearanceIO.h"

#include <QChart>
#include <QFontInfo>
#include <QLegend>
#include <QLegendMarker>
#include <QValueAxis>
#include <QXYSeries>

namespace hl {
namespace {

// QChart has no hidden title: a hidden title is drawn empty and its text kept here.
constexpr const char* kTitleText = "hlTitleText";
constexpr const char* kTitleVisible = "hlTitleVisible";
constexpr const char* kInLegend = "hlInLegend";

Qt::Alignment ToAlignment(LegendAlignment alignment) {
  switch (alignment) {
    case LegendAlignment::kBottom:
      return Qt::AlignBottom;
    case LegendAlignment::kLeft:
      return Qt::AlignLeft;
    case LegendAlignment::kRight:
      return Qt::AlignRight;
    case LegendAlignment::kTop:
      break;
  }
  return Qt::AlignTop;
}

// The argument is a set of flags, so single bits are tested; a value with none of the three bits
// counts as top.
LegendAlignment FromAlignment(Qt::Alignment alignment) {
  if (alignment & Qt::AlignBottom) return LegendAlignment::kBottom;
  if (alignment & Qt::AlignLeft) return LegendAlignment::kLeft;
  if (alignment & Qt::AlignRight) return LegendAlignment::kRight;
  return LegendAlignment::kTop;
}

}  // namespace

// Keeps the alpha byte, which the QColor constructor taking a plain QRgb would drop: 0x80FF0000
// becomes half-transparent red.
QColor ToQColorArgb(Argb colour) {
  return QColor::fromRgba(colour);
}

Argb FromQColorArgb(const QColor& colour) {
  return colour.rgba();
}

// Starts from the base font, so an empty family or a missing size leaves the base's own; a pixel
// size wins over a point size. With pixel_size 0 and point_size 9 the font is set to 9 points.
QFont ToQFont(const FontAppearance& look, const QFont& base) {
  QFont font(base);
  if (!look.family.empty()) font.setFamily(QString::fromStdString(look.family));
  if (look.pixel_size > 0)
    font.setPixelSize(look.pixel_size);
  else if (look.point_size > 0)
    font.setPointSizeF(look.point_size);
  font.setWeight(static_cast<QFont::Weight>(look.weight));
  font.setItalic(look.italic);
  font.setUnderline(look.underline);
  font.setStrikeOut(look.strike_out);
  return font;
}

FontAppearance FontLook(const QFont& font) {
  FontAppearance look;
  look.family = font.family().toStdString();
  // A QFont holds its size in one unit and answers -1 for the other, so one of the two fields is
  // filled and the other is 0: a 12 pixel font gives 12 and 0, a 9 point font 0 and 9.
  look.pixel_size = font.pixelSize() > 0 ? font.pixelSize() : 0;
  look.point_size = look.pixel_size > 0 ? 0 : font.pointSizeF();
  look.weight = font.weight();
  look.italic = font.italic();
  look.underline = font.underline();
  look.strike_out = font.strikeOut();
  return look;
}

Qt::PenStyle ToPenStyle(LineStyle style) {
  switch (style) {
    case LineStyle::kNone:
      return Qt::NoPen;
    case LineStyle::kDash:
      return Qt::DashLine;
    case LineStyle::kDot:
      return Qt::DotLine;
    case LineStyle::kDashDot:
      return Qt::DashDotLine;
    case LineStyle::kDashDotDot:
      return Qt::DashDotDotLine;
    case LineStyle::kSolid:
      break;
  }
  return Qt::SolidLine;
}

LineStyle FromPenStyle(Qt::PenStyle style) {
  switch (style) {
    case Qt::NoPen:
      return LineStyle::kNone;
    case Qt::DashLine:
      return LineStyle::kDash;
    case Qt::DotLine:
      return LineStyle::kDot;
    case Qt::DashDotLine:
      return LineStyle::kDashDot;
    case Qt::DashDotDotLine:
      return LineStyle::kDashDotDot;
    // Styles with no counterpart, such as a custom dash pattern, are kept as solid.
    default:
      return LineStyle::kSolid;
  }
}

void CaptureChartLook(const QChart& chart, ChartAppearance& a) {
  const QVariant text = chart.property(kTitleText);
  a.title = (text.isValid() ? text.toString() : chart.title()).toStdString();
  const QVariant visible = chart.property(kTitleVisible);
  // Without the property the title was not set through ApplyChartLook, so an empty one simply
  // means that none is shown.
  a.title_visible = visible.isValid() ? visible.toBool() : !chart.title().isEmpty();
  a.title_font = FontLook(chart.titleFont());
  a.title_colour = FromQColorArgb(chart.titleBrush().color());
  a.background = FromQColorArgb(chart.backgroundBrush().color());
  const QMargins m = chart.margins();
  a.margin_left = m.left();
  a.margin_top = m.top();
  a.margin_right = m.right();
  a.margin_bottom = m.bottom();
  const QLegend* legend = chart.legend();
  a.legend_visible = legend->isVisible();
  a.legend_alignment = FromAlignment(legend->alignment());
  const QFont font = legend->font();
  // A font sized in points reports -1 pixels; QFontInfo then gives the size in use, which is
  // needed because ApplyChartLook sets the legend font in pixels.
  a.legend_font_pixels = font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
  a.legend_colour = FromQColorArgb(legend->labelColor());
}

void ApplyChartLook(QChart& chart, const ChartAppearance& a) {
  const QString title = QString::fromStdString(a.title);
  // With the title "Wind" hidden, the chart draws an empty title while a later capture still gets
  // "Wind" and false.
  chart.setProperty(kTitleText, title);
  chart.setProperty(kTitleVisible, a.title_visible);
  chart.setTitle(a.title_visible ? title : QString());
  chart.setTitleFont(ToQFont(a.title_font, chart.titleFont()));
  chart.setTitleBrush(ToQColorArgb(a.title_colour));
  chart.setBackgroundBrush(ToQColorArgb(a.background));
  chart.setMargins(QMargins(a.margin_left, a.margin_top, a.margin_right, a.margin_bottom));
  QLegend* legend = chart.legend();
  legend->setVisible(a.legend_visible);
  legend->setAlignment(ToAlignment(a.legend_alignment));
  QFont font = legend->font();
  font.setPixelSize(a.legend_font_pixels);
  legend->setFont(font);
  legend->setLabelColor(ToQColorArgb(a.legend_colour));
}

AxisAppearance CaptureAxisLook(const QValueAxis& axis, bool time_axis) {
  AxisAppearance a;
  a.visible = axis.isVisible();
  // The automatic flag stays at its default here; ChartFrame::CaptureRange fills it along with
  // both ends.
  a.min = axis.min();
  a.max = axis.max();
  if (!time_axis) {
    a.tick_kind =
        axis.tickType() == QValueAxis::TicksDynamic ? TickKind::kInterval : TickKind::kCount;
    a.tick_count = axis.tickCount();
    a.tick_interval = axis.tickInterval();
    a.tick_anchor = axis.tickAnchor();
    a.minor_tick_count = axis.minorTickCount();
    a.label_format = axis.labelFormat().toStdString();
  }
  a.title = axis.titleText().toStdString();
  a.title_visible = axis.isTitleVisible();
  a.labels_font = FontLook(axis.labelsFont());
  a.title_font = FontLook(axis.titleFont());
  a.labels_colour = FromQColorArgb(axis.labelsColor());
  a.title_colour = FromQColorArgb(axis.titleBrush().color());
  a.line_colour = FromQColorArgb(axis.linePenColor());
  a.grid_visible = axis.isGridLineVisible();
  a.minor_grid_visible = axis.isMinorGridLineVisible();
  return a;
}

void ApplyAxisLook(QValueAxis& axis, const AxisAppearance& a, bool time_axis) {
  axis.setVisible(a.visible);
  if (!time_axis) {
    axis.setTickCount(a.tick_count);
    axis.setMinorTickCount(a.minor_tick_count);
    axis.setTickAnchor(a.tick_anchor);
    // An interval of zero or less is not passed on, and the axis then uses a fixed tick count even
    // when the look asks for intervals.
    if (a.tick_interval > 0) axis.setTickInterval(a.tick_interval);
    const bool by_interval = a.tick_kind == TickKind::kInterval && a.tick_interval > 0;
    axis.setTickType(by_interval ? QValueAxis::TicksDynamic : QValueAxis::TicksFixed);
    // Qt uses the format for printf-style formatting, so one that fails the check is ignored and
    // the axis keeps the format it had.
    if (IsSafeLabelFormat(a.label_format))
      axis.setLabelFormat(QString::fromStdString(a.label_format));
  }
  axis.setTitleText(QString::fromStdString(a.title));
  axis.setTitleVisible(a.title_visible);
  axis.setLabelsFont(ToQFont(a.labels_font, axis.labelsFont()));
  axis.setTitleFont(ToQFont(a.title_font, axis.titleFont()));
  axis.setLabelsColor(ToQColorArgb(a.labels_colour));
  axis.setTitleBrush(ToQColorArgb(a.title_colour));
  axis.setLinePenColor(ToQColorArgb(a.line_colour));
  axis.setGridLineVisible(a.grid_visible);
  axis.setMinorGridLineVisible(a.minor_grid_visible);
}

SeriesAppearance CaptureSeries(const QXYSeries& series) {
  SeriesAppearance s;
  s.kind = "line";
  s.title = series.name().toStdString();
  const QPen pen = series.pen();
  s.colour = FromQColorArgb(pen.color());
  s.pen_width = pen.widthF();
  s.pen_style = FromPenStyle(pen.style());
  s.visible = series.isVisible();
  s.in_legend = InLegend(series);
  return s;
}

void ApplySeries(QChart& chart, QXYSeries& series, const SeriesAppearance& s) {
  series.setName(QString::fromStdString(s.title));
  // Editing a copy of the current pen keeps its cap and join styles.
  QPen pen = series.pen();
  pen.setColor(ToQColorArgb(s.colour));
  pen.setWidthF(s.pen_width);
  pen.setStyle(ToPenStyle(s.pen_style));
  series.setPen(pen);
  series.setVisible(s.visible);
  // Comes after setVisible, because the legend sets a line's markers to match the line when its
  // visibility changes, which would undo this choice.
  SetInLegend(chart, series, s.in_legend);
}

void SetInLegend(QChart& chart, QXYSeries& series, bool listed) {
  series.setProperty(kInLegend, listed);
  for (QLegendMarker* marker : chart.legend()->markers(&series)) marker->setVisible(listed);
}

bool InLegend(const QXYSeries& series) {
  const QVariant listed = series.property(kInLegend);
  return listed.isValid() ? listed.toBool() : series.isVisible();
}

}  // namespace hl
