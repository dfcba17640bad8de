/*
 * Paints the program's pictures with QPainter at the moment they are asked for. Both entry points
 * trace the same sine curve as a path and stroke it over a vertical gradient: the icon at a fixed
 * list of sizes, the background once at the size it is given. Nothing is kept between calls, so a
 * new size or workspace colour means asking again.
 */
#include "app/ui/Artwork.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace hl {
namespace {

// A swell across the width of rect, its crest at height y.
QPainterPath Swell(const QRectF& rect, double y, double amplitude, double waves, double phase) {
  QPainterPath path;
  constexpr int kSteps = 96;
  // Both ends are included: 97 points make 96 segments, and the last point lies exactly on the
  // right edge of rect.
  for (int i = 0; i <= kSteps; ++i) {
    const double x = rect.left() + rect.width() * i / kSteps;
    const double h = y + amplitude * std::sin(phase + 2 * M_PI * waves * i / kSteps);
    if (i == 0)
      path.moveTo(x, h);
    else
      path.lineTo(x, h);
  }
  return path;
}

QPixmap IconPixmap(int side) {
  QPixmap pixmap(side, side);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r(0.5, 0.5, side - 1.0, side - 1.0);
  QLinearGradient sky(r.topLeft(), r.bottomLeft());
  sky.setColorAt(0, QColor(0x2f, 0x6f, 0xb0));
  sky.setColorAt(1, QColor(0x12, 0x3a, 0x66));
  p.setPen(Qt::NoPen);
  p.setBrush(sky);
  p.drawRoundedRect(r, side * 0.18, side * 0.18);
  QPen pen(QColor(0xe8, 0xf2, 0xfb), std::max(1.0, side / 12.0), Qt::SolidLine, Qt::RoundCap);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  const QRectF inner = r.adjusted(side * 0.16, 0, -side * 0.16, 0);
  p.drawPath(Swell(inner, side * 0.42, side * 0.09, 1.5, 0));
  pen.setColor(QColor(0x9c, 0xc8, 0xee));
  p.setPen(pen);
  p.drawPath(Swell(inner, side * 0.66, side * 0.09, 1.5, 0));
  return pixmap;
}

}  // namespace

QIcon ProgramIcon() {
  QIcon icon;
  for (int side : {16, 24, 32, 48, 64, 128}) icon.addPixmap(IconPixmap(side));
  return icon;
}

QPixmap BackgroundPicture(QSize size, QColor workspace) {
  // An empty size becomes 1 by 1, since a painter cannot begin on a null pixmap.
  QPixmap pixmap(size.expandedTo(QSize(1, 1)));
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r(QPointF(0, 0), QSizeF(pixmap.size()));
  QLinearGradient shade(r.topLeft(), r.bottomLeft());
  shade.setColorAt(0, workspace.lighter(112));
  shade.setColorAt(1, workspace.darker(118));
  p.fillRect(r, shade);
  // Three faint swells along the bottom: enough to be a picture, too faint to compete with the
  // numbers in front of them.
  p.setBrush(Qt::NoBrush);
  // For k = 0, 1, 2 the middle lines lie at 80, 86 and 92 % of the height, with 2.5, 3.5 and 4.5
  // waves. The phase shift keeps the swells from running in step.
  for (int k = 0; k < 3; ++k) {
    QColor line = workspace.lighter(130 - 6 * k);
    line.setAlpha(90);
    p.setPen(QPen(line, 2));
    p.drawPath(Swell(r, r.height() * (0.80 + 0.06 * k), r.height() * 0.015, 2.5 + k, k * 1.3));
  }
  return pixmap;
}

}  // namespace hl
