// Typesets the operator's manual: reads its Markdown text and writes it as an A4 PDF with Qt's
// own PDF writer, so the build needs nothing beyond Qt.
//
//   harbourline-manual INPUT.md OUTPUT.pdf

#include <QFile>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>
#include <cstdio>

int main(int argc, char** argv) {
  // No window is shown; the fonts are all the writer needs from the platform.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: harbourline-manual INPUT.md OUTPUT.pdf\n");
    return 2;
  }
  QFile input(QString::fromLocal8Bit(argv[1]));
  if (!input.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "harbourline-manual: cannot read %s\n", argv[1]);
    return 2;
  }
  QTextDocument document;
  document.setDefaultFont(QFont("DejaVu Sans", 10));
  document.setMarkdown(QString::fromUtf8(input.readAll()));

  const QString output = QString::fromLocal8Bit(argv[2]);
  QPdfWriter pdf(output);
  pdf.setTitle("Harbourline operator's manual");
  pdf.setCreator("Harbourline");
  pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter));
  document.print(&pdf);
  if (!QFile::exists(output)) {
    std::fprintf(stderr, "harbourline-manual: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
