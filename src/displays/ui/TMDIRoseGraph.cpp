/*
 * Draws a station's wind as one line from the centre of a polar chart, its angle giving the
 * direction and its length the radius. DataUpdate builds a WindVector from the store and Show
 * turns it into title, pen, points and ring scale, keeping it in vector_ for later comparison,
 * fitting and saving. Angles in vector_ and in saved appearances are the rose's own; ToChartAngle
 * converts them only when points go to the series. A restored appearance fills vector_ too, so it
 * behaves like a drawn sample.
 */
#include "displays/ui/TMDIRoseGraph.h"

#include <QLineSeries>
#include <QPolarChart>
#include <QValueAxis>
#include <cmath>

#include "displays/ui/ChartAppearanceIO.h"
#include "displays/ui/Colors.h"

namespace hl {
namespace {

// The rose reads as a compass: 0 at the top and the angle 360 - direction growing anticlockwise,
// so the line points to the bearing the wind comes from. The polar chart's angles grow clockwise,
// so it is handed 360 minus the rose's angle (which is the direction itself).
double ToChartAngle(double angle) {
  // The outer fmod brings 360 back to 0 and the next line lifts negative results: 90 gives 270, 0
  // gives 0, and 400 gives -40 and so 320.
  const double a = std::fmod(360.0 - angle, 360.0);
  return a < 0 ? a + 360.0 : a;
}

void SetTitleSize(QChart& chart) {
  QFont font = chart.titleFont();
  font.setPointSize(12);
  chart.setTitleFont(font);
}

}  // namespace

TMDIRoseGraph::TMDIRoseGraph(int station, DisplayContext& context, QWidget* parent)
    : ChartFrame({DisplayKind::kRoseGraph, station}, context, new QPolarChart(), true, parent),
      station_(station) {
  pannable_ = false;
  view_->setToolTip("Displays wind speed and direction data.");
  chart_->setMargins(QMargins(5, 5, 5, 5));
  chart_->legend()->hide();
  chart_->setTitleBrush(Qt::black);
  SetTitleSize(*chart_);
  chart_->setTitle("Wind Dir. = 0 Wind Speed = 0");

  angular_ = new QValueAxis();
  angular_->setRange(0, 360);
  angular_->setTickCount(9);  // every 45 degrees
  angular_->setLabelsVisible(false);
  angular_->setLineVisible(false);
  angular_->setTitleVisible(false);
  QPen grid(Qt::black, 2, Qt::DashLine);
  angular_->setGridLinePen(grid);
  radial_ = new QValueAxis();
  radial_->setLabelsVisible(false);
  radial_->setLineVisible(false);
  radial_->setTitleVisible(false);
  radial_->setTickCount(4);  // three rings
  radial_->setGridLinePen(QPen(Qt::gray, 2));
  radial_->setShadesVisible(true);
  radial_->setShadesBrush(QColor(0xEE, 0xEE, 0xEE));
  radial_->setShadesPen(Qt::NoPen);
  auto* polar = static_cast<QPolarChart*>(chart_);
  polar->addAxis(angular_, QPolarChart::PolarOrientationAngular);
  polar->addAxis(radial_, QPolarChart::PolarOrientationRadial);

  series_ = new QLineSeries();
  series_->setName("Wind");
  // The normal colour is kept apart from the pen, because the pen turns gray while the vector is
  // stale.
  vector_colour_ = QColor(255, 0, 0);
  series_->setPen(QPen(vector_colour_, 5));
  series_->setPointsVisible(false);
  chart_->addSeries(series_);
  series_->attachAxis(angular_);
  series_->attachAxis(radial_);
  // The circle must stay whole for bearings to read correctly, so only the radial axis follows the
  // data.
  SetFixed(angular_, 0, 360);
  SetAutomatic(radial_);
  AddChartMenu(true);
}

TMDIRoseGraph::~TMDIRoseGraph() = default;

void TMDIRoseGraph::showEvent(QShowEvent* event) {
  ChartFrame::showEvent(event);
  // Set after the base handler, so the title ends at 12 points whatever that handler did to its
  // font.
  SetTitleSize(*chart_);
}

void TMDIRoseGraph::DataUpdate() {
  Show(WindRose(context_.store, station_,
                DrawTime{context_.clock.NowLocal(), context_.clock.NowUtc(),
                         context_.cycle.StaleThresholdMs()}));
}

void TMDIRoseGraph::StaleTick() {
  // Only a line on screen can turn stale; the title's age is rewritten as it grows.
  if (vector_.has_vector) DataUpdate();
}

void TMDIRoseGraph::Show(const WindVector& vector) {
  // An unchanged vector is not redrawn. The point count is compared as well, so the line is still
  // drawn when the series does not hold the two points, or none, that the vector calls for.
  if (vector == vector_ && series_->count() == (vector.has_vector ? 2 : 0)) return;
  vector_ = vector;
  chart_->setTitle(QString::fromStdString(vector.title));
  chart_->setTitleBrush(vector.stale ? QColor(255, 0, 0) : QColor(Qt::black));
  QPen pen = series_->pen();
  pen.setWidth(5);
  pen.setColor(vector.stale ? QColor(Qt::gray) : vector_colour_);
  pen.setStyle(vector.stale ? Qt::DashLine : Qt::SolidLine);
  series_->setPen(pen);
  if (vector.has_vector)
    series_->replace(
        QList<QPointF>{QPointF(0, 0), QPointF(ToChartAngle(vector.angle), vector.radius)});
  else
    series_->clear();
  // A radial range fixed by the user is left alone, even if the line outgrows it.
  if (IsAutomatic(radial_)) FitAutomatic(radial_);
}

void TMDIRoseGraph::FitAutomatic(QValueAxis* axis) {
  if (axis == angular_) {
    axis->setRange(0, 360);
    return;
  }
  // The outer ring on a round number just beyond the line's end.
  const double reach = (vector_.has_vector ? std::fabs(vector_.radius) : 0) * 1.05;
  // With no line, or one of zero length, the outer ring stays at 1 and the logarithm of zero is
  // never taken.
  double top = 1;
  if (reach > 0) {
    // Tries 1, 2, 5 and 10 times the power of ten at or below reach. A radius of 12 gives a reach
    // of 12.6 and a decade of 10, so 10 is too small and the ring is 20; a radius of 7 gives 7.35
    // and a ring of 10.
    const double decade = std::pow(10.0, std::floor(std::log10(reach)));
    for (double m : {1.0, 2.0, 5.0, 10.0}) {
      top = m * decade;
      if (top >= reach) break;
    }
  }
  axis->setRange(0, top);
}

ChartAppearance TMDIRoseGraph::CaptureAppearance() const {
  ChartAppearance a;
  CaptureChartLook(*chart_, a);
  // The angular axis is stored as the time axis and the radial one as the first value axis;
  // ApplyAppearance reads them back from the same places.
  a.time_axis = CaptureAxisLook(*angular_, true);
  CaptureRange(angular_, a.time_axis);
  AxisAppearance radial = CaptureAxisLook(*radial_, true);
  CaptureRange(radial_, radial);
  a.value_axes = {radial};
  SeriesAppearance s = CaptureSeries(*series_);
  s.kind = "polar";
  // Overrides the captured pen colour, which would be gray if the vector were stale at the time of
  // saving.
  s.colour = FromQColorArgb(vector_colour_);
  // The file keeps the rose's own angles.
  if (vector_.has_vector)
    s.points = {{0, 0, "", "", s.colour, true},
                {vector_.angle, vector_.radius, "", "", s.colour, true}};
  a.series = {s};
  return a;
}

void TMDIRoseGraph::ApplyAppearance(const ChartAppearance& a) {
  ApplyChartLook(*chart_, a);
  chart_->legend()->hide();
  ApplyAxisLook(*angular_, a.time_axis, true);
  if (!a.value_axes.empty()) ApplyAxisLook(*radial_, a.value_axes[0], true);
  if (!a.series.empty() && a.series[0].kind == "polar") {
    const SeriesAppearance& s = a.series[0];
    ApplySeries(*chart_, *series_, s);
    // Read only after ApplySeries has set the pen, so the restored colour becomes the normal one
    // that Show returns to after a stale spell.
    vector_colour_ = series_->pen().color();
    // The line last saved comes back, and gives way to the next sample.
    if (s.points.size() == 2) {
      vector_.has_vector = true;
      vector_.angle = s.points[1].x;
      vector_.radius = s.points[1].y;
      series_->replace(
          QList<QPointF>{QPointF(0, 0), QPointF(ToChartAngle(vector_.angle), vector_.radius)});
    }
    // Show compares whole vectors, so the restored title belongs in vector_ along with the angle
    // and radius.
    vector_.title = a.title;
  }
  // The full circle is set again whatever angular range the file holds; only the radial range is
  // restored from it.
  SetFixed(angular_, 0, 360);
  if (!a.value_axes.empty()) ApplyRange(radial_, a.value_axes[0]);
}

}  // namespace hl
