// Renders the program's SVG icon into the PNG sizes of the desktop's icon theme at build time, so
// the sizes always match the drawing.

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: harbourline-icon-png SVG OUTDIR SIZE...\n");
    return 2;
  }
  QGuiApplication app(argc, argv);
  QSvgRenderer svg(QString::fromLocal8Bit(argv[1]));
  if (!svg.isValid()) {
    std::fprintf(stderr, "harbourline-icon-png: cannot read %s\n", argv[1]);
    return 1;
  }
  const QString out = QString::fromLocal8Bit(argv[2]);
  for (int i = 3; i < argc; ++i) {
    const int side = QString::fromLocal8Bit(argv[i]).toInt();
    if (side <= 0) return 2;
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    svg.render(&painter);
    painter.end();
    const QString dir = QString("%1/%2x%2/apps").arg(out).arg(side);
    QDir().mkpath(dir);
    if (!image.save(dir + "/org.harbourline.Harbourline.png")) {
      std::fprintf(stderr, "harbourline-icon-png: cannot write into %s\n", qPrintable(dir));
      return 1;
    }
  }
  return 0;
}
