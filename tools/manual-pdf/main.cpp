// Typesets the operator's manual: reads its Markdown text and writes it as an A4 PDF with Qt's
// own PDF writer, so the build needs nothing beyond Qt. With a folder of pictures, the text's
// images are taken from it (scaled to the page's width) and an HTML copy is written there too.
//
//   harbourline-manual INPUT.md OUTPUT.pdf [PICTURES_DIR]

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QUrl>
#include <algorithm>
#include <cstdio>

int main(int argc, char** argv) {
  // No window is shown; the fonts are all the writer needs from the platform.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: harbourline-manual INPUT.md OUTPUT.pdf [PICTURES_DIR]\n");
    return 2;
  }
  QFile input(QString::fromLocal8Bit(argv[1]));
  if (!input.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "harbourline-manual: cannot read %s\n", argv[1]);
    return 2;
  }
  QTextDocument document;
  document.setDefaultFont(QFont("DejaVu Sans", 10));
  const QString pictures = argc == 4 ? QString::fromLocal8Bit(argv[3]) : QString();
  if (!pictures.isEmpty()) document.setBaseUrl(QUrl::fromLocalFile(pictures + "/"));
  document.setMarkdown(QString::fromUtf8(input.readAll()));
  // Pictures at most the text's width, in the document's pixels of 96 to the inch: the page's
  // printable width less the 2 cm margins that printing adds on each side.
  const QPageLayout page(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(20, 20, 20, 20),
                         QPageLayout::Millimeter);
  constexpr double kPrintMarginsMm = 2 * 20;
  const double text_width =
      (page.paintRect(QPageLayout::Millimeter).width() - kPrintMarginsMm) / 25.4 * 96;
  int missing = 0;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      if (!fragment.charFormat().isImageFormat()) continue;
      QTextImageFormat image = fragment.charFormat().toImageFormat();
      const QImage picture(QDir(pictures).filePath(image.name()));
      if (picture.isNull()) {
        std::fprintf(stderr, "harbourline-manual: no picture %s\n", qPrintable(image.name()));
        ++missing;
        continue;
      }
      // Held by the document itself, so that the copy it prints from has the pictures too.
      document.addResource(QTextDocument::ImageResource, QUrl(image.name()), picture);
      const double scale = std::min(1.0, text_width / picture.width());
      image.setWidth(picture.width() * scale);
      image.setHeight(picture.height() * scale);
      QTextCursor cursor(&document);
      cursor.setPosition(fragment.position());
      cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
      cursor.setCharFormat(image);
    }
  }
  if (missing > 0) return 1;
  if (!pictures.isEmpty()) {
    QFile html(QDir(pictures).filePath("index.html"));
    if (!html.open(QIODevice::WriteOnly) || html.write(document.toHtml().toUtf8()) < 0) {
      std::fprintf(stderr, "harbourline-manual: cannot write %s\n", qPrintable(html.fileName()));
      return 1;
    }
  }

  const QString output = QString::fromLocal8Bit(argv[2]);
  QPdfWriter pdf(output);
  pdf.setTitle("Harbourline " HL_VERSION " operator's manual");
  pdf.setCreator("Harbourline");
  pdf.setPageLayout(page);
  document.print(&pdf);
  if (!QFile::exists(output)) {
    std::fprintf(stderr, "harbourline-manual: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
